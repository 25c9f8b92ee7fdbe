// Help-context hashing and the form-aware message box.
#include "foundation/controls/BaseForm.h"

#include "foundation/services/Help.h"

namespace km {

// Derives help contexts by hashing window class names and uses them for message boxes and topic
// lookup. Multiplying before the XOR is part of the hash: swapping the two steps, or dropping the
// unsigned cast for bytes above 0x7F, would change the numbers.
HelpContext HelpHash(std::string_view text)
{
    std::uint32_t h = 2166136261u;
    for (const char c : text) {
        h *= 16777619u;
        h ^= static_cast<unsigned char>(c);
    }
    return static_cast<HelpContext>(h & 0x7FFFFFFFu);
}

HelpContext GetClassHelpContext(std::string_view className, std::string_view subject)
{
    if (subject.empty())
        return HelpHash(className);
    // Class "TMain" with subject "Page" is hashed as "TMain_Page".
    std::string name(className);
    name += '_';
    name += subject;
    return HelpHash(name);
}

HelpContext GetFormHelpContext(const HelpOwner& form, std::string_view subject)
{
    return GetClassHelpContext(form.GetHelpName(), subject);
}

int MessageDlgHelp(MessageService& messages, const HelpOwner* form, std::string_view text, MessageType type,
                   MessageButtons buttons, HelpContext helpContext)
{
    if (helpContext <= 0 && form)
        helpContext = GetFormHelpContext(*form);
    return messages.show(type, text, buttons, helpContext);
}

bool ShowHelpWithFallback(Help& help, HelpContext context, HelpContext classContext)
{
    // Evaluation stops at the first topic shown, so the order sets the priority.
    return help.show(context) || help.show(classContext) || help.show(0);
}

} // namespace km

// Help contexts computed from window class names, and message boxes whose Help
// button opens the calling window's topic.
#pragma once

#include "foundation/services/MessageService.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace km {

class Help;

// 32-bit FNV-1 over the text's bytes, top bit cleared so it is never negative.
// The help file keys its topics by these numbers, so they must never change.
HelpContext HelpHash(std::string_view text);

// The context of a window class, optionally of one of its subjects (a page):
// HelpHash of the class name, or of the class name, "_" and the subject.
HelpContext GetClassHelpContext(std::string_view className, std::string_view subject = {});

// What help needs of a window: its classic class name (a constant each form
// carries, so the numbers stay fixed whatever the C++ class is called).
class HelpOwner {
public:
    virtual ~HelpOwner() = default;
    virtual std::string GetHelpName() const = 0;
};

// A help owner for logic that knows the window's name but not the window.
class NamedHelpOwner final : public HelpOwner {
public:
    explicit NamedHelpOwner(std::string name) : m_name(std::move(name)) {}
    std::string GetHelpName() const override { return m_name; }

private:
    std::string m_name;
};

HelpContext GetFormHelpContext(const HelpOwner& form, std::string_view subject = {});

// A message box whose Help opens `helpContext`; a context of 0 or less is
// replaced by the form's class-name context (unchanged when there is no form).
int MessageDlgHelp(MessageService& messages, const HelpOwner* form, std::string_view text, MessageType type,
                   MessageButtons buttons, HelpContext helpContext);

// Shows the first topic the help has: `context` (a control's or page's), then
// the window's class-name topic, then the help's default topic (context 0).
// True when one was shown; no error is shown when none was.
bool ShowHelpWithFallback(Help& help, HelpContext context, HelpContext classContext);

} // namespace km

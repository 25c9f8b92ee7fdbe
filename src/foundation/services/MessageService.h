// The one way the program's logic talks to the operator through message boxes.
#pragma once

#include <bitset>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace km {

enum class MessageType { Warning, Error, Information, Confirmation, Custom };

enum class MessageButton { Yes, No, OK, Cancel, Abort, Retry, Ignore, All, NoToAll, YesToAll, Help, Close };

class MessageButtons {
public:
    MessageButtons() = default;
    MessageButtons(std::initializer_list<MessageButton> buttons)
    {
        for (const auto b : buttons)
            m_set.set(static_cast<std::size_t>(b));
    }
    bool has(MessageButton b) const noexcept { return m_set.test(static_cast<std::size_t>(b)); }
    MessageButtons& add(MessageButton b) noexcept
    {
        m_set.set(static_cast<std::size_t>(b));
        return *this;
    }
    bool operator==(const MessageButtons&) const = default;

private:
    std::bitset<12> m_set;
};

// Modal results in the classic numbering, which callers compare and store.
enum ModalResult : int {
    mrNone = 0,
    mrOk = 1,
    mrCancel = 2,
    mrAbort = 3,
    mrRetry = 4,
    mrIgnore = 5,
    mrYes = 6,
    mrNo = 7,
    mrAll = 8,
    mrNoToAll = 9,
    mrYesToAll = 10,
    mrClose = 11,
};

// A help topic number; 0 (or less) means "the calling window's own topic".
using HelpContext = std::int32_t;
inline constexpr HelpContext kNoHelpContext = 0;

class MessageService {
public:
    virtual ~MessageService() = default;
    // Shows a modal box with the 8-bit stored text and returns the modal
    // result of the button pressed.
    virtual int show(MessageType type, std::string_view text, MessageButtons buttons, HelpContext help) = 0;
};

} // namespace km

namespace km {
// "Error", "Warning", ...: for logs and test failure messages.
std::string_view messageTypeName(MessageType type) noexcept;
}

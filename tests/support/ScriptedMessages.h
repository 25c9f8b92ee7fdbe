// A MessageService that plays a script: each expected box, its text and the answer.
#pragma once

#include "foundation/services/MessageService.h"

#include <deque>
#include <string>
#include <vector>

namespace km::test {

// Expectations are met in order. An unexpected box, one of the wrong type or
// text, and (at destruction) an expected box never shown fail the test.
class ScriptedMessages final : public MessageService {
public:
    struct Shown {
        MessageType type;
        std::string text;
        MessageButtons buttons;
        HelpContext help;
    };

    ~ScriptedMessages() override;

    // Expect a box of this type whose text contains `fragment`; answer it.
    ScriptedMessages& expect(MessageType type, std::string fragment, int answer = mrOk);

    int show(MessageType type, std::string_view text, MessageButtons buttons, HelpContext help) override;

    const std::vector<Shown>& shown() const noexcept { return m_shown; }
    bool allShown() const noexcept { return m_script.empty(); }

private:
    struct Expected {
        MessageType type;
        std::string fragment;
        int answer;
    };
    std::deque<Expected> m_script;
    std::vector<Shown> m_shown;
};

} // namespace km::test

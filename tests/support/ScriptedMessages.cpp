// The scripted message double.
#include "support/ScriptedMessages.h"

#include <gtest/gtest.h>

namespace km::test {

// Plays a queue of expected message boxes. Each call of show() logs the box, takes the front
// expectation, checks type and text against it and returns the scripted answer. Expectations still
// queued at destruction are reported as test failures, one for each.
ScriptedMessages::~ScriptedMessages()
{
    for (const auto& e : m_script)
        ADD_FAILURE() << "Expected " << messageTypeName(e.type) << " message containing \"" << e.fragment
                      << "\" was never shown";
}

ScriptedMessages& ScriptedMessages::expect(MessageType type, std::string fragment, int answer)
{
    m_script.push_back({type, std::move(fragment), answer});
    return *this;
}

int ScriptedMessages::show(MessageType type, std::string_view text, MessageButtons buttons, HelpContext help)
{
    m_shown.push_back({type, std::string(text), buttons, help});
    // With no script left the box is answered as cancelled, so the calling code can carry on after
    // the failure.
    if (m_script.empty()) {
        ADD_FAILURE() << "Unexpected " << messageTypeName(type) << " message: " << text;
        return mrCancel;
    }
    const Expected e = m_script.front();
    m_script.pop_front();
    // Both checks are non-fatal: a mismatched box still uses up its expectation and gets its
    // answer.
    EXPECT_EQ(messageTypeName(e.type), messageTypeName(type)) << "for message: " << text;
    EXPECT_NE(std::string_view(text).find(e.fragment), std::string_view::npos)
        << "message \"" << text << "\" does not contain \"" << e.fragment << "\"";
    return e.answer;
}

} // namespace km::test

// The scripted message double: it answers the expected boxes in order,
// records every text and help context, and fails a test on any surprise.
#include "support/ScriptedMessages.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <optional>
#include <vector>

using namespace km;
using km::test::ScriptedMessages;

namespace {

// Exercises the message double that other tests put in place of real boxes: a script of expected
// boxes is laid down with expect(), show() consumes it in order and returns the scripted answers,
// and shown() keeps the record. Surprises must appear as test failures, so the second test
// provokes each kind and catches the failure itself. The modal result numbers that serve as
// answers are pinned at the end.
struct Box {
    MessageType type;
    std::string text;
    HelpContext help;
};

// The arguments of one expect() call. The fragment need only occur somewhere in the box's text.
struct Expectation {
    MessageType type;
    std::string fragment;
    int answer;
};

} // namespace

TEST(ScriptedMessages, AnswersTheScriptInOrderAndRecordsEveryBox)
{
    ScriptedMessages messages;
    // Order matters, as each show() is matched against the next entry: "overwrite" is found in the
    // first question, which therefore answers mrYes.
    messages.expect(MessageType::Confirmation, "overwrite", mrYes)
        .expect(MessageType::Error, "not a response file", mrOk)
        .expect(MessageType::Confirmation, "view the", mrNo);
    EXPECT_EQ(messages.show(MessageType::Confirmation, "Do you want to overwrite X.RES?",
                            {MessageButton::Yes, MessageButton::No}, 0),
              mrYes);
    EXPECT_EQ(messages.show(MessageType::Error, "Y.RES is not a response file", {MessageButton::OK}, 170400), mrOk);
    // Two of the three expected boxes have been shown, so the script is still open.
    EXPECT_FALSE(messages.allShown());
    EXPECT_EQ(messages.show(MessageType::Confirmation, "Would you like to view the log now?", {MessageButton::Yes}, 22222),
              mrNo);
    EXPECT_TRUE(messages.allShown());

    ASSERT_EQ(messages.shown().size(), 3u);
    EXPECT_EQ(messages.shown()[1].text, "Y.RES is not a response file");
    EXPECT_EQ(messages.shown()[1].help, 170400);
    EXPECT_EQ(messages.shown()[2].help, 22222);
    EXPECT_TRUE(messages.shown()[0].buttons.has(MessageButton::No));
    EXPECT_FALSE(messages.shown()[0].buttons.has(MessageButton::Help));
}

TEST(ScriptedMessages, FailsTheTestOnEveryKindOfSurprise)
{
    // An unexpected box answers mrCancel. A box of the wrong type or text still uses up its entry
    // and returns the scripted answer, so the calling code can carry on after the failure is
    // recorded.
    const struct {
        const char* what;
        std::vector<Expectation> script;
        std::vector<Box> boxes;
        const char* failure;          // what the failure report says
        std::optional<int> lastAnswer; // what the last box answered
    } rows[] = {
        {"a box nobody expected", {}, {{MessageType::Warning, "Disk full", 0}}, "Unexpected Warning message: Disk full",
         mrCancel},
        {"a box beyond the script", {{MessageType::Information, "Saved", mrOk}},
         {{MessageType::Information, "Saved", 0}, {MessageType::Information, "Saved again", 0}},
         "Unexpected Information message: Saved again", mrCancel},
        {"the wrong type", {{MessageType::Error, "Cannot open", mrOk}}, {{MessageType::Warning, "Cannot open X", 0}},
         "for message: Cannot open X", mrOk},
        {"the wrong text", {{MessageType::Error, "Cannot open", mrRetry}}, {{MessageType::Error, "Cannot save X", 0}},
         "does not contain \"Cannot open\"", mrRetry},
        {"an expected box never shown", {{MessageType::Confirmation, "Continue?", mrYes}}, {},
         "Expected Confirmation message containing \"Continue?\" was never shown", std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // Declared outside the macro so the last answer can be checked afterwards; it stays empty
        // for the row that shows no box.
        std::optional<int> answer;
        // Passes only if the block records exactly one non-fatal failure containing the given
        // text. The double is created inside the block because a box that was expected but not
        // shown is reported when it is destroyed, which must happen while failures are being
        // caught.
        EXPECT_NONFATAL_FAILURE(
            {
                ScriptedMessages messages;
                for (const auto& e : row.script)
                    messages.expect(e.type, e.fragment, e.answer);
                for (const auto& box : row.boxes)
                    answer = messages.show(box.type, box.text, {MessageButton::OK}, box.help);
            },
            row.failure);
        EXPECT_EQ(answer, row.lastAnswer);
    }
}

TEST(ScriptedMessages, ModalResultsKeepTheClassicNumbers)
{
    // The numbers are written out so that inserting or reordering a constant fails here. Note that
    // no-to-all, 9, comes before yes-to-all, 10.
    const struct { int result; int number; } rows[] = {
        {mrOk, 1}, {mrCancel, 2}, {mrAbort, 3}, {mrRetry, 4}, {mrIgnore, 5},
        {mrYes, 6}, {mrNo, 7}, {mrAll, 8}, {mrNoToAll, 9}, {mrYesToAll, 10},
    };
    for (const auto& row : rows)
        EXPECT_EQ(row.result, row.number);
    EXPECT_EQ(messageTypeName(MessageType::Confirmation), "Confirmation");
}

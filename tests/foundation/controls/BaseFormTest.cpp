// Help contexts from class names, the form-aware message box and the help fallback.
#include "foundation/controls/BaseForm.h"

#include "foundation/services/Help.h"
#include "support/ScriptedMessages.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace km {
namespace {

// Checks how a class name becomes a help context, which context a message box ends up with, and in
// what order help topics are tried. Two doubles keep the evidence: ScriptedMessages answers the
// queued dialogs and stores what was shown, while this class logs each context it is asked for and
// answers true only for those in its known set. The tests read those logs afterwards, so the order
// of the requests counts as much as the result.
class RecordingHelp final : public Help {
public:
    explicit RecordingHelp(std::set<HelpContext> known) : m_known(std::move(known)) {}
    bool show(HelpContext context) override
    {
        asked.push_back(context);
        return m_known.contains(context);
    }
    std::vector<HelpContext> asked;

private:
    std::set<HelpContext> m_known;
};

TEST(HelpHash, IsFnv1WithTheTopBitCleared)
{
    // FNV-1 multiplies by the prime before it xors in each byte. The reverse order (FNV-1a) gives
    // other numbers for the same class name, so topics keyed by these values would no longer be
    // found.
    EXPECT_EQ(HelpHash("abc"), 1134309195);
    EXPECT_EQ(HelpHash(""), 18652613); // 0x811C9DC5 without its top bit
    // A byte above 127 is taken unsigned.
    EXPECT_EQ(HelpHash("\xE9"), static_cast<HelpContext>(((2166136261u * 16777619u) ^ 0xE9u) & 0x7FFFFFFFu));
}

TEST(HelpContexts, AddTheSubjectAfterAnUnderscore)
{
    EXPECT_EQ(GetClassHelpContext("TfrmViewFile"), HelpHash("TfrmViewFile"));
    EXPECT_EQ(GetClassHelpContext("TfrmViewFile", "Page"), HelpHash("TfrmViewFile_Page"));
    const NamedHelpOwner form("TOptionsForm");
    EXPECT_EQ(GetFormHelpContext(form), HelpHash("TOptionsForm"));
    EXPECT_EQ(GetFormHelpContext(form, "tsPaths"), HelpHash("TOptionsForm_tsPaths"));
}

TEST(MessageDlgHelp, ReplacesOnlyMissingContextsByTheFormsTopic)
{
    const NamedHelpOwner form("TfrmMain");
    test::ScriptedMessages messages;
    // Each entry pairs a dialog type and a piece of its text with the answer to give: "Save"
    // stands for "Save changes?".
    messages.expect(MessageType::Error, "not a response file", mrOk)
        .expect(MessageType::Confirmation, "Save", mrYes)
        .expect(MessageType::Warning, "negative", mrOk)
        .expect(MessageType::Information, "no form", mrOk);

    EXPECT_EQ(MessageDlgHelp(messages, &form, "not a response file", MessageType::Error, {MessageButton::OK}, 170400),
              mrOk);
    EXPECT_EQ(MessageDlgHelp(messages, &form, "Save changes?", MessageType::Confirmation,
                             {MessageButton::Yes, MessageButton::No, MessageButton::Help}, 0),
              mrYes);
    // A negative context counts as missing just as 0 does.
    MessageDlgHelp(messages, &form, "negative", MessageType::Warning, {MessageButton::OK}, -1);
    // Without a form there is no topic to put in, so the 0 stays.
    MessageDlgHelp(messages, nullptr, "no form", MessageType::Information, {MessageButton::OK}, 0);

    const auto& shown = messages.shown();
    ASSERT_EQ(shown.size(), 4u);
    EXPECT_EQ(shown[0].help, 170400);
    EXPECT_EQ(shown[1].help, HelpHash("TfrmMain"));
    EXPECT_EQ(shown[1].buttons, (MessageButtons{MessageButton::Yes, MessageButton::No, MessageButton::Help}));
    EXPECT_EQ(shown[2].help, HelpHash("TfrmMain"));
    EXPECT_EQ(shown[3].help, 0);
}

TEST(ShowHelpWithFallback, TriesThePageThenTheClassThenTheDefaultTopic)
{
    const HelpContext page = GetClassHelpContext("TOptionsForm", "tsPaths");
    const HelpContext cls = GetClassHelpContext("TOptionsForm");
    struct Case {
        std::set<HelpContext> known;
        bool shown;
        std::vector<HelpContext> asked;
    };
    // A later topic is asked for only after the earlier ones failed. With only 0 known, the page
    // and the class are both refused first, giving three requests.
    const std::vector<Case> cases = {
        {{page, cls}, true, {page}},
        {{cls}, true, {page, cls}},
        {{0}, true, {page, cls, 0}},
        {{}, false, {page, cls, 0}},
    };
    for (const auto& c : cases) {
        RecordingHelp help(c.known);
        EXPECT_EQ(ShowHelpWithFallback(help, page, cls), c.shown);
        EXPECT_EQ(help.asked, c.asked);
    }
}

} // namespace
} // namespace km

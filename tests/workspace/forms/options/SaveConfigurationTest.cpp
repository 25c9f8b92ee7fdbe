// "Save Configuration" offscreen: the file written, and the mail sent only
// after the file is there.
#include "workspace/forms/options/ConfigurationReportDialog.h"

#include "foundation/forms/TvdButtons.h"
#include "support/ScriptedMessages.h"
#include "support/TempRoot.h"
#include "workspace/startup/WorkspaceDoubles.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace km {
namespace {

// One record for each call of the mail callback. attachmentThere is filled in during the call
// itself, since a check made after the dialog is done could not tell whether the file came before
// the mail.
struct Sent {
    std::string subject, body, address, name;
    std::filesystem::path attachment;
    bool attachmentThere = false;
};

// Binary mode keeps the line ends as they are on disk, so a test can compare "\r\n" exactly. A
// file that cannot be opened gives an empty string.
std::string contentOf(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(SaveConfiguration, WritesTheFileThenMailsItToSupport)
{
    struct Case {
        bool email;
        int mailResult;
        bool folderThere;
        // Null and "" differ here: null queues no box at all, while "" still queues an error box,
        // as in the unwritable case.
        const char* box;   // error box expected, or null
        bool mailed;
    };
    const Case cases[] = {
        {false, 0, true, nullptr, false},
        {true, 0, true, nullptr, true},
        {true, -1, true, "Error sending mail (-1).", true},
        // A file that cannot be written is not mailed.
        {true, 0, false, "", false},
    };
    for (const auto& c : cases) {
        test::TempRoot root;
        test::ScriptedMessages messages;
        test::ScriptedFiles files;
        TfrmSendMail dialog("Kestramark", {"[Windows Configuration]", "Computer Name=desk"}, messages, files);
        // The "missing" folder is never created, so writing the report there has to fail.
        dialog.ReportFolder = c.folderThere ? root.path() : root / "missing";
        std::vector<Sent> sent;
        dialog.SendMail = [&](const std::string& subject, const std::string& body,
                              const std::filesystem::path& attachment, const std::string& address,
                              const std::string& name) {
            sent.push_back({subject, body, address, name, attachment, std::filesystem::exists(attachment)});
            return c.mailResult;
        };
        dialog.show();
        EXPECT_EQ(dialog.windowTitle(), "Save Kestramark Configuration");
        const auto file = dialog.ReportFolder / "Kestramark Configuration.txt";
        EXPECT_EQ(dialog.edtFileName->text().toStdString(), file.string());
        dialog.chkEmail->setChecked(c.email);
        if (c.box)
            messages.expect(MessageType::Error, c.box);
        dialog.fraButtons->btnOK->click();
        // One mail at most for each case. This must be an ASSERT, because sent[0] is read below.
        ASSERT_EQ(sent.size(), c.mailed ? 1u : 0u);
        if (c.folderThere) {
            // Each line given to the dialog ends in CR LF, the last one too.
            EXPECT_EQ(contentOf(file), "[Windows Configuration]\r\nComputer Name=desk\r\n");
        }
        if (c.mailed) {
            EXPECT_EQ(sent[0].subject, "Kestramark Configuration");
            EXPECT_EQ(sent[0].body, "Kestramark Configuration File Attached");
            EXPECT_TRUE(sent[0].address.starts_with("smtp:"));
            EXPECT_EQ(sent[0].name, "Tollvane Support");
            EXPECT_TRUE(sent[0].attachmentThere);
        }
        // The result follows the file and not the mail: with -1 from the mail the dialog still
        // ends with mrOk, while a failed write leaves the result at 0.
        EXPECT_EQ(dialog.result(), c.folderThere ? static_cast<int>(mrOk) : 0);
    }
}

TEST(SaveConfiguration, BrowseTakesTheChosenName)
{
    test::TempRoot root;
    test::ScriptedMessages messages;
    test::ScriptedFiles files;
    // The answer has to be queued before Browse is clicked. It differs from the name the dialog
    // makes out of ReportFolder, so the last check cannot pass on the default name.
    files.files.push_back(root / "elsewhere.txt");
    TfrmSendMail dialog("Kestramark", {"x"}, messages, files);
    dialog.ReportFolder = root.path();
    dialog.show();
    dialog.btnBrowse->click();
    EXPECT_EQ(dialog.edtFileName->text().toStdString(), (root / "elsewhere.txt").string());
}

} // namespace
} // namespace km

/*
 * Tests the licence agreement dialog through ShowLicenseAgreement and through the form itself. The
 * bundle supplies the agreement, the caption and the question asked on declining; the result is 0
 * for accepted and 1 for declined. An acceptance is stored under the current user's key and lets a
 * later call skip the dialog. Steps for a modal dialog are registered before the call that opens
 * it, because that call does not return until the dialog closes.
 */
#include "supportlib/Quillmere.h"

#include "platform/folders/KeyStore.h"
#include "supportlib/Library.h"
#include "supportlib/forms/LicenceAgreementForm.h"

#include "FormsFixture.h"
#include "support/TempRoot.h"

#include <QApplication>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTextEdit>
#include <gtest/gtest.h>

namespace km::qm::test {
namespace {

constexpr char kKey[] = "Software\\Tollvane\\Quillmere\\Kestramark\\3.0\\";

class AgreementFormTest : public FormsFixture {
protected:
    void SetUp() override
    {
        FormsFixture::SetUp();
        // The caption holds a macro and the agreement is rich text, so the tests also cover macro
        // expansion and RTF reading.
        useBundle({{"Configuration", "LicenseAgreementCaption=%AppName% agreement\nLicenseAgreementDeclineText=Really leave?\n"},
                   {"LicenseAgreement", "{\\rtf1\\ansi {\\b Provided as is.}\\par No warranty.\\par}"}});
    }
    static void click(QWidget& dialog, const char* button)
    {
        auto* target = dialog.findChild<QPushButton*>(QString::fromLatin1(button));
        // Buttons are found by object name, so renaming one in the form breaks these tests here. A
        // failed assertion leaves just this helper, not the calling test.
        ASSERT_NE(target, nullptr) << button;
        QTest::mouseClick(target, Qt::LeftButton);
    }
};

TEST_F(AgreementFormTest, AcceptReturnsZeroAndIsRemembered)
{
    whenModal("TqmLicenceAgreementForm", [](QWidget& dialog) {
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Kestramark agreement"));
        auto* text = dialog.findChild<QTextEdit*>(QStringLiteral("reAgreement"));
        EXPECT_TRUE(text->isReadOnly());
        // The bold group leaves plain text behind, and \par becomes a line break.
        EXPECT_TRUE(text->toPlainText().startsWith(QStringLiteral("Provided as is.\nNo warranty.")));
        click(dialog, "btnOk");
    });
    EXPECT_EQ(ShowLicenseAgreement("LicenseAgreement", 1), 0);
    EXPECT_EQ(folders::KeyStore::forCurrentUser().readInteger(kKey, "LicenseAccepted"), 1);
    EXPECT_EQ(ShowLicenseAgreement("LicenseAgreement", 1), 0); // no dialog now
}

TEST_F(AgreementFormTest, DeclineAsksAndRetryReturnsToTheAgreement)
{
    // Two clicks on the decline button bring up two questions, answered in this order: Retry
    // returns to the agreement, Cancel completes the refusal.
    messages.expect(MessageType::Confirmation, "Really leave?", mrRetry)
        .expect(MessageType::Confirmation, "Really leave?", mrCancel);
    whenModal("TqmLicenceAgreementForm", [](QWidget& dialog) {
        click(dialog, "btnCancel");
        EXPECT_TRUE(dialog.isVisible()); // Retry kept it open
        click(dialog, "btnCancel");
    });
    EXPECT_EQ(ShowLicenseAgreement("", 1), 1);
    // A refusal stores nothing, not even a zero, so the value does not exist afterwards.
    EXPECT_FALSE(folders::KeyStore::forCurrentUser().valueExists(kKey, "LicenseAccepted"));
}

TEST_F(AgreementFormTest, DeclineWithoutADeclineTextEndsAtOnce)
{
    // This bundle has no Configuration entry and so no decline text. No message is expected, and
    // one click ends the dialog.
    useBundle({{"LicenseAgreement", "Plain agreement"}});
    whenModal("TqmLicenceAgreementForm", [](QWidget& dialog) { click(dialog, "btnCancel"); });
    EXPECT_EQ(ShowLicenseAgreement("", 0), 1);
}

TEST_F(AgreementFormTest, AcceptWaitsForTheEndOfALongTextWithOptionFour)
{
    // 400 lines are meant to overflow the view, so the accept button starts disabled. The short
    // text has nothing to scroll and can be accepted at once.
    std::string longText;
    for (int i = 0; i < 400; ++i)
        longText += "Line " + std::to_string(i) + " of the agreement.\n";
    const struct { std::string text; bool enabledAtOnce; } rows[] = {{"Short text.", true}, {longText, false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.enabledAtOnce);
        TqmLicenceAgreementForm form(Library::instance(), kAgreementScrollToEnd);
        form.setAgreement(row.text);
        form.show();
        form.activateWindow();
        QApplication::setActiveWindow(&form);
        // The button is read after the window has become active, so the form has been shown by
        // then.
        ASSERT_TRUE(waitUntil([&] { return form.isActiveWindow(); }));
        auto* accept = form.findChild<QPushButton*>(QStringLiteral("btnOk"));
        EXPECT_EQ(accept->isEnabled(), row.enabledAtOnce);
        auto* bar = form.findChild<QTextEdit*>(QStringLiteral("reAgreement"))->verticalScrollBar();
        // Moving to the maximum stands for the user reaching the end, which must enable the
        // button. For the short text it must simply stay enabled.
        bar->setValue(bar->maximum());
        EXPECT_TRUE(accept->isEnabled());
    }
}

TEST_F(AgreementFormTest, SaveWritesRichText)
{
    TqmLicenceAgreementForm form(Library::instance(), 0);
    form.setAgreement("Plain {text}");
    const auto file = root / "saved.rtf";
    form.saveTo(QString::fromStdString(file.string()));
    // Braces mark groups in RTF, so those in the text are escaped with a backslash; otherwise a
    // reader would drop them. The plain text also gains a header, a closing \par and the final
    // brace.
    EXPECT_EQ(km::test::readText(file), "{\\rtf1\\ansi\\ansicpg1252\\deff0 Plain \\{text\\}\\par\n}");
}

} // namespace
} // namespace km::qm::test

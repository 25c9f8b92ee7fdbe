// The text viewer: what it shows and what its Print button sends.
#include "foundation/forms/ViewFile.h"

#include "foundation/forms/TvdButtons.h"
#include "platform/canvas/FontMetrics.h"
#include "platform/canvas/Page.h"
#include "support/ScriptedMessages.h"
#include "support/TempRoot.h"
#include "support/qt/ReadableText.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace km {
namespace {

// Drives the text viewer form the way a caller would: fields are set first, the form is shown, and
// its buttons are then clicked. The text comes either from a file named through SetFileName or
// from a vector the caller owns, and Print hands lines and options to printTarget, which stands
// between the form and a printer. The other tests cover a file that cannot be read, a print that
// throws, and legibility at two font scales.
TEST(TfrmViewFile, ShowsTheFileWithItsNameAndPrintsItsLines)
{
    test::TempRoot root;
    // The two accented letters are single bytes here, not UTF-8. The view must show them decoded,
    // while the printed lines must keep the original bytes. The closing line break adds no empty
    // third line to either. Each hex escape ends after two digits only because l and v are not hex
    // digits.
    const auto file = root.write("logs/capture.log", std::string_view("first line\r\nsecond \xE9l\xE8ve\r\n"));
    TfrmViewFile form;
    form.SetFileName(file);
    std::vector<std::string> printed;
    PrintStringsOptions used;
    canvas::RecordingSink sink;
    canvas::FixedAdvanceMetrics metrics;
    // Keeps copies for the checks below and still runs PrintStrings, so sink.ended shows that the
    // job reached its end.
    form.printTarget = [&](const std::vector<std::string>& lines, const PrintStringsOptions& options) {
        printed = lines;
        used = options;
        return PrintStrings(lines, options, sink, PrinterPage::fromInches(8.27, 11.69, 0.2, 0.2, 0.2, 0.2), metrics);
    };
    form.show();
    EXPECT_EQ(form.windowTitle(), "View File");
    EXPECT_EQ(form.pnlFileName->text(), "  capture.log");
    EXPECT_TRUE(form.pnlFileName->isVisible());
    EXPECT_EQ(form.memFileView->toPlainText(), QString::fromUtf8("first line\nsecond \u00E9l\u00E8ve"));
    EXPECT_TRUE(form.memFileView->isReadOnly());
    EXPECT_EQ(form.memFileView->lineWrapMode(), QPlainTextEdit::NoWrap);
    EXPECT_EQ(form.fraButtons->btnOK->text(), "Close");

    // The shared button frame is relabelled: its Cancel button prints and leaves the form open,
    // and its OK button closes it.
    QPushButton* print = form.fraButtons->btnCancel;
    EXPECT_EQ(print->text(), "Print");
    print->click();
    EXPECT_TRUE(form.isVisible()); // printing keeps the viewer open
    EXPECT_EQ(printed, (std::vector<std::string>{"first line", "second \xE9l\xE8ve"}));
    EXPECT_EQ(used.font.name, "Courier New");
    EXPECT_DOUBLE_EQ(used.font.size, 11.25);
    // The margins and line pitch are exact in binary, so plain equality holds without a tolerance.
    EXPECT_EQ(used.leftMargin, 0.75f);
    EXPECT_EQ(used.rightMargin, 0.5f);
    EXPECT_EQ(used.topMargin, 0.75f);
    EXPECT_EQ(used.bottomMargin, 1.0f);
    EXPECT_EQ(used.linesPerInch, 6.0f);
    EXPECT_FALSE(used.dryRun);
    EXPECT_TRUE(sink.ended);
    form.fraButtons->btnOK->click();
    EXPECT_FALSE(form.isVisible());
}

TEST(TfrmViewFile, ShowsTheCallersLinesWrappedWithoutPrint)
{
    const std::vector<std::string> lines{"one", "two"};
    TfrmViewFile form;
    // The form is given the vector's address, so the vector is declared first and outlives the
    // form.
    form.Lines = &lines;
    form.ShowFileName = false;
    form.PrintEnabled = false;
    form.WordWrap = true;
    form.show();
    EXPECT_EQ(form.memFileView->toPlainText(), "one\ntwo");
    EXPECT_FALSE(form.pnlFileName->isVisible());
    EXPECT_FALSE(form.fraButtons->btnCancel->isEnabled());
    EXPECT_EQ(form.memFileView->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    EXPECT_EQ(form.memFileView->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
}

TEST(TfrmViewFile, ReportsAFileItCannotReadAndAFailedPrint)
{
    test::TempRoot root;
    test::ScriptedMessages messages;
    // The boxes are expected in this order: the missing file is reported before the click, the
    // failed print after it. A box not shown is reported when messages goes out of scope.
    messages.expect(MessageType::Error, "missing.txt");
    messages.expect(MessageType::Error, "There is no printer installed.");
    TfrmViewFile form;
    form.messages = &messages;
    form.SetFileName(root / "missing.txt");
    // The return type must be spelled out: the body only throws, so it would otherwise be deduced
    // as void.
    form.printTarget = [](const std::vector<std::string>&, const PrintStringsOptions&) -> int {
        throw Error("There is no printer installed.");
    };
    form.show();
    EXPECT_TRUE(form.memFileView->toPlainText().isEmpty());
    form.fraButtons->btnCancel->click();
}

TEST(TfrmViewFile, EveryTextIsReadableAtTheDefaultAndALargerFont)
{
    for (const double scale : {1.0, 1.25}) {
        SCOPED_TRACE(scale);
        // Made before the form, so the form is built under the scaled font and destroyed before
        // the font object.
        test::ScaledApplicationFont font(scale);
        TfrmViewFile form;
        EXPECT_THAT(test::unreadableTextsWhenShown(form), ::testing::IsEmpty());
    }
}

} // namespace
} // namespace km

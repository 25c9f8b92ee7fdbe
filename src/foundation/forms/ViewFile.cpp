// The text viewer.
#include "foundation/forms/ViewFile.h"

#include "platform/Codec.h"
#include "foundation/text/StringUtils.h"
#include "foundation/forms/QtMessageService.h"
#include "foundation/forms/TvdButtons.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace km {

namespace {

// Shows text from a file or from the caller's list in a read-only memo and prints what the memo
// holds. The public fields are read when the window is shown, so they must be set before that; a
// file name takes precedence over the list. Text is held as code page 1252 outside the memo,
// converted for display and converted back for printing. Failures in loading and in printing end
// in the same message box.
constexpr int kMemoFontPixels = 15;

QString joinLines(const std::vector<std::string>& lines)
{
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // The break goes between lines, not after the last, so memoLines() does not gain an empty
        // line at the end.
        if (i > 0)
            text += '\n';
        text += lines[i];
    }
    return QString::fromStdString(cp1252ToUtf8(text));
}

} // namespace

TfrmViewFile::TfrmViewFile(QWidget* parent) : TfrmBase("TfrmViewFile", parent)
{
    setWindowTitle("View File");
    QFont formFont("MS Sans Serif");
    formFont.setPixelSize(13);
    setFont(formFont);
    resize(632, 446);

    pnlFileName = new QLabel(this);
    pnlFileName->setObjectName("pnlFileName");
    pnlFileName->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    pnlFileName->setFrameShape(QFrame::Panel);
    memFileView = new QPlainTextEdit(this);
    memFileView->setObjectName("memFileView");
    memFileView->setReadOnly(true);
    QFont fixed("Courier New");
    fixed.setStyleHint(QFont::TypeWriter);
    fixed.setPixelSize(kMemoFontPixels);
    memFileView->setFont(fixed);
    fraButtons = new TfraButtons(this);
    fraButtons->btnOK->setText("Close");
    fraButtons->btnCancel->setText("Print");
    fraButtons->btnCancel->setProperty("modalResult", 0); // Print keeps the viewer open
    connect(fraButtons->btnCancel, &QPushButton::clicked, this, &TfrmViewFile::PrintLines);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(pnlFileName);
    layout->addWidget(memFileView, 1);
    layout->addWidget(fraButtons);
}

void TfrmViewFile::SetFileName(const std::filesystem::path& fileName)
{
    FileName = fileName;
}

void TfrmViewFile::showEvent(QShowEvent* event)
{
    fraButtons->btnCancel->setEnabled(PrintEnabled);
    pnlFileName->setVisible(ShowFileName);
    // When reading fails, setPlainText is never reached and the memo keeps the text it had.
    if (!FileName.empty()) {
        pnlFileName->setText("  " + QString::fromStdString(FileName.filename().string()));
        try {
            memFileView->setPlainText(joinLines(ReadTextFileLines(FileName)));
        } catch (const Error& error) {
            // Shown here: no exception may leave a Qt event handler.
            showError(error);
        }
    } else if (Lines) {
        // The memo gets its own copy, so the caller's list has to live only until the window is
        // shown.
        memFileView->setPlainText(joinLines(*Lines));
    }
    memFileView->setLineWrapMode(WordWrap ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
    memFileView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Wrapped lines fit the width of the view, so only unwrapped text needs the horizontal bar.
    memFileView->setHorizontalScrollBarPolicy(WordWrap ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAlwaysOn);
    // On a 1920 x 1080 screen at the origin, a 632 x 446 window goes to (959, 539) - (315, 222) =
    // (644, 317).
    if (const QScreen* screen = this->screen())
        move(screen->geometry().center() - rect().center());
    TfrmBase::showEvent(event);
}

std::vector<std::string> TfrmViewFile::memoLines() const
{
    std::vector<std::string> lines;
    // Splitting an empty text gives one empty part, so an empty memo yields one empty line, not an
    // empty list.
    for (const QString& line : memFileView->toPlainText().split('\n'))
        lines.push_back(utf8ToCp1252(line.toStdString()));
    return lines;
}

void TfrmViewFile::PrintLines()
{
    PrintStringsOptions options;
    // pixelSize() is -1 for a font set in points, and pointSizeF() then serves instead. The
    // viewer's own 15 pixels give 15 * 72 / 96 = 11.25 points.
    const QFont memoFont = memFileView->font();
    options.font.name = memoFont.family().toStdString();
    // The memo's pixels at the screen's classic 96 per inch, in points.
    options.font.size = (memoFont.pixelSize() > 0 ? memoFont.pixelSize() * 72.0 / 96.0 : memoFont.pointSizeF());
    options.font.bold = memoFont.bold();
    options.font.italic = memoFont.italic();
    options.leftMargin = 0.75f;
    options.rightMargin = 0.5f;
    options.topMargin = 0.75f;
    options.bottomMargin = 1.0f;
    options.linesPerInch = 6;
    // Runs as the Print button's slot, so a printing error has to be caught before it reaches Qt's
    // event loop.
    try {
        if (printTarget)
            printTarget(memoLines(), options);
        else
            PrintStrings(memoLines(), options);
    } catch (const std::exception& error) {
        showError(error);
    }
}

void TfrmViewFile::showError(const std::exception& error)
{
    MessageService& shown = messages ? *messages : applicationMessages();
    shown.show(MessageType::Error, error.what(), {MessageButton::OK}, kNoHelpContext);
}

} // namespace km

// The score distribution's options dialog.
#include "reports/forms/HistogramOptionsDialog.h"

#include "foundation/services/MessageService.h"
#include "foundation/forms/CommandGuard.h"
#include "foundation/forms/QtServices.h"
#include "foundation/forms/TvdButtons.h"
#include "model/reporting/ReportOptions.h"
#include "reports/Histogram.h"
#include "reports/printed/HistogramOptions.h"
#include "foundation/forms/FormParts.h"
#include "reports/forms/SampleSquares.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace km {

namespace {

// QLineEdit enforces this limit itself through setMaxLength. QPlainTextEdit has no such property,
// so the description needs limitLength() below.
constexpr int kTitleLength = 255;
constexpr int kDescriptionLength = 200;

// The text is read as Latin-1, so captions passed here must stay within that character set.
// Wrapping lets a long sentence follow the width of its grid cell instead of widening the dialog.
QLabel* note(const char* text, QWidget* parent)
{
    auto* label = new QLabel(QString::fromLatin1(text), parent);
    label->setWordWrap(true);
    return label;
}

// Keeps the description within its length as it is typed or pasted.
void limitLength(QPlainTextEdit* edit, int length)
{
    // The edit is both sender and context, so the connection ends with it and the captured pointer
    // cannot outlive the widget.
    QObject::connect(edit, &QPlainTextEdit::textChanged, edit, [edit, length] {
        const QString text = edit->toPlainText();
        if (text.size() <= length)
            return;
        // setPlainText emits textChanged again. Without the blocker this handler would be entered
        // a second time from inside itself.
        QSignalBlocker block(edit);
        // The cut is made at the end of the whole text, not at the place of typing. With a limit
        // of 200, pasting 5 characters into the middle of a full description keeps them and drops
        // the last 5.
        edit->setPlainText(text.left(length));
        // setPlainText puts the cursor back at the start, so it is moved to the end to let typing
        // go on there.
        edit->moveCursor(QTextCursor::End);
    });
}

} // namespace

// Builds the controls, connects OK and finally fills the controls from the settings. The settings,
// options and message service are held by reference and must outlive the dialog. Edits stay in the
// controls until accept() copies them into the options.
TfrmHistOptions::TfrmHistOptions(ini::CustomIniFile& settings, bool writable, TReportOptions& options,
    MessageService& messages, QWidget* parent)
    : TfrmBase("TfrmHistOptions", parent), m_settings(settings), m_writable(writable), m_options(options),
      m_messages(messages)
{
    setWindowTitle(QStringLiteral("Score Distribution Options"));
    auto* layout = new QVBoxLayout(this);

    auto* titles = new QGridLayout;
    auto* xLabel = new QLabel(QStringLiteral("&X Axis title"), this);
    edtXTitle = named(new QLineEdit(this), "edtXTitle");
    edtXTitle->setMaxLength(kTitleLength);
    xLabel->setBuddy(edtXTitle);
    titles->addWidget(xLabel, 0, 0);
    titles->addWidget(edtXTitle, 0, 1);
    titles->addWidget(note("This is the title that appears under the histogram", this), 1, 1);
    auto* yLabel = new QLabel(QStringLiteral("&Y Axis title"), this);
    edtYTitle = named(new QLineEdit(this), "edtYTitle");
    edtYTitle->setMaxLength(kTitleLength);
    yLabel->setBuddy(edtYTitle);
    titles->addWidget(yLabel, 2, 0);
    titles->addWidget(edtYTitle, 2, 1);
    titles->addWidget(note("This is the title that appears vertically on the left of the histogram", this), 3, 1);
    layout->addLayout(titles);

    auto* bands = new QGridLayout;
    auto* bandsLabel = new QLabel(QStringLiteral("No. of percentile &bands"), this);
    speBands = named(new QSpinBox(this), "speBands");
    // The range also keeps the value within the std::uint8_t that accept() casts it to.
    speBands->setRange(1, 100);
    bandsLabel->setBuddy(speBands);
    bands->addWidget(bandsLabel, 0, 0);
    bands->addWidget(speBands, 0, 1);
    bands->addWidget(new QLabel(QStringLiteral("(min. 1, max. 100)"), this), 0, 2);
    bands->addWidget(note("This is the number of bands the X axis is divided into.", this), 1, 0, 1, 3);
    auto* labelsLabel = new QLabel(QStringLiteral("&Display labels every "), this);
    cboLabels = named(new QComboBox(this), "cboLabels");
    // The entries follow the order of kLabelSpacings, because accept() uses the chosen index to
    // look the spacing up in that same table.
    for (const int spacing : kLabelSpacings)
        cboLabels->addItem(QString::number(spacing));
    labelsLabel->setBuddy(cboLabels);
    bands->addWidget(labelsLabel, 2, 0);
    bands->addWidget(cboLabels, 2, 1);
    bands->addWidget(note("This is the gap between values on the X axis.", this), 3, 0, 1, 3);
    layout->addLayout(bands);

    auto* bars = new QGridLayout;
    auto* colourLabel = new QLabel(QStringLiteral("Histogram bar &colour"), this);
    cboColour = named(new QComboBox(this), "cboColour");
    // The row in HistColourTable is the value kept in HistBarColour, so reordering the table would
    // change the meaning of stored settings. The style list below works the same way with
    // HistBarStyle.
    for (const HistColour& colour : HistColourTable)
        cboColour->addItem(colourSample(colour.colour), QString::fromLatin1(colour.name));
    colourLabel->setBuddy(cboColour);
    auto* styleLabel = new QLabel(QStringLiteral("&Style"), this);
    cboStyle = named(new QComboBox(this), "cboStyle");
    // Each sample shows the fill the bars are drawn with.
    for (const HistStyle& style : HistStyleTable)
        cboStyle->addItem(styleSample(style.style), QString::fromLatin1(style.name));
    styleLabel->setBuddy(cboStyle);
    bars->addWidget(colourLabel, 0, 0);
    bars->addWidget(cboColour, 0, 1);
    bars->addWidget(styleLabel, 0, 2);
    bars->addWidget(cboStyle, 0, 3);
    bars->addWidget(note("Changes the display colour and style of the histogram bars.", this), 1, 0, 1, 4);
    layout->addLayout(bars);

    auto* description = new QGroupBox(QStringLiteral("Description"), this);
    auto* descriptionLayout = new QVBoxLayout(description);
    memDescription = named(new QPlainTextEdit(description), "memDescription");
    limitLength(memDescription, kDescriptionLength);
    descriptionLayout->addWidget(memDescription);
    descriptionLayout->addWidget(note("Changes the text describing the histogram.", description));
    layout->addWidget(description);

    auto* buttons = new TfraButtons(this);
    buttons->btnOK->setText(QStringLiteral("&OK"));
    buttons->btnCancel->setText(QStringLiteral("&Cancel"));
    buttons->btnHelp->setText(QStringLiteral("Help"));
    // OK checks and stores first.
    buttons->btnOK->setProperty("modalResult", 0);
    // accept() runs inside runGuarded, so an exception thrown while storing ends the call before
    // the dialog closes.
    connect(buttons->btnOK, &QPushButton::clicked, this, [this] { runGuarded(m_messages, [this] { accept(); }); });
    layout->addWidget(buttons);

    // This has to come last, since it writes to the controls made above.
    LoadOptions();
}

// The settings are read into the caller's options first and the controls are filled from those.
// The options therefore hold the stored values from here on, even if the dialog is cancelled.
void TfrmHistOptions::LoadOptions()
{
    LoadHistogramOptions(m_settings, m_options);
    edtXTitle->setText(toQString(m_options.HistXTitle));
    edtYTitle->setText(toQString(m_options.HistYTitle));
    speBands->setValue(m_options.Bands);
    const int labels = cboLabels->findText(QString::number(m_options.LabelsEvery));
    // findText gives -1 when the stored spacing is not one of the offered ones, and the first
    // spacing is then shown.
    cboLabels->setCurrentIndex(labels >= 0 ? labels : 0);
    // An index past the table leaves the list with no selection, which accept() later stores as 0.
    cboColour->setCurrentIndex(m_options.HistBarColour);
    cboStyle->setCurrentIndex(m_options.HistBarStyle);
    // The length limit is already connected, so a stored description of more than 200 characters
    // is cut as it is shown.
    memDescription->setPlainText(toQString(m_options.HistDescText));
}

// With read-only settings nothing is written, but the caller's options keep the new values that
// accept() put there.
void TfrmHistOptions::SaveOptions()
{
    if (m_writable)
        SaveHistogramOptions(m_settings, m_options);
}

// Copies the controls into the options, writes the settings and then closes. The base call comes
// last so that a failed write leaves the dialog open, although the options have already changed by
// then.
void TfrmHistOptions::accept()
{
    m_options.HistXTitle = toStored(edtXTitle->text());
    m_options.HistYTitle = toStored(edtYTitle->text());
    m_options.Bands = std::uint8_t(speBands->value());
    // The list index is turned back into the spacing itself, so LabelsEvery holds the gap and not
    // a position. No selection, -1, counts as the first entry, and at() throws if the list and the
    // table ever differ in length.
    m_options.LabelsEvery = std::uint16_t(kLabelSpacings.at(std::size_t(std::max(cboLabels->currentIndex(), 0))));
    // Without the lower bound, an index of -1 would become 255 in the cast.
    m_options.HistBarColour = std::uint8_t(std::max(cboColour->currentIndex(), 0));
    m_options.HistBarStyle = std::uint8_t(std::max(cboStyle->currentIndex(), 0));
    m_options.HistDescText = toStored(memDescription->toPlainText());
    SaveOptions();
    TfrmBase::accept();
}

// The dialog lives for this call alone. The options are filled from the settings as it is
// constructed, and the result tells the caller whether accept() went through.
bool ShowHistogramOptions(ini::CustomIniFile& settings, bool writable, TReportOptions& options,
    MessageService& messages, QWidget* parent)
{
    TfrmHistOptions dialog(settings, writable, options, messages, parent);
    return dialog.exec() == QDialog::Accepted;
}

} // namespace km

/*
 * Lets the operator correct a printer's overprint alignment by printing test pages and adjusting
 * two offsets and two scales. Picture clicks, number fields and Reset all write straight into the
 * caller's TOverprintPrint, and the pictures and the test page are drawn from it. ShowValues
 * copies its numbers to the fields and ReadControls copies them back; ShowValues raises m_updating
 * meanwhile so that half-filled fields are not read. AlignOverprinting wraps the form: it checks
 * the sheet, runs the dialog and saves after a confirmed change.
 */
#include "capture/forms/OvpAlignDialog.h"

#include "capture/forms/OverprintOutput.h"
#include "foundation/services/MessageService.h"
#include "foundation/forms/CommandGuard.h"
#include "foundation/forms/QtServices.h"
#include "platform/canvas/PangoFontMetrics.h"
#include "platform/print/PrinterSink.h"
#include "platform/print/Printers.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSpinBox>
#include <QSplitter>
#include <QTabWidget>
#include <QVBoxLayout>

namespace km {

namespace {

// Restores a flag when the block that set it ends.
class FlagOn {
public:
    explicit FlagOn(bool& flag) : m_flag(flag), m_was(flag) { m_flag = true; }
    ~FlagOn() { m_flag = m_was; }
    FlagOn(const FlagOn&) = delete;
    FlagOn& operator=(const FlagOn&) = delete;

private:
    bool& m_flag;
    // The earlier value is put back instead of plain false, so a guard nested inside another
    // leaves the flag set until the outer one ends.
    bool m_was;
};

QLabel* label(const QString& text, QWidget* parent, const char* name = nullptr)
{
    auto* result = new QLabel(text, parent);
    if (name)
        result->setObjectName(QString::fromLatin1(name));
    return result;
}

QPushButton* button(const QString& text, QWidget* parent, const char* name)
{
    auto* result = new QPushButton(text, parent);
    result->setObjectName(QString::fromLatin1(name));
    // Qt makes push buttons in a dialog auto-default, so Enter would press whichever has the
    // focus. With this off, Enter goes to the one default button, bDone.
    result->setAutoDefault(false);
    return result;
}

// A sheet may leave the text for a mark empty; the fallback then names its place, such as "Top
// Left" for the primary mark.
QString markText(const std::string& stored, const char* fallback)
{
    return stored.empty() ? QString::fromLatin1(fallback) : toQString(stored);
}

// A tray name as the printer list shows it: 24 characters at most.
constexpr std::size_t kTrayNameLength = 24;

} // namespace

// The callbacks capture nothing, so the message service is the only object that has to outlive the
// returned struct.
OvpAlignServices SystemAlignServices(MessageService& messages)
{
    OvpAlignServices services{messages, {}, {}, {}};
    services.printers = [] {
        std::vector<std::string> names;
        for (const print::PrinterInfo& printer : print::listPrinters())
            names.push_back(printer.name);
        return names;
    };
    services.trays = [](const std::string& printer) { return print::paperTrays(printer); };
    services.printTestPage = PrintAlignmentTestPage;
    return services;
}

// Uses the same media name and page setup as a real run, unscaled, so the marks land where the
// sheet's items would. A missing printer is not caught here: the exception passes up through
// bPrintClick to the runGuarded call around it.
void PrintAlignmentTestPage(const AlignTestJob& job)
{
    canvas::PangoFontMetrics metrics;
    print::PrinterSink sink(print::PrintJobSettings{job.printer, job.tray}, metrics.catalog());
    sink.setMedia(SheetMedia(job.paper), true);
    canvas::RunSettings settings;
    settings.title = std::string(kAlignTestTitle);
    settings.statusFormat = "Printing page %p";
    RunSheetPages(sink, metrics, job.body, job.paper, settings);
}

// The visuals are kept by reference and read at each paint, so they must live as long as the
// picture is shown; the form holds them as a member for both pictures.
AlignPicture::AlignPicture(const OvpAlignVisuals& visuals, QWidget* parent) : QWidget(parent), m_visuals(visuals)
{
    setMinimumSize(200, 160);
    setCursor(Qt::CrossCursor);
}

void AlignPicture::setShift(PixelShift shift)
{
    m_shift = shift;
    update();
}

// Worked out from the current widget size at each call, so painting and click handling agree on
// the mark's place after a resize.
PixelRect AlignPicture::unmovedMark() const { return m_visuals.markRect(width(), height()); }

void AlignPicture::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // The paper.
    painter.setPen(QColor(128, 128, 128));
    painter.setBrush(Qt::white);
    // A one-pixel outline reaches one pixel past the rectangle's width and height. In a picture
    // 200 wide it would fall on x = 200, outside 0 to 199, so the rectangle is made one smaller.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
    // The line the printed mark is compared with.
    const PixelRect line = m_visuals.referenceRect(width(), height());
    painter.setPen(Qt::NoPen);
    painter.setBrush(QBrush(QColor(128, 128, 128), Qt::DiagCrossPattern));
    painter.drawRect(line.left, line.top, line.width, line.height);
    // The mark where the alignment puts it, mixed with what lies under it so
    // the reference line shows through.
    const PixelRect mark = unmovedMark();
    // This mode combines colours bit by bit with AND: the mark's 192 over white 255 gives 192, and
    // over the line's 128 gives 128, so the hatching stays darker than the mark. It must be set
    // after paper and line are drawn, as it needs them underneath.
    painter.setCompositionMode(QPainter::RasterOp_SourceAndDestination);
    painter.setPen(QPen(Qt::black, 2));
    painter.setBrush(QColor(192, 192, 192));
    painter.drawRect(mark.left + m_shift.x, mark.top + m_shift.y, mark.width, mark.height);
}

void AlignPicture::mousePressEvent(QMouseEvent* event)
{
    if (onClick)
        onClick(int(event->position().x()), int(event->position().y()));
}

// The initialisers dereference ovp.OverprintSheet, so a sheet must be set before the form is
// built; AlignOverprinting makes its check first. m_sheet has to stay declared before m_visuals,
// which is built from it. The form edits ovp itself, not a copy.
TfrmOvpAlign::TfrmOvpAlign(TOverprintPrint& ovp, std::string title, OvpAlignServices services, QWidget* parent)
    : TfrmBase("TfrmOvpAlign", parent), m_ovp(ovp), m_sheet(*ovp.OverprintSheet), m_visuals(m_sheet),
      m_services(std::move(services)), m_trayMode(!title.empty())
{
    setWindowTitle(m_trayMode ? QStringLiteral("Align Overprinting (") + toQString(title) + QStringLiteral(")")
                              : QStringLiteral("Align Overprinting"));
    // With CustomizeWindowHint only the hints named here apply, which leaves the title bar without
    // a close button.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    resize(700, 517);

    auto* printer = new QWidget(this);
    printer->setFixedHeight(97);
    auto* printerGrid = new QGridLayout(printer);
    printerGrid->addWidget(label(QStringLiteral("Last Aligned Printer"), printer), 0, 0);
    lblLastAlignedPrinter = label({}, printer, "lblLastAlignedPrinter");
    printerGrid->addWidget(lblLastAlignedPrinter, 0, 1);
    auto* printerLabel = label(QStringLiteral("Printer To &Align"), printer);
    cobPrinters = new QComboBox(printer);
    cobPrinters->setObjectName(QStringLiteral("cobPrinters"));
    printerLabel->setBuddy(cobPrinters);
    printerGrid->addWidget(printerLabel, 1, 0);
    printerGrid->addWidget(cobPrinters, 1, 1);
    lblTrays = label(QStringLiteral("Tray to Align"), printer, "lblTrays");
    cobTrays = new QComboBox(printer);
    cobTrays->setObjectName(QStringLiteral("cobTrays"));
    printerGrid->addWidget(lblTrays, 2, 0);
    printerGrid->addWidget(cobTrays, 2, 1);
    printerGrid->setColumnStretch(1, 1);

    pcAdjust = new QTabWidget(this);
    pcAdjust->setObjectName(QStringLiteral("pcAdjust"));
    // visualPage and numericPage create the pictures and the number fields, so both must run
    // before the connections further down use those pointers.
    pcAdjust->addTab(visualPage(), QStringLiteral("Visual"));
    pcAdjust->addTab(numericPage(), QStringLiteral("Numeric"));

    auto* buttons = new QWidget(this);
    buttons->setFixedHeight(48);
    auto* row = new QHBoxLayout(buttons);
    btnReset = button(QStringLiteral("&Reset"), buttons, "btnReset");
    lblProgress = label({}, buttons, "lblProgress");
    bPrint = button(QStringLiteral("&Print Test Page"), buttons, "bPrint");
    bDone = button(QStringLiteral("&Ok"), buttons, "bDone");
    bDone->setDefault(true);
    bCancel = button(QStringLiteral("&Cancel"), buttons, "bCancel");
    btnHelp = button(QStringLiteral("&Help"), buttons, "btnHelp");
    row->addWidget(btnReset);
    row->addWidget(lblProgress, 1);
    for (auto* b : {bPrint, bDone, bCancel, btnHelp})
        row->addWidget(b);

    auto* column = new QVBoxLayout(this);
    column->addWidget(printer);
    column->addWidget(pcAdjust, 1);
    column->addWidget(buttons);

    // cobPrintersChange does not test m_updating itself, so the test sits here. Without it,
    // refilling the list in FormActivate would reload the trays each time the current entry moved.
    connect(cobPrinters, &QComboBox::currentIndexChanged, this, [this] {
        if (!m_updating)
            cobPrintersChange();
    });
    // A tray choice shares the handler of the number fields because it too must mark the dialog as
    // changed; the tray's name is picked up later, in StoreValues.
    connect(cobTrays, &QComboBox::currentIndexChanged, this, [this] { cobseChange(); });
    for (auto* spin : {speXStart, speYStart})
        connect(spin, &QSpinBox::valueChanged, this, [this] { cobseChange(); });
    for (auto* spin : {speXScale, speYScale})
        connect(spin, &QDoubleSpinBox::valueChanged, this, [this] { cobseChange(); });
    connect(btnReset, &QPushButton::clicked, this, [this] { btnResetClick(); });
    // The print service reports failure by throwing, so this handler runs under runGuarded.
    connect(bPrint, &QPushButton::clicked, this,
            [this] { runGuarded(m_services.messages, [this] { bPrintClick(); }); });
    connect(bDone, &QPushButton::clicked, this, [this] { bDoneClick(); });
    connect(bCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnHelp, &QPushButton::clicked, this, [this] { ShowFormHelp(*this); });
    pbOffset->onClick = [this](int x, int y) { pbOffsetMouseDown(x, y); };
    pbScale->onClick = [this](int x, int y) { pbScaleMouseDown(x, y); };
}

// The page is created without a parent; addTab in the constructor takes ownership of it.
QWidget* TfrmOvpAlign::visualPage()
{
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    lblDescription = label(QStringLiteral("1. Select the printer you plan to use (Printer To Align)\n"
                                          "2. Load printer with your sheets\n"
                                          "3. Press the Print Test Page button\n"
                                          "4. Note the position of the grey rectangles in the top left and bottom "
                                          "right of the test print\n"
                                          "5. Now left click on the screen below to specify where the grey boxes "
                                          "have appeared on your test print relative to the horizontal black line "
                                          "below it\n"
                                          "6. Press the Print Test Page button to check the results."),
                           page, "lblDescription");
    lblDescription->setWordWrap(true);
    column->addWidget(lblDescription);
    auto* splitter = new QSplitter(Qt::Horizontal, page);
    // Both pictures draw the same paper, line and mark. They differ only in the shift they are
    // given and in the handler the constructor attaches to their clicks.
    const auto picture = [&](const QString& caption, const char* name) {
        auto* group = new QGroupBox(caption, splitter);
        auto* box = new AlignPicture(m_visuals, group);
        box->setObjectName(QString::fromLatin1(name));
        (new QVBoxLayout(group))->addWidget(box);
        return box;
    };
    pbOffset = picture(QStringLiteral("Offset (Top-Left mark)"), "pbOffset");
    pbScale = picture(QStringLiteral("Scale (Top-Right and Bottom-Right marks)"), "pbScale");
    column->addWidget(splitter, 1);
    return page;
}

QWidget* TfrmOvpAlign::numericPage()
{
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->addWidget(label(QStringLiteral("Align overprint marks by varying the positional values and using Print "
                                           "test to check"),
                            page));
    column->addWidget(label(QStringLiteral("Align the marks in order Primary, Secondary and Tertiary"), page));

    const auto offsetSpin = [](QWidget* parent, const char* name) {
        auto* spin = new QSpinBox(parent);
        spin->setObjectName(QString::fromLatin1(name));
        // The spin box clamps to this range, so ReadControls can only bring back offsets from -100
        // to 100.
        spin->setRange(-100, 100);
        spin->setSingleStep(1);
        return spin;
    };
    // A scale of 0 or less would fold the page away: the fields stop above it.
    const auto scaleSpin = [](QWidget* parent, const char* name) {
        auto* spin = new QDoubleSpinBox(parent);
        spin->setObjectName(QString::fromLatin1(name));
        spin->setDecimals(1);
        spin->setSingleStep(0.1);
        spin->setRange(0.1, 1000.0);
        spin->setSuffix(QStringLiteral("%"));
        return spin;
    };

    auto* primary = new QGroupBox(QStringLiteral("Primary &Mark (Page Offset)"), page);
    auto* primaryGrid = new QGridLayout(primary);
    lblPMarkPos = label({}, primary, "lblPMarkPos");
    speXStart = offsetSpin(primary, "speXStart");
    speYStart = offsetSpin(primary, "speYStart");
    primaryGrid->addWidget(lblPMarkPos, 0, 0, 1, 2);
    primaryGrid->addWidget(speXStart, 1, 0);
    primaryGrid->addWidget(label(QStringLiteral("Increase value to move right, decrease to move left"), primary), 1, 1);
    primaryGrid->addWidget(speYStart, 2, 0);
    primaryGrid->addWidget(label(QStringLiteral("Increase value to move down, decrease to move up"), primary), 2, 1);
    primaryGrid->addWidget(label(QStringLiteral("Aligning the Primary Mark affects the positions of the other marks."),
                                 primary),
                           3, 0, 1, 2);
    column->addWidget(primary);

    auto* secondary = new QGroupBox(QStringLiteral("&Secondary Mark (Horizontal Scale)"), page);
    auto* secondaryRow = new QHBoxLayout(secondary);
    lblSMarkPos = label({}, secondary, "lblSMarkPos");
    speXScale = scaleSpin(secondary, "speXScale");
    secondaryRow->addWidget(lblSMarkPos, 1);
    secondaryRow->addWidget(speXScale);
    column->addWidget(secondary);

    auto* tertiary = new QGroupBox(QStringLiteral("&Tertiary Mark (Vertical Scale)"), page);
    auto* tertiaryRow = new QHBoxLayout(tertiary);
    lblTMarkPos = label({}, tertiary, "lblTMarkPos");
    speYScale = scaleSpin(tertiary, "speYScale");
    tertiaryRow->addWidget(lblTMarkPos, 1);
    tertiaryRow->addWidget(speYScale);
    column->addWidget(tertiary);
    column->addStretch(1);
    return page;
}

// A show event can come more than once in a form's life. The flag limits the setup to the first,
// since a repeat would refill the lists and clear m_changed after the operator had made edits.
void TfrmOvpAlign::showEvent(QShowEvent* event)
{
    TfrmBase::showEvent(event);
    if (!m_shown) {
        m_shown = true;
        FormActivate();
    }
}

void TfrmOvpAlign::FormActivate()
{
    const std::vector<std::string> installed = m_services.printers ? m_services.printers() : std::vector<std::string>{};
    {
        FlagOn updating(m_updating);
        cobPrinters->clear();
        for (const std::string& name : installed)
            cobPrinters->addItem(toQString(name));
        // A stored printer that is not in the list gives index -1: nothing is selected, and
        // bPrintClick refuses to print until the operator picks one.
        cobPrinters->setCurrentIndex(cobPrinters->findText(toQString(m_ovp.PrinterName), Qt::MatchExactly));
    }
    // Called directly because the connection ignored the index changes made under the flag, and
    // the trays have to match the printer now selected.
    cobPrintersChange();
    lblLastAlignedPrinter->setText(toQString(LastAlignedPrinterText(m_ovp.PrinterName, installed)));
    if (m_trayMode)
        cobTrays->setCurrentIndex(cobTrays->findText(toQString(m_ovp.TrayName), Qt::MatchExactly));
    lblPMarkPos->setText(markText(m_sheet.PrimaryText, "Top Left"));
    lblSMarkPos->setText(markText(m_sheet.SecondaryText, "Top Right"));
    lblTMarkPos->setText(markText(m_sheet.TertiaryText, "Bottom"));
    lblProgress->clear();
    lblTrays->setVisible(m_trayMode);
    cobTrays->setVisible(m_trayMode);
    // cobPrintersChange has set the flag by now. Clearing it lets OK without a later edit take the
    // nothing-to-save path in bDoneClick; ShowValues below does not set it again, as it works
    // under m_updating.
    m_changed = false;
    ShowValues();
}

// Trays belong to one printer, so the old list is dropped in every case and refilled only in tray
// mode with a printer selected.
void TfrmOvpAlign::cobPrintersChange()
{
    {
        FlagOn updating(m_updating);
        cobTrays->clear();
        const std::string printer = toStored(cobPrinters->currentText());
        if (m_trayMode && cobPrinters->currentIndex() >= 0 && m_services.trays)
            for (std::string tray : m_services.trays(printer)) {
                if (tray.size() > kTrayNameLength)
                    tray.resize(kTrayNameLength);
                cobTrays->addItem(toQString(tray));
            }
        // Adding the first item to an empty combo box selects it. Going back to -1 makes the
        // operator choose a tray deliberately, which bPrintClick insists on.
        cobTrays->setCurrentIndex(-1);
    }
    // Another printer counts as a change even when no number moves, so that OK stores its name.
    m_changed = true;
}

// Handles each edit of a number field or the tray. The values go into m_ovp at once, so the
// pictures follow while the operator types.
void TfrmOvpAlign::cobseChange()
{
    if (m_updating)
        return;
    m_changed = true;
    ReadControls();
}

void TfrmOvpAlign::ShowValues()
{
    {
        // Each setValue that changes a field fires cobseChange. With offsets 5 and 7 to show over
        // fields at 0, setting the first would make ReadControls write the second field's 0 over
        // the 7 before it was shown.
        FlagOn updating(m_updating);
        speXStart->setValue(m_ovp.LeftOffset);
        speYStart->setValue(m_ovp.TopOffset);
        speXScale->setValue(ScalePercent(m_ovp.AcrossScale));
        speYScale->setValue(ScalePercent(m_ovp.DownScale));
    }
    // The shifts come from m_ovp and not from the fields, so the pictures show the values the test
    // page will be drawn with.
    pbOffset->setShift(m_visuals.offsetShift(m_ovp));
    pbScale->setShift(m_visuals.scaleShift(m_ovp));
}

void TfrmOvpAlign::ReadControls()
{
    m_ovp.LeftOffset = speXStart->value();
    m_ovp.TopOffset = speYStart->value();
    const std::int32_t across = ScaleFromPercent(speXScale->value());
    const std::int32_t down = ScaleFromPercent(speYScale->value());
    // A scale that ScaleUsable rejects is dropped and the former one stays in force; each
    // direction is judged on its own.
    if (ScaleUsable(across))
        m_ovp.AcrossScale = across;
    if (ScaleUsable(down))
        m_ovp.DownScale = down;
    pbOffset->setShift(m_visuals.offsetShift(m_ovp));
    pbScale->setShift(m_visuals.scaleShift(m_ovp));
}

// Printer and tray names reach m_ovp only here, on printing and on OK. The numbers are read once
// more so that they equal what the fields show: an offset of 120 would stand in its field as 100
// and be kept as 100.
void TfrmOvpAlign::StoreValues()
{
    m_ovp.PrinterName = toStored(cobPrinters->currentText());
    if (m_trayMode)
        m_ovp.TrayName = toStored(cobTrays->currentText());
    ReadControls();
}

void TfrmOvpAlign::bPrintClick()
{
    // Both checks come before StoreValues, which would otherwise replace the stored printer or
    // tray name with an empty text.
    if (cobPrinters->currentIndex() < 0) {
        m_services.messages.show(MessageType::Error, "Must select printer to align", {MessageButton::OK},
                                 kNoHelpContext);
        return;
    }
    if (m_trayMode && cobTrays->currentIndex() < 0) {
        m_services.messages.show(MessageType::Error, "Must select tray to align", {MessageButton::OK},
                                 kNoHelpContext);
        return;
    }
    // Holds the button disabled and the progress text up while the page prints. The destructor
    // undoes both when printing throws as well, so the operator can try again.
    struct Printing {
        TfrmOvpAlign& form;
        explicit Printing(TfrmOvpAlign& f) : form(f)
        {
            form.bPrint->setEnabled(false);
            form.lblProgress->setText(QStringLiteral("Printing Test Sheet"));
        }
        ~Printing()
        {
            form.lblProgress->clear();
            form.bPrint->setEnabled(true);
        }
        Printing(const Printing&) = delete;
        Printing& operator=(const Printing&) = delete;
    } printing(*this);
    // Must precede filling the job, which takes printer and tray from m_ovp, and the drawing,
    // which uses the corrections just read.
    StoreValues();
    AlignTestJob job;
    job.printer = m_ovp.PrinterName;
    job.tray = m_trayMode ? m_ovp.TrayName : std::string();
    job.paper = AlignmentPaper(m_sheet);
    // The body refers to the form and reads m_ovp when it is drawn, so the print service must
    // finish with the job while the form exists.
    job.body = [this](canvas::ReportCanvas& canvas) { DrawAlignmentTestPage(canvas, m_ovp); };
    if (m_services.printTestPage)
        m_services.printTestPage(job);
    // Reached only when printing did not throw, so a failed test page leaves the former name on
    // display.
    lblLastAlignedPrinter->setText(toQString(m_ovp.PrinterName));
}

void TfrmOvpAlign::bDoneClick()
{
    // Nothing changed: nothing to save.
    if (!m_changed) {
        reject();
        return;
    }
    StoreValues();
    accept();
}

// Returns the four numbers to their neutral values and leaves the printer and tray choice alone.
// The flag is set by hand because ShowValues keeps cobseChange from doing it; the same holds for
// both picture handlers.
void TfrmOvpAlign::btnResetClick()
{
    m_ovp.LeftOffset = 0;
    m_ovp.TopOffset = 0;
    m_ovp.AcrossScale = 1000;
    m_ovp.DownScale = 1000;
    m_changed = true;
    ShowValues();
}

void TfrmOvpAlign::pbOffsetMouseDown(int x, int y)
{
    // The click is passed with the mark's unshifted rectangle, in the same picture's pixels, and
    // not with the place where the mark is currently drawn.
    m_visuals.clickOffset(m_ovp, pbOffset->unmovedMark(), x, y);
    m_changed = true;
    ShowValues();
}

void TfrmOvpAlign::pbScaleMouseDown(int x, int y)
{
    // clickScale may refuse a click. The dialog then does not count as changed and the fields are
    // left as they are.
    if (!m_visuals.clickScale(m_ovp, pbScale->unmovedMark(), x, y))
        return;
    m_changed = true;
    ShowValues();
}

bool AlignOverprinting(TOverprintPrint& ovp, const std::string& title, OvpAlignServices services,
                       const std::filesystem::path& programFile, QWidget* parent)
{
    // Taken out before services is moved into the dialog, because saving still needs it
    // afterwards.
    MessageService& messages = services.messages;
    if (!CanAlignOverprinting(ovp, messages))
        return false;
    TfrmOvpAlign dialog(ovp, title, std::move(services), parent);
    // Covers both Cancel and an OK without changes, since bDoneClick rejects in that case.
    if (dialog.exec() != mrOk)
        return false;
    // A save that failed has told the operator; the alignment is not stored.
    return ovp.SaveAlignment(programFile, messages);
}

} // namespace km

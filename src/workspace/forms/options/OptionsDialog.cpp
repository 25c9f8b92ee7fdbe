// The options dialog: its page tree, the capture method, OK and Cancel.
#include "workspace/forms/options/OptionsDialog.h"

#include "capture/forms/OMRConfig.h"
#include "foundation/forms/DBTools.h"
#include "foundation/services/MessageService.h"
#include "foundation/controls/Tools.h"
#include "foundation/forms/FormParts.h"
#include "foundation/forms/QtServices.h"
#include "foundation/forms/TvdButtons.h"
#include "model/forms/Calculations.h"
#include "model/settings/KMGlob.h"
#include "model/sheet/SheetDef.h"

#include <QColorDialog>
#include <QFontDialog>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <string_view>

namespace km {

namespace {

// Runs the options dialog as a frame around a stack of pages and a tree that selects among them.
// The constructor makes one page per OptionsPages() entry and embeds the reader, port and
// calculation forms; the first show loads the settings and builds the tree for the current capture
// method. A page is known throughout by its index in OptionsPages(), which is also its place in
// m_pages and the number stored in its tree item under this role. OK checks the certainty marks,
// stores the pages into the settings, saves them, and closes when the embedded forms have saved
// too.
constexpr int kPageRole = Qt::UserRole;

// Packs red into the low byte, green into the second and blue into the third. Red 255, green 128,
// blue 0 gives 255 + 128 * 256 = 33023.
std::int32_t classicColour(const QColor& colour)
{
    return colour.red() | colour.green() << 8 | colour.blue() << 16;
}

} // namespace

// m_settings is bound to the record inside m_services, not to the moved parameter, so m_services
// must stay declared before m_settings.
TOptionsForm::TOptionsForm(OptionsServices services, QWidget* parent)
    : TfrmBase("TOptionsForm", parent), m_services(std::move(services)), m_settings(m_services.settings)
{
    setObjectName(QStringLiteral("OptionsForm"));
    setWindowTitle(QStringLiteral("Options"));
    resize(720, 520);

    pageTreeWidget = new QTreeWidget(this);
    pageTreeWidget->setObjectName(QStringLiteral("pageTreeWidget"));
    pageTreeWidget->setHeaderHidden(true);
    KeepItemsWhole(pageTreeWidget);
    pageStack = new QStackedWidget(this);
    pageStack->setObjectName(QStringLiteral("pageStack"));
    auto* body = new QHBoxLayout;
    body->addWidget(pageTreeWidget);
    body->addWidget(pageStack, 1);

    btnOk = new QPushButton(QStringLiteral("OK"), this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnOk->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnHelp = new QPushButton(QStringLiteral("&Help"), this);
    btnHelp->setObjectName(QStringLiteral("btnHelp"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);
    buttons->addWidget(btnHelp);
    auto* column = new QVBoxLayout(this);
    column->addLayout(body, 1);
    column->addLayout(buttons);

    // Both choosers must be set before createPages, which hands them to the display and reporting
    // pages.
    chooseColour = [this](std::int32_t current) -> std::optional<std::int32_t> {
        const auto colour = QColorDialog::getColor(colourOf(current), this);
        // A cancelled colour dialog returns an invalid colour, which becomes an empty result so
        // that the caller keeps its old one.
        if (!colour.isValid())
            return std::nullopt;
        return classicColour(colour);
    };
    chooseFont = [this](const TReportFont& current) -> std::optional<TReportFont> {
        bool ok = false;
        QFont initial(toQString(current.Name), std::max(current.Size, 1));
        const auto styles = StrToFontStyles(current.Style);
        initial.setBold(styles & fsBold);
        initial.setItalic(styles & fsItalic);
        const auto font = QFontDialog::getFont(&ok, initial, this);
        if (!ok)
            return std::nullopt;
        // Starting from the current font keeps whatever the dialog's answer does not replace.
        TReportFont chosen = current;
        chosen.Name = toStored(font.family());
        // pointSize() is -1 for a font sized in pixels; the previous size is kept then.
        if (font.pointSize() > 0)
            chosen.Size = font.pointSize();
        // Bold and italic follow the dialog, while the underline and strikeout bits are carried
        // over from the current font. Bold plus underline, changed to a regular face, leaves
        // underline.
        chosen.Style = FontStylesToStr((font.bold() ? fsBold : 0u) | (font.italic() ? fsItalic : 0u) |
                                       (styles & (fsUnderline | fsStrikeOut)));
        return chosen;
    };

    // Comes before embedReaderPages, which looks up the empty frames made here.
    createPages();
    const auto capture = ReadCaptureMethodSettings(m_services.reader.file, m_settings.ImportFolder);
    CaptureMethod = capture.method;
    OcrFolder = capture.ocrFolder;
    WebexFolder = capture.webexFolder;
    embedReaderPages();
    // The pages were made after the buttons: Tab goes through the page
    // shown and then to the buttons below it, as they are laid out.
    QWidget::setTabOrder(previousInFocusChain(), btnOk);
    // Each call puts its second widget straight after its first in the Tab chain, so the calls
    // have to run from left to right.
    QWidget::setTabOrder(btnOk, btnCancel);
    QWidget::setTabOrder(btnCancel, btnHelp);

    // Connected once the embedded forms exist, because pageSelected uses ReaderPage and
    // CommunicationsPage.
    connect(pageTreeWidget, &QTreeWidget::currentItemChanged, this, [this] { pageSelected(); });
    connect(btnOk, &QPushButton::clicked, this, &TOptionsForm::btnOkClick);
    connect(btnCancel, &QPushButton::clicked, this, &TOptionsForm::btnCancelClick);
    connect(btnHelp, &QPushButton::clicked, this, [this] { ShowControlHelp(*this, pageStack->currentWidget()); });
    installHelpKey(this);
}

TOptionsForm::~TOptionsForm() = default;

// One page per entry of OptionsPages(), in its order: the settings pages are
// classes of their own; the item-analysis, reader and port pages are frames
// the forms of their own libraries are embedded in.
void TOptionsForm::createPages()
{
    for (const auto& spec : OptionsPages()) {
        // As a string_view the name is compared by its text; comparing the plain pointers would
        // not do that.
        const std::string_view name = spec.name;
        SettingsPage* page = nullptr;
        if (name == "tsStartup")
            page = new StartupPage(spec.name, pageStack);
        else if (name == "tsExamSettings")
            page = new ExamSettingsPage(spec.name, pageStack);
        else if (name == "tsCapture")
            page = new CapturePage(spec.name, m_settings, pageStack);
        else if (name == "tsDisplay")
            page = new DisplayPage(spec.name, chooseColour, pageStack);
        else if (name == "tsFoldersAndFiles")
            page = new FoldersPage(spec.name, m_services.folders, pageStack);
        else if (name == "tsReporting")
            page = new ReportingPage(spec.name, chooseFont, pageStack);
        else if (name == "tsSelfAssessment")
            page = m_certaintyPage = new CertaintyPage(spec.name, pageStack);
        else if (name == "tsDataCaptureMethod")
            page = m_captureMethodPage = new CaptureMethodPage(spec.name, m_services.folders, pageStack);
        QWidget* widget = page;
        // A name none of the branches matched leaves page null and gets an empty frame. Its layout
        // is created here because embedReaderPages adds the reader panel to it.
        if (page) {
            m_settingsPages.push_back(page);
        } else {
            widget = named(new QWidget(pageStack), spec.name);
            new QVBoxLayout(widget);
        }
        pageStack->addWidget(widget);
        // Added for settings pages and frames alike, so that index i means the same page here and
        // in OptionsPages().
        m_pages.push_back(widget);
    }
    // m_captureMethodPage and m_certaintyPage are set just when OptionsPages() contains their
    // names. Those entries must remain, as later methods use both pointers without a test.
    connect(m_captureMethodPage, &CaptureMethodPage::methodChosen, this, &TOptionsForm::captureMethodChosen);
    connect(m_captureMethodPage, &CaptureMethodPage::configureReader, this, &TOptionsForm::configureOmr);
}

void TOptionsForm::embedReaderPages()
{
    // Finds a page by its object name. The name must belong to a page createPages has made,
    // because the result is dereferenced directly.
    const auto frameOf = [this](std::string_view name) {
        const auto found = std::find_if(m_pages.begin(), m_pages.end(), [name](const QWidget* page) {
            return page->objectName() == QLatin1String(name.data(), static_cast<qsizetype>(name.size()));
        });
        return *found;
    };
    ReaderPage = new TfrmOMRConfig(m_services.messages, m_services.reader, this);
    // Three cases: with no sheet the reader settings are read-only; with a sheet that names no
    // scanner they can be edited; with a sheet that names one they are locked to that model.
    if (!m_services.activeSheet) {
        ReaderPage->SetEditable(false);
    } else {
        const auto& model = m_services.activeSheet->Scanner;
        ReaderPage->SetEditable(model.empty());
        if (!model.empty())
            ReaderPage->SetFixedScanner(model);
    }
    auto* scanner = frameOf("tsScanner");
    scanner->layout()->setContentsMargins(0, 0, 0, 0);
    // The layout takes over just the form's panel. The form object remains a child of the dialog,
    // so its methods can still be called from here.
    scanner->layout()->addWidget(ReaderPage->UltimateParentPanel);
    // The embedded form's own buttons are not needed, as btnOkClick and btnCancelClick call its
    // handlers.
    ReaderPage->fraButtons->hide();
    ReaderPage->LoadControls();
    ReaderPage->fraButtons->hide();

    CommunicationsPage = new TfrmComConfig(m_services.messages, m_services.reader, m_services.ports, this);
    CommunicationsPage->EmbedInPage(frameOf("tsCommunications"));
    CommunicationsPage->SetShowAutoDetect(true);
    CommunicationsPage->show();
    CommunicationsPage->LoadControls();

    ReportOptions.LoadItemAnalysis(ini::IniFile(m_settings.SettingsFile));
    CalculationsPage = new TfrmCalculations(this);
    // The form receives a pointer to the dialog's own ReportOptions, loaded just above, and
    // btnOkClick passes that same object on to be saved.
    CalculationsPage->SetReportOptions(&ReportOptions);
    CalculationsPage->EmbedInPage(frameOf("tsCalculations"));
    CalculationsPage->show();
}

// The control asked about is ignored: help goes by the page on show, through its object name, such
// as "tsReporting".
std::string TOptionsForm::GetHelpSubject(QWidget*) const
{
    return pageStack->currentWidget()->objectName().toStdString();
}

// Loaded once, when the dialog opens: coming back from "Advanced" or a
// message keeps what the operator changed meanwhile.
void TOptionsForm::showEvent(QShowEvent* event)
{
    TfrmBase::showEvent(event);
    if (m_loaded)
        return;
    m_loaded = true;
    for (auto* page : m_settingsPages)
        page->load(m_settings);
    // The tree must be filled before SelectStartPage, which looks for its page among the tree's
    // items.
    BuildPageTree();
    SelectStartPage();
}

// Empty when nothing is selected or when the "Options" root is, since the root has no parent and
// stands for no page.
std::optional<std::size_t> TOptionsForm::selectedPage() const
{
    const auto* item = pageTreeWidget->currentItem();
    if (!item || !item->parent())
        return std::nullopt;
    // This is the index in OptionsPages(), not the row in the tree. If pages 0 and 2 are listed,
    // the second row yields 2.
    return static_cast<std::size_t>(item->data(0, kPageRole).toULongLong());
}

// Does nothing when the page is not listed for the current capture method, so the previous
// selection stays.
void TOptionsForm::selectPage(std::size_t page)
{
    const auto* root = pageTreeWidget->topLevelItem(0);
    for (int i = 0; root && i < root->childCount(); ++i)
        if (root->child(i)->data(0, kPageRole).toULongLong() == page)
            pageTreeWidget->setCurrentItem(root->child(i));
}

void TOptionsForm::BuildPageTree()
{
    // Remembered by index because clear() deletes the items. If the page is no longer listed, no
    // item is selected afterwards.
    const auto remembered = selectedPage();
    // Without this, clearing and reselecting would run pageSelected halfway through the rebuild.
    // The page on show therefore stays until a later selection.
    const QSignalBlocker quiet(pageTreeWidget);
    pageTreeWidget->clear();
    auto* root = new QTreeWidgetItem(pageTreeWidget, {QStringLiteral("Options")});
    for (const auto page : ListedOptionsPages(CaptureMethod)) {
        auto* item = new QTreeWidgetItem(root, {QString::fromLatin1(OptionsPages()[page].caption)});
        item->setData(0, kPageRole, QVariant::fromValue<qulonglong>(page));
    }
    root->setExpanded(true);
    FitViewToItems(pageTreeWidget); // unfolded with the tree's signals blocked
    if (remembered)
        selectPage(*remembered);
}

void TOptionsForm::SelectStartPage()
{
    if (!StartPage.empty()) {
        // A start page that is not found among the listed pages falls through to the full tree
        // below.
        if (const auto page = FindOptionsPage(ListedOptionsPages(CaptureMethod), StartPage)) {
            selectPage(*page);
            // Called directly because setCurrentItem emits nothing when the item is already
            // current.
            pageSelected();
            pageTreeWidget->hide();
            return;
        }
    }
    if (auto* root = pageTreeWidget->topLevelItem(0); root && root->childCount() > 0)
        pageTreeWidget->setCurrentItem(root->child(0));
    pageSelected();
}

void TOptionsForm::pageSelected()
{
    const auto page = selectedPage();
    // Selecting the root heading leaves the page on show in place.
    if (!page)
        return;
    pageStack->setCurrentWidget(m_pages.at(*page));
    const std::string name = OptionsPages()[*page].name;
    if (name == "tsDataCaptureMethod") {
        // Refreshed at each visit, since the reader model may have been changed on the scanner
        // page meanwhile.
        syncCaptureMethod();
    } else if (name == "tsScanner") {
        ReaderPage->fraButtons->hide();
    } else if (name == "tsCommunications") {
        CommunicationsPage->fraButtons->hide();
    }
}

void TOptionsForm::syncCaptureMethod()
{
    m_captureMethodPage->showMethod({CaptureMethod, OcrFolder, WebexFolder}, ReaderPage->modelText());
}

// The reverse of syncCaptureMethod: takes the page's choice into the dialog's fields, from which
// btnOkClick saves it.
void TOptionsForm::captureMethodChosen()
{
    const auto chosen = m_captureMethodPage->shownMethod();
    if (chosen.method != CaptureMethod) {
        // Must be set before the rebuild, which lists pages by CaptureMethod. The rebuild's
        // blocked signals also keep syncCaptureMethod from putting the old folders back on the
        // page.
        CaptureMethod = chosen.method;
        BuildPageTree();
    }
    // Copied even when the method is unchanged, as a folder can change by itself.
    OcrFolder = chosen.ocrFolder;
    WebexFolder = chosen.webexFolder;
}

// Moves on to the entry below the current one, which depends on the order of ListedOptionsPages.
// With no current item, or none below it, the page stays.
void TOptionsForm::configureOmr()
{
    BuildPageTree();
    auto* current = pageTreeWidget->currentItem();
    if (auto* next = current ? pageTreeWidget->itemBelow(current) : nullptr)
        pageTreeWidget->setCurrentItem(next);
}

void TOptionsForm::btnOkClick()
{
    // Every value is checked before anything is stored, so a mark the
    // operator must correct never leaves the settings half changed.
    const auto certainty = m_certaintyPage->check();
    if (certainty.problem) {
        // The position in m_pages is the page index selectPage expects.
        const auto at = std::find(m_pages.begin(), m_pages.end(), m_certaintyPage) - m_pages.begin();
        selectPage(static_cast<std::size_t>(at));
        pageSelected();
        m_services.messages.show(MessageType::Error, certainty.problem->message, {MessageButton::OK},
                                 kNoHelpContext);
        // The problem names its control by object name; the search covers the whole dialog and may
        // find none.
        if (auto* edit = findChild<QLineEdit*>(QString::fromStdString(certainty.problem->control)))
            edit->setFocus();
        return;
    }
    for (const auto* page : m_settingsPages)
        page->store(m_settings);
    // Runs before the save below because the calculations form works on the ReportOptions object
    // that is saved there.
    CalculationsPage->fraButtonsbtnOKClick();
    const CaptureMethodSettings capture{CaptureMethod, OcrFolder, WebexFolder};
    if (!SaveOptionsSettings(m_settings, ReportOptions, capture, m_services.reader.file, m_services.messages))
        return;
    // Each result is stored first instead of joining the calls with &&, so the port settings are
    // still handled when the reader form reports failure. The dialog stays open unless both
    // succeed.
    const bool readerSaved = ReaderPage->OkButtonClick();
    const bool communicationsSaved = CommunicationsPage->btnOKClick();
    if (readerSaved && communicationsSaved)
        accept();
}

void TOptionsForm::btnCancelClick()
{
    // The settings pages need no such call: their edits reach m_settings through store, which
    // btnOkClick calls.
    ReaderPage->CancelButtonClick();
    reject();
}

bool ShowOptionsDialog(OptionsServices services, const std::string& startPage, QWidget* parent)
{
    // StartPage must be set before exec(), because the first show reads it to pick the page.
    TOptionsForm options(std::move(services), parent);
    options.StartPage = startPage;
    return options.exec() == mrOk;
}

} // namespace km

// The options dialog's pages and their controls.
#include "workspace/forms/options/OptionsDialog.h"

#include "capture/forms/OMRConfig.h"
#include "foundation/forms/FormParts.h"
#include "foundation/forms/QtServices.h"
#include "foundation/forms/TvdButtons.h"
#include "model/forms/Calculations.h"
#include "model/sheet/SheetDef.h"
#include "workspace/forms/options/AdvancedDefaultsDialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QSpinBox>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace km {

namespace {

// Gives null when the widget has no layout or one of another kind. The helpers below use the
// result directly, so a page or group box needs its QVBoxLayout before any option is put on it.
QVBoxLayout* columnOf(QWidget* page)
{
    return qobject_cast<QVBoxLayout*>(page->layout());
}

// The line of explanation under an option.
void explain(QWidget* page, const char* text)
{
    auto* label = new QLabel(QString::fromLatin1(text), page);
    label->setWordWrap(true);
    // The left margin of 20 indents the text below its caption, and the 6 at the bottom sets it
    // apart from the next option.
    label->setContentsMargins(20, 0, 0, 6);
    columnOf(page)->addWidget(label);
}

// An option: its caption in bold, its explanation (when it has one) under it.
QCheckBox* option(QWidget* page, const char* name, const char* caption, const char* explanation = nullptr)
{
    auto* box = named(new QCheckBox(QString::fromLatin1(caption), page), name);
    // font() hands out a copy, so the bold version has to be set on the box again to take effect.
    auto font = box->font();
    font.setBold(true);
    box->setFont(font);
    columnOf(page)->addWidget(box);
    if (explanation)
        explain(page, explanation);
    return box;
}

// Fills columns 0 and 1 of the given grid row and leaves column 2 to the caller, for a button or a
// note. With maxLength 0 the edit keeps Qt's own length limit.
QLineEdit* labelledEdit(QWidget* page, QGridLayout* grid, int row, const char* name, const char* caption,
                        int maxLength = 0)
{
    auto* edit = named(new QLineEdit(page), name);
    if (maxLength > 0)
        edit->setMaxLength(maxLength);
    auto* label = new QLabel(QString::fromLatin1(caption), page);
    // With a buddy, the letter after "&" in the caption moves the focus to the edit: "Candidate
    // N&umbers" answers to Alt+U.
    label->setBuddy(edit);
    grid->addWidget(label, row, 0);
    grid->addWidget(edit, row, 1);
    return edit;
}

// Only makes the button; the caller has to put it in a layout and connect it.
QPushButton* button(QWidget* page, const char* name, const char* caption)
{
    return named(new QPushButton(QString::fromLatin1(caption), page), name);
}

// Like button(), this leaves the placing to the caller. The range also binds values set from code:
// setValue() moves one outside it to the nearer end.
QSpinBox* spin(QWidget* page, const char* name, int minimum, int maximum)
{
    auto* box = named(new QSpinBox(page), name);
    box->setRange(minimum, maximum);
    return box;
}

// Level marks and no-response scores take digits, "+" and "-" only.
void markEdit(QLineEdit* edit)
{
    // The pattern limits the characters, not their order, so "", "-1" and "+2" pass, but so does
    // "1-". It acts on typing only, as setText() does not consult a validator. The edit is the
    // validator's parent and deletes it.
    edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9+-]*")), edit));
    edit->setMaximumWidth(50);
}

} // namespace

// Makes one empty page for each entry of OptionsPages(), then fills the pages by index. The
// numbers below therefore depend on the order of that list, which must have at least eleven
// entries; moving an entry there means changing the numbers here and in embedReaderPages(). Pages
// 5, 9 and 10 stay empty until embedReaderPages() runs, which has to be after this.
void TOptionsForm::createPages()
{
    const auto& pages = OptionsPages();
    for (const auto& spec : pages) {
        auto* page = named(new QWidget(pageStack), spec.name);
        // Given the page as parent, the layout installs itself on it; columnOf() relies on finding
        // it there.
        new QVBoxLayout(page);
        pageStack->addWidget(page);
        // Pages are added to the stack and to m_pages in the same order, so the two run in step.
        m_pages.push_back(page);
    }
    createStartupPage(m_pages[0]);
    createExamSettingsPage(m_pages[1]);
    createCapturePage(m_pages[2]);
    createDisplayPage(m_pages[3]);
    createFoldersPage(m_pages[4]);
    createReportingPage(m_pages[6]);
    createCertaintyPage(m_pages[7]);
    createCaptureMethodPage(m_pages[8]);
    // The stretch takes up the spare height and holds the controls at the top, so it must come
    // after the controls are added. Pages 5, 9 and 10 get none because each takes a whole embedded
    // form, which would have to share the height with it.
    for (auto* page : m_pages)
        if (page != m_pages[5] && page != m_pages[9] && page != m_pages[10])
            columnOf(page)->addStretch();
}

// Only builds the controls; no setting is read here. The same holds for the other create functions
// called from createPages().
void TOptionsForm::createStartupPage(QWidget* page)
{
    auto* grid = new QGridLayout;
    cboCandOrder = named(new QComboBox(page), "cboCandOrder");
    // The items are the columns by the names the user gave them (loaded
    // with the settings); the stored order is the item's index.
    cboCandOrder->addItems({QStringLiteral("Candidate Number"), QStringLiteral("Candidate Name")});
    auto* orderLabel = new QLabel(QStringLiteral("Candidate &list order"), page);
    orderLabel->setBuddy(cboCandOrder);
    grid->addWidget(orderLabel, 0, 0);
    grid->addWidget(cboCandOrder, 0, 1);
    columnOf(page)->addLayout(grid);
    cboShowFullNames = option(page, "cboShowFullNames", "Show sheet names in &full");
    chkQueryOnExit = option(page, "chkQueryOnExit", "&Query On Exit", "Ask before leaving Kestramark");
    cbReopenRecent = option(page, "cbReopenRecent", "Reopen exams on startup");
    // The tips box has a panel of its own, so it can be shown or hidden with its space. The zero
    // margins keep it in line with the options above.
    pnlTips = named(new QWidget(page), "pnlTips");
    auto* tips = new QVBoxLayout(pnlTips);
    tips->setContentsMargins(0, 0, 0, 0);
    // Made without option(), so its caption is not in bold.
    cbShowTips = named(new QCheckBox(QStringLiteral("&Show tips at startup"), pnlTips), "cbShowTips");
    tips->addWidget(cbShowTips);
    columnOf(page)->addWidget(pnlTips);
}

void TOptionsForm::createExamSettingsPage(QWidget* page)
{
    auto* negative = new QGroupBox(QStringLiteral("Negative Scoring"), page);
    // option() adds to the layout of the widget it is given, here the group box and not the page,
    // so each group needs a column before its first option.
    new QVBoxLayout(negative);
    chkNegativeScoring = option(negative, "chkNegativeScoring", "&Advanced default value for Negative Scoring",
                                "Uses the number of options to calculate the negative score");
    chkZero = option(negative, "chkZero", "Never score less than &Zero",
                     "A candidate never scores less than zero for each Multiple True/False Question");
    columnOf(page)->addWidget(negative);
    auto* other = new QGroupBox(QStringLiteral("Other Options"), page);
    new QVBoxLayout(other);
    cbAllowTestQn = option(other, "cbAllowTestQn", "Enable Marker/Test Question options");
    cbCheckCorrectAnswers = option(other, "cbCheckCorrectAnswers", "Check for missing correct answers");
    columnOf(page)->addWidget(other);
}

void TOptionsForm::createCapturePage(QWidget* page)
{
    cbStopOnError = option(page, "cbStopOnError", "Stop on &errors",
                           "Setting this option will stop capturing data when an error is encountered.  If it is "
                           "not set errors will be stored within the file for subsequent editing.");
    cbStopOnMissing = option(page, "cbStopOnMissing", "Treat missing mark as error");
    btnAdvanced = button(page, "btnAdvanced", "&Advanced");
    columnOf(page)->addWidget(btnAdvanced, 0, Qt::AlignLeft);
    // The thresholds it edits go into the settings record at once.
    connect(btnAdvanced, &QPushButton::clicked, this, [this] {
        // The dialog is made afresh for each click. exec() returns only when it has been closed,
        // so a local object lives long enough.
        TfrmAdvancedDefaults advanced(m_settings, this);
        advanced.exec();
    });
    cbRejectCandNoErrors = option(page, "cbRejectCandNoErrors", "Reject Candidate No. errors");
    cbAutoOverwrite = option(page, "cbAutoOverwrite", "Automatic o&verwrite");
    auto* warning = new QHBoxLayout;
    // The lower end has to stay 0, as that is the value the note beside it gives for switching the
    // warning off.
    spCandWarningLimit = spin(page, "spCandWarningLimit", 0, 16000);
    auto* warningLabel = new QLabel(QStringLiteral("Candidate warning limit"), page);
    warningLabel->setBuddy(spCandWarningLimit);
    warning->addWidget(warningLabel);
    warning->addWidget(spCandWarningLimit);
    warning->addWidget(new QLabel(QStringLiteral("(0 for no warning message)"), page));
    warning->addStretch();
    columnOf(page)->addLayout(warning);
    chkForceImport = option(page, "chkForceImport", "Cannot scan unless Candidates have been imported");
    chkShowScanSummary = option(page, "chkShowScanSummary", "Show summary of scanning options before scanning");
    cbStopOnBlank = option(page, "cbStopOnBlank", "Stop if blank page is fed into a scanner");
}

void TOptionsForm::createDisplayPage(QWidget* page)
{
    auto* grid = new QGridLayout;
    txCandNoLabel = labelledEdit(page, grid, 0, "txCandNoLabel", "Label for Candidate N&umbers", 35);
    txCandNameLabel = labelledEdit(page, grid, 1, "txCandNameLabel", "Label for Candidate N&ames", 35);
    // Makes one row of caption, colour sample and button, and returns the sample to be kept in a
    // member. It captures by reference because it is used only while this function runs.
    const auto colourRow = [&](int row, const char* caption, const char* panelName, const char* buttonName) {
        auto* sample = named(new QFrame(page), panelName);
        sample->setFrameShape(QFrame::Panel);
        // Without this a plain frame does not paint its own background, and a colour set in its
        // palette would not be seen.
        sample->setAutoFillBackground(true);
        sample->setMinimumSize(60, 20);
        auto* choose = button(page, buttonName, "Colour");
        auto* label = new QLabel(QString::fromLatin1(caption), page);
        label->setBuddy(choose);
        grid->addWidget(label, row, 0);
        grid->addWidget(sample, row, 1);
        grid->addWidget(choose, row, 2);
        // The handler outlives this function, so it copies the sample pointer where the lambda
        // around it captures by reference.
        connect(choose, &QPushButton::clicked, this, [this, sample] { pickColour(sample); });
        return sample;
    };
    // Rows 0 and 1 of the grid hold the two label edits, so the colours start at row 2.
    pnlErrorColour = colourRow(2, "&Error Colour", "pnlErrorColour", "bErrorColour");
    pnlAuditColour = colourRow(3, "&Audit Colour", "pnlAuditColour", "bAuditColour");
    columnOf(page)->addLayout(grid);
    cbSingleClickCand = option(page, "cbSingleClickCand", "Single click Candidate Selection");
}

void TOptionsForm::createFoldersPage(QWidget* page)
{
    auto* grid = new QGridLayout;
    // Shared by the two lambdas below, each of which moves it on by one: the four folders take
    // rows 0 to 3 and the two extensions rows 4 and 5. The order of the calls is thus the order on
    // the page.
    int row = 0;
    const auto folderRow = [&](const char* name, const char* caption, const char* buttonName) {
        auto* edit = labelledEdit(page, grid, row, name, caption);
        // The path cannot be typed; for the operator it changes through the Browse button only.
        edit->setReadOnly(true);
        auto* browse = button(page, buttonName, "Browse...");
        // row is raised here, after labelledEdit() has used it, so that edit and button land on
        // the same row.
        grid->addWidget(browse, row++, 2);
        // The caption doubles as the title for the folder picker, without its mnemonic mark:
        // "&Database Folder" becomes "Database Folder". Just a leading "&" is removed, so one
        // further along would show in the title.
        const auto plain = QString::fromLatin1(caption).remove(0, caption[0] == '&' ? 1 : 0);
        connect(browse, &QPushButton::clicked, this, [this, edit, plain] { browseFolder(edit, plain); });
        return std::pair{edit, browse};
    };
    // The database row keeps its button as well as its edit in a member; the other rows need just
    // the edit and take the first of the pair.
    std::tie(edtDatabaseDir, databaseBrowseButton) = folderRow("edtDatabaseDir", "&Database Folder",
                                                              "databaseBrowseButton");
    txResponseFileDir = folderRow("txResponseFileDir", "&Response File Folder", "responseBrowseButton").first;
    txImportFileDir = folderRow("txImportFileDir", "&Import/Export File Folder", "importBrowseButton").first;
    edtIVLTDir = folderRow("edtIVLTDir", "&Item Vault Exam File Folder", "itemVaultBrowseButton").first;
    const auto extensionRow = [&](const char* name, const char* caption) {
        // At most three characters are accepted, as in "txt".
        auto* edit = labelledEdit(page, grid, row, name, caption, 3);
        grid->addWidget(new QLabel(QStringLiteral("*."), page), row++, 2);
        edit->setMaximumWidth(60);
        // Extensions are kept in lower case, as typed.
        connect(edit, &QLineEdit::textEdited, edit, [edit](const QString& text) {
            // textEdited comes from the operator's typing and not from setText(), so the handler
            // does not call itself. The test spares text that is already in lower case, as
            // setText() puts the cursor at the end: typing "a" in the middle of a word leaves the
            // cursor there, typing "A" does not.
            if (text != text.toLower())
                edit->setText(text.toLower());
        });
        return edit;
    };
    txImportExtension = extensionRow("txImportExtension", "Additional I&mport File Extension");
    txExportExtension = extensionRow("txExportExtension", "Default &Export File Extension");
    columnOf(page)->addLayout(grid);
    chkForceExtension = option(page, "chkForceExtension", "Force this E&xtension");
}

void TOptionsForm::createReportingPage(QWidget* page)
{
    auto* grid = new QGridLayout;
    txKMReportHeader = labelledEdit(page, grid, 0, "txKMReportHeader", "Report &Heading", 100);
    txHeaderFont = labelledEdit(page, grid, 1, "txHeaderFont", "Report Heading &Font");
    txBodyFont = labelledEdit(page, grid, 2, "txBodyFont", "Report &Body Font");
    // The two edits only display a font; pickFont() is given the edit to work on by the buttons
    // beside them.
    for (auto* sample : {txHeaderFont, txBodyFont})
        sample->setReadOnly(true);
    auto* headerFont = button(page, "bHeaderFont", "Font");
    auto* bodyFont = button(page, "bReportFont", "Font");
    // Rows 1 and 2 match the rows given to the two font edits above, and column 2 is the one
    // labelledEdit() leaves free.
    grid->addWidget(headerFont, 1, 2);
    grid->addWidget(bodyFont, 2, 2);
    connect(headerFont, &QPushButton::clicked, this, [this] { pickFont(txHeaderFont); });
    connect(bodyFont, &QPushButton::clicked, this, [this] { pickFont(txBodyFont); });
    columnOf(page)->addLayout(grid);
    cbReportFooter = option(page, "cbReportFooter", "Report Footer");
    cbOpenReportFiles = option(page, "cbOpenReportFiles", "Open Report Files");
}

// Makes the edits for the largest number of levels at once. A change of the level count then calls
// showLevels() and creates no controls, so the edit arrays hold valid pointers for every slot from
// here on.
void TOptionsForm::createCertaintyPage(QWidget* page)
{
    auto* scores = new QGroupBox(QStringLiteral("Certainty Marking scores"), page);
    auto* column = new QVBoxLayout(scores);
    auto* levels = new QHBoxLayout;
    // The upper end equals the number of edit pairs built below, so the chosen count never exceeds
    // the slots there are.
    speLevels = spin(scores, "speLevels", 2, kCertaintyLevelSlots);
    auto* levelsLabel = new QLabel(QStringLiteral("Number of certainty levels"), scores);
    levelsLabel->setBuddy(speLevels);
    levels->addWidget(levelsLabel);
    levels->addWidget(speLevels);
    levels->addStretch();
    column->addLayout(levels);

    m_levelGrid = new QGridLayout;
    m_levelGrid->addWidget(new QLabel(QStringLiteral("Least sure"), scores), 0, 1);
    // Not placed in the grid here, unlike "Least sure", which belongs over the first level's
    // column whatever the count is.
    mostSureLabel = named(new QLabel(QStringLiteral("Most sure"), scores), "mostSureLabel");
    m_levelGrid->addWidget(new QLabel(QStringLiteral("Correct Response"), scores), 1, 0);
    m_levelGrid->addWidget(new QLabel(QStringLiteral("Incorrect Response"), scores), 2, 0);
    // Slots count from 0, but object names and grid columns from 1, as column 0 holds the row
    // captions. Slot 2, for example, gives edtCorrect3 and edtWrong3, both in column 3.
    for (int level = 0; level < kCertaintyLevelSlots; ++level) {
        const auto at = static_cast<std::size_t>(level);
        const auto suffix = std::to_string(level + 1);
        // The joined string is a temporary that lasts to the end of the statement, so its c_str()
        // is valid during the call but must not be kept.
        edtCorrect[at] = named(new QLineEdit(scores), ("edtCorrect" + suffix).c_str());
        edtWrong[at] = named(new QLineEdit(scores), ("edtWrong" + suffix).c_str());
        markEdit(edtCorrect[at]);
        markEdit(edtWrong[at]);
        m_levelGrid->addWidget(edtCorrect[at], 1, level + 1);
        m_levelGrid->addWidget(edtWrong[at], 2, level + 1);
    }
    column->addLayout(m_levelGrid);
    // Connected only now because setRange() above already moves the value from 0 to 2 and signals
    // it; connected earlier, showLevels() would run before the grid and its edits exist.
    connect(speLevels, &QSpinBox::valueChanged, this, [this] { showLevels(); });

    auto* noResponse = new QGridLayout;
    chkCorrectNoResponse = named(
        new QCheckBox(QStringLiteral("If correct response but no certainty mark, score"), scores),
        "chkCorrectNoResponse");
    edtCorrectNoResponse = named(new QLineEdit(scores), "edtCorrectNoResponse");
    chkNoResponse = named(
        new QCheckBox(QStringLiteral("If incorrect response and no certainty mark, or no response, score"), scores),
        "chkNoResponse");
    edtNoResponse = named(new QLineEdit(scores), "edtNoResponse");
    noResponse->addWidget(chkCorrectNoResponse, 0, 0);
    noResponse->addWidget(edtCorrectNoResponse, 0, 1);
    noResponse->addWidget(chkNoResponse, 1, 0);
    noResponse->addWidget(edtNoResponse, 1, 1);
    // Ties each tick box to its score edit, so that a score can be entered only while its box is
    // ticked. The edits take the same characters as the level marks.
    for (const auto& [box, edit] : {std::pair{chkCorrectNoResponse, edtCorrectNoResponse},
                                    std::pair{chkNoResponse, edtNoResponse}}) {
        markEdit(edit);
        // toggled is sent on a change of state only, so this connection does not set the state the
        // edit starts in.
        connect(box, &QCheckBox::toggled, edit, &QWidget::setEnabled);
    }
    // A percentage, hence 0 to 100.
    seSAMaxIncorrect = spin(scores, "seSAMaxIncorrect", 0, 100);
    auto* maxLabel = new QLabel(QStringLiteral("Maximum percentage of missing certainty scores"), scores);
    maxLabel->setBuddy(seSAMaxIncorrect);
    noResponse->addWidget(maxLabel, 2, 0);
    noResponse->addWidget(seSAMaxIncorrect, 2, 1);
    column->addLayout(noResponse);
    columnOf(page)->addWidget(scores);

    // Radio buttons with the same parent exclude one another, so having the group box as parent is
    // enough to make these two a pair.
    rgShowRaw = named(new QGroupBox(QStringLiteral("Display certainty mark score as"), page), "rgShowRaw");
    auto* showRaw = new QVBoxLayout(rgShowRaw);
    percentageRadioButton = named(new QRadioButton(QStringLiteral("Percentage"), rgShowRaw), "percentageRadioButton");
    rawRadioButton = named(new QRadioButton(QStringLiteral("Raw"), rgShowRaw), "rawRadioButton");
    showRaw->addWidget(percentageRadioButton);
    showRaw->addWidget(rawRadioButton);
    columnOf(page)->addWidget(rgShowRaw);
    auto* defaults = button(page, "btnDefaults", "&Set Default");
    columnOf(page)->addWidget(defaults, 0, Qt::AlignLeft);
    // The edits are read at the moment of the click, and the result is written back to the same
    // edits.
    connect(defaults, &QPushButton::clicked, this,
            [this] { setCertaintyEdits(DefaultCertaintyMarkEdits(certaintyEdits())); });
}

// Builds three like rows, each with a radio button, a read-only edit and a button for its details,
// and keeps all nine controls in members.
void TOptionsForm::createCaptureMethodPage(QWidget* page)
{
    auto* grid = new QGridLayout;
    const auto methodRow = [&](int row, const char* radioName, const char* caption, const char* editName,
                               const char* buttonName, const char* buttonCaption) {
        auto* radio = named(new QRadioButton(QString::fromLatin1(caption), page), radioName);
        auto* edit = named(new QLineEdit(QStringLiteral("(none)"), page), editName);
        edit->setReadOnly(true);
        auto* action = button(page, buttonName, buttonCaption);
        grid->addWidget(radio, row, 0);
        grid->addWidget(edit, row, 1);
        grid->addWidget(action, row, 2);
        // clicked is sent for the operator's action and not for setChecked(), so code can select a
        // method without running the handler.
        connect(radio, &QRadioButton::clicked, this, &TOptionsForm::captureMethodClicked);
        return std::tuple{radio, edit, action};
    };
    // The order of the members in each tie must match the tuple: radio button, edit, button.
    std::tie(rbOMR, edOmrType, btnConfigOmr) = methodRow(0, "rbOMR", "O&MR", "edOmrType", "btnConfigOmr",
                                                         "Configure...");
    std::tie(rbOCR, edOcrFolder, btnOcrBrowse) = methodRow(1, "rbOCR", "&OCR or File", "edOcrFolder",
                                                           "btnOcrBrowse", "Browse...");
    std::tie(rbWebex, edWebexFolder, btnWebexBrowse) = methodRow(2, "rbWebex", "Pearson &VUE", "edWebexFolder",
                                                                 "btnWebexBrowse", "Browse...");
    // Choosing one method clears the other two. The page owns the group, so no member is needed
    // for it.
    auto* methods = new QButtonGroup(page);
    for (auto* radio : {rbOMR, rbOCR, rbWebex})
        methods->addButton(radio);
    columnOf(page)->addLayout(grid);
    connect(btnConfigOmr, &QPushButton::clicked, this, &TOptionsForm::configureOmr);
    connect(btnOcrBrowse, &QPushButton::clicked, this,
            [this] {
                // Must come first: it works on the edit, whose text the next line copies to
                // OcrFolder in stored form.
                browseFolder(edOcrFolder, QStringLiteral("OCR Data File Folder"));
                OcrFolder = toStored(edOcrFolder->text());
            });
    connect(btnWebexBrowse, &QPushButton::clicked, this,
            [this] {
                // The same order as for the OCR folder: the edit first, then the copy to
                // WebexFolder.
                browseFolder(edWebexFolder, QStringLiteral("Webex Data File Folder"));
                WebexFolder = toStored(edWebexFolder->text());
            });
}

// Puts three complete forms on the pages that createPages() left empty: the reader on 9, the
// communications on 10 and the calculations on 5. m_pages must be filled by then. Each form is a
// child of this dialog, which deletes it.
void TOptionsForm::embedReaderPages()
{
    ReaderPage = new TfrmOMRConfig(m_services.messages, m_services.reader, this);
    // There are three cases. With no active sheet the reader page cannot be edited. With a sheet
    // that names no scanner it can. With a sheet that names one it is locked and fixed to that
    // model.
    if (!m_services.activeSheet) {
        ReaderPage->SetEditable(false);
    } else {
        const auto& model = m_services.activeSheet->Scanner;
        ReaderPage->SetEditable(model.empty());
        if (!model.empty())
            ReaderPage->SetFixedScanner(model);
    }
    auto* scanner = m_pages[9];
    // The embedded panel is to reach the edges of the page, so the layout's usual margins go.
    columnOf(scanner)->setContentsMargins(0, 0, 0, 0);
    // Adding the panel to the layout makes the page its parent. Just the panel moves; the form
    // object stays behind it and is still called below.
    columnOf(scanner)->addWidget(ReaderPage->UltimateParentPanel);
    ReaderPage->fraButtons->hide();
    ReaderPage->LoadControls();
    // Repeated after LoadControls(), so the buttons are hidden whatever that call does to them.
    ReaderPage->fraButtons->hide();

    CommunicationsPage = new TfrmComConfig(m_services.messages, m_services.reader, m_services.ports, this);
    CommunicationsPage->EmbedInPage(m_pages[10]);
    CommunicationsPage->SetShowAutoDetect(true);
    CommunicationsPage->show();
    CommunicationsPage->LoadControls();

    // Loaded before the calculations page gets its pointer, so the page starts from the values in
    // the settings file.
    ReportOptions.LoadItemAnalysis(ini::IniFile(m_settings.SettingsFile));
    CalculationsPage = new TfrmCalculations(this);
    // The page is handed the address of ReportOptions, so that object must not go away while the
    // page uses it.
    CalculationsPage->SetReportOptions(&ReportOptions);
    CalculationsPage->EmbedInPage(m_pages[5]);
    CalculationsPage->show();
}

} // namespace km

// The Performance Breakdown options dialog.
#include "reports/forms/BreakdownOptionsDialog.h"

#include "foundation/services/FilePicker.h"
#include "foundation/services/MessageService.h"
#include "foundation/forms/DBTools.h"
#include "foundation/text/StringUtils.h"
#include "foundation/controls/Tools.h"
#include "foundation/files/TvPaths.h"
#include "model/exam/ExamInfo.h"
#include "model/settings/KMGlob.h"
#include "foundation/forms/CommandGuard.h"
#include "foundation/forms/QtServices.h"
#include "foundation/forms/TvdButtons.h"
#include "foundation/forms/ViewFile.h"
#include "model/sheet/SheetDef.h"
#include "platform/CaseBlind.h"
#include "reports/ReportRunContext.h"

#include "foundation/forms/FormParts.h"
#include <QGuiApplication>

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QVBoxLayout>

namespace km {

namespace {

// Lets the user choose how the Performance Breakdown report is made, on four stacked pages: the
// options page leads to the other three, and their Back buttons return to it. The constructor
// builds the pages, loads the stored options into the controls and then hides or disables what the
// sheet and the chosen style do not offer. While the dialog is open the choices live in the
// controls, and applyStyleRules adjusts them as the style or class choice changes. OK copies the
// controls into the options and saves them if the settings are writable. The common feedback text
// has its own file.
enum Page { kOptionsPage, kMeanScoresPage, kFeedbackPage, kSubtestsPage };

// The position of a caption is its row in lstStyle, and the row number is used directly as the
// report style, so the order here must agree with the kBreakdown constants.
constexpr std::array<const char*, kBreakdownStyleCount> kStyleCaptions{
    "Bar Charts Reports (showing scores against mean score)",
    "Tabular Report (showing candidate's responses)",
    "Narrative Report (giving feedback to each question)",
    "Feedback Report (giving feedback to questions answered incorrectly)",
    "Subtest Breakdown Report (showing summary of candidate scores per subtest)"};

// The mean-scores page's boxes by comparison group (group 0 is the
// all-candidates box above the pages).
const std::array<const char*, kComparisonGroups> kGroupCaptions{"", "Same User1", "Same User2", "and Same User1",
    "Same User3", "and Same User1", "and Same User2", "and Same User2 and User1", "Same User4", "and Same User1",
    "and Same User2", "and Same User2 and User1", "and Same User3", "and Same User3 and User1",
    "and Same User3 and User2", "and Same User3, User2 and User1"};

// Same order as edtLabels and as the label arrays in LoadOptions and SaveOptions; moving one entry
// alone would put a text under the wrong caption.
constexpr std::array<const char*, 5> kLabelCaptions{
    "Maximum Score", "Mean Score", "Standard Deviation", "Your Score", "Question"};

// The first "User<n>" of a caption for every field the sheet has becomes
// that field's label.
QString replaceUserLabels(std::string caption, const std::vector<TLookupSpec>& fields)
{
    // The captions name no field beyond User4, hence the limit. With fields labelled Class and
    // Centre, "and Same User2 and User1" becomes "and Same Centre and Class".
    for (std::size_t n = 1; n <= fields.size() && n <= 4; ++n) {
        const std::string tag = "User" + std::to_string(n);
        const auto at = caption.find(tag);
        if (at != std::string::npos)
            caption.replace(at, tag.size(), fields[n - 1].Label);
    }
    return toQString(caption);
}

// A memo shows a stored template's "{NewLine}" tags as line breaks; the
// break after the last line is the memo's own.
QString memoText(const std::string& stored)
{
    // Reverse of storedTemplate: a stored "A{NewLine}B{NewLine}" is shown as the two lines A and
    // B, without an empty third one.
    QString text = toQString(NewLineTagsToBreaks(stored));
    // Only one break is removed, so blank lines the user put at the end on purpose survive a load
    // and save.
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    return text;
}

// Turns a memo back into its stored form by adding the final break that memoText took off: the
// single line A is stored as "A{NewLine}".
std::string storedTemplate(const QPlainTextEdit* memo)
{
    const QString text = memo->toPlainText();
    // An empty memo stays an empty string; without this test it would be stored as one lone line
    // break.
    if (text.isEmpty())
        return {};
    return BreaksToNewLineTags(toStored(text) + "\n");
}

// Creates a multi-line edit in which the Tab key moves on to the next control instead of typing a
// tab character.
QPlainTextEdit* memo(QWidget* parent, const char* name)
{
    auto* edit = named(new QPlainTextEdit(parent), name);
    edit->setTabChangesFocus(true);
    return edit;
}

} // namespace

// The text behind the Substitutions button, one entry per displayed line. Lines starting with a
// tab are the settings that belong inside the {Style} tag above them, and empty strings separate
// the examples.
std::vector<std::string> BreakdownSubstitutionsHelp()
{
    return {"{ExamLevel} - indentation level of the exam", "{ExamName} - name of the exam",
        "{ExamDate} - date of the exam", "{CandidateName} - candidate name", "{CandidateNumber} - candidate number",
        "{Grade} - candidate grade for the exam", "{RawScore} - candidate raw score (no decimal places)",
        "{RawScore1} - candidate raw score (one decimal place)",
        "{MinScore} - minimum score in the exam (no decimal places)",
        "{MinScore1} - minimum score in the exam (one decimal place)",
        "{MaxScore} - maximum score in the exam (no decimal places)",
        "{MaxScore1} - maximum score in the exam (one decimal place)",
        "{WeightedScore} - candidate weighted score (no decimal places)",
        "{WeightedScore1} - candidate weighted score (one decimal place)",
        "{WeightedMax} - maximum weighted score in the exam (no decimal places)",
        "{WeightedMax1} - maximum weighted score in the exam (one decimal place)",
        "{Tab} - tabulation using predefined indents", "{Style .......} - controls the style:",
        "\tX=<horizontal position in inches> - sets the horizontal position of following text",
        "\tY=<vertical position in inches> - sets the vertical position of following text",
        "\tFont=<font name> - sets the font",
        "\tSize=<font size> - sets the font size (reasonable range of font size is between 6 and 72)",
        "\tColor=<font color> - sets the font color, can be textual (i.e. clRed) or hexadecimal BGRA if previxed "
        "with $ or 0x (i.e. 0x02ff8800)",
        "\tBold=<0 or 1> - enables or disabled bold", "\tItalic=<0 or 1> - enables or disabled italic",
        "\tUnderline=<0 or 1> - enables or disabled underline",
        "\tStrikeout=<0 or 1> - enables or disabled strikeout",
        "\tSuperscript=<0 or 1> - enables or disabled superscript",
        "\tSubscript=<0 or 1> - enables or disabled subscript",
        "\tAlign=<0, 1 or 2> - sets font alignment to Baseline (0), Top (1) or Bottom (2)",
        "\tPitch=<0, 1 or 2> - sets the letter pitch to Default (0), Variable (1) or Fixed (2)",
        "\tCharset=<number> - sets the non-unicode character set of the font",
        "\tJustify=<0, 1, 2, 3 or 4> - sets the paragraph justification to Center (0), Left (1), Right (2), Block "
        "(3) or None (4)",
        "\tTabs=<Width1/Justify1/Left1/Margin1;Width2/Justify2;Width3;Width4.....> - sets the tab width, sizes and "
        "justification for the following paragraphs",
        "\tImage=<Image path> - prints image file, requires setting all 4 positioning parameters: Left, Top, Width "
        "and Height (inch unit)",
        "", "Style examples:", "",
        "{Style X=1,Y=2.5,Font=Verdana,Size=12,Bold=1}Text at offset (1, 2.5)",
        "  using bold Verdana size 12 font.{Style Bold=0}This part is not bold anymore.", "",
        "{Style Tabs=4;0.4/1;0.4/0;0.4/2} - first tab is 4 inches wide starting at left margin, followed by 3 tabs "
        "0.4 inch width but aligned to left/center/right respectively"};
}

// The order of the steps matters: all pages are built first, then visibility and captions are set
// from the sheet, then the stored options are loaded, and the style rules come last because they
// depend on the loaded style and class choice.
TfrmPerfOptions::TfrmPerfOptions(const PerfOptionsInput& input, TBreakdownOptions& options,
    MessageService& messages, FilePicker& files, QWidget* parent)
    : TfrmBase("TfrmPerfOptions", parent), m_in(input), m_options(options), m_messages(messages), m_files(files)
{
    setWindowTitle(QStringLiteral("Performance Breakdown Options"));
    auto* layout = new QVBoxLayout(this);

    auto* sort = named(new QGroupBox(QStringLiteral("Sort order"), this), "rgpSortOrder");
    auto* sortLayout = new QGridLayout(sort);
    m_sortGroup = new QButtonGroup(this);
    // The number beside each caption becomes the button's id and is the value kept in Order. The
    // ids are 0, 1 and 3, so they must not be replaced by list positions.
    std::vector<std::pair<std::string, int>> sortItems{{m_in.candNoLabel, 0}};
    if (!m_in.candNameLabel.empty())
        sortItems.emplace_back(m_in.candNameLabel, 1);
    sortItems.emplace_back("in Order on Screen", 3);
    // Half the number of items, rounded up: three items give two columns, with the third button on
    // a second row, while two items give one column with the buttons stacked.
    const int sortColumns = int(sortItems.size() + 1) / 2;
    for (std::size_t i = 0; i < sortItems.size(); ++i) {
        auto* button = new QRadioButton(toQString(sortItems[i].first), sort);
        button->setObjectName(QStringLiteral("rbnSort%1").arg(sortItems[i].second));
        m_sortGroup->addButton(button, sortItems[i].second);
        sortLayout->addWidget(button, int(i) / sortColumns, int(i) % sortColumns);
    }
    layout->addWidget(sort);
    chkAllCands = named(new QCheckBox(QStringLiteral("Show Mean &Score of All Candidates"), this), "chkAllCands");
    chkOrgHeader = named(new QCheckBox(QStringLiteral("Show Organisation Header"), this), "chkOrgHeader");
    layout->addWidget(chkAllCands);
    layout->addWidget(chkOrgHeader);

    pages = named(new QStackedWidget(this), "pgcPages");
    // The pages must be added in the order of the Page enum, because showPage uses the enum value
    // as the index into the stack.
    pages->addWidget(buildOptionsPage());
    pages->addWidget(buildMeanScoresPage());
    pages->addWidget(buildFeedbackPage());
    pages->addWidget(buildSubtestsPage());
    layout->addWidget(pages, 1);

    auto* buttons = new TfraButtons(this);
    buttons->btnOK->setText(QStringLiteral("&OK"));
    buttons->btnCancel->setText(QStringLiteral("&Cancel"));
    buttons->btnHelp->setText(QStringLiteral("Help"));
    buttons->btnOK->setProperty("modalResult", 0);
    // OK goes through accept so that saving happens before the dialog closes; the guard is there
    // because saving touches files and settings.
    connect(buttons->btnOK, &QPushButton::clicked, this, [this] { runGuarded(m_messages, [this] { accept(); }); });
    layout->addWidget(buttons);

    // Showing: what the sheet offers decides what is visible.
    const auto& lookups = m_in.sheet.Info.Lookups;
    // The comparison groups are formed from the sheet's user fields, so without such fields there
    // is nothing to choose on that page.
    btnMeanScores->setVisible(!lookups.empty());
    lblTitle->setEnabled(m_in.fromQuestionBank);
    edtTitle->setEnabled(m_in.fromQuestionBank);
    btnFeedback->setEnabled(m_in.fromQuestionBank);
    // The class field number counts from 1, with zero or less meaning the sheet has none; hence
    // the subtraction when the lookup is fetched and the hidden class panel otherwise.
    const int classField = BreakdownClassField(m_in.sheet);
    if (classField > 0) {
        const TLookupSpec& field = lookups[std::size_t(classField - 1)];
        rbnByClass->setText(toQString("by " + field.Label));
        rbnClass->setText(toQString(field.Label));
        // Only a coded field has a list of values to offer. The list is filled from index 2 on, so
        // the first two texts do not appear; for other field types the user types the class into
        // the editable box.
        if (field.Type == kLookupCoded)
            for (std::size_t i = 2; i < field.ValueTexts.size(); ++i)
                cboClass->addItem(toQString(field.ValueTexts[i]));
    }
    pnlClass->setVisible(classField > 0);
    chkExamQnNos->setVisible(!m_in.sheet.HideCorrectAnswers);
    grpScore->setVisible(!m_in.sheet.HideCorrectAnswers);
    chkShowName->setText(toQString("Show " + m_in.candNameLabel));
    // A group is shown only if the sheet has its highest field, which implies the lower ones too.
    // With two fields, groups 1 to 3 are visible and those involving User3 or User4 are hidden.
    for (int group = 1; group < kComparisonGroups; ++group) {
        QCheckBox* box = chkGroups[std::size_t(group)];
        box->setVisible(ComparisonGroupHighestField(group) <= int(lookups.size()));
        box->setText(replaceUserLabels(kGroupCaptions[std::size_t(group)], lookups));
    }
    // Needs all four pages in place, since it fills controls on each of them.
    LoadOptions();
    btnSubtests->setVisible(m_in.subtestOffered);
    // takeItem gives up ownership of the item, so it has to be deleted here. The style number
    // serves as the row number, which is why the row can be removed only while the list is still
    // in its full order.
    if (!m_in.subtestOffered)
        delete lstStyle->takeItem(kBreakdownSubtest);
    // Passing false applies the rules without the notice about missing feedback text, which is
    // meant for a style the user picks.
    applyStyleRules(false);
    showPage(kOptionsPage);
}

// Builds the page shown first. The signal connections are made at the end, when the controls that
// applyStyleRules touches exist and the style list has been filled.
QWidget* TfrmPerfOptions::buildOptionsPage()
{
    auto* page = new QWidget(this);
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(new QLabel(QStringLiteral("Report Style"), page));
    lstStyle = named(new QListWidget(page), "lstStyle");
    for (const char* caption : kStyleCaptions)
        lstStyle->addItem(QString::fromLatin1(caption));
    KeepItemsWhole(lstStyle);
    layout->addWidget(lstStyle);
    chkShowCorrectAnswers = named(new QCheckBox(QStringLiteral("Show Correct Answers"), page), "chkShowCorrectAnswers");
    layout->addWidget(chkShowCorrectAnswers);

    pnlClass = named(new QGroupBox(page), "pnlClass");
    auto* classLayout = new QGridLayout(pnlClass);
    rbnByCandidate = named(new QRadioButton(QStringLiteral("by Candidate"), pnlClass), "rbnByCandidate");
    rbnByClass = named(new QRadioButton(QStringLiteral("by Class"), pnlClass), "rbnByClass");
    // Radio buttons with the same parent exclude one another by default. The two button groups
    // split the four in this panel into independent pairs, so choosing All does not clear "by
    // Class".
    auto* who = new QButtonGroup(pnlClass);
    who->addButton(rbnByCandidate);
    who->addButton(rbnByClass);
    rbnAll = named(new QRadioButton(QStringLiteral("All"), pnlClass), "rbnAll");
    rbnClass = named(new QRadioButton(QStringLiteral("Class"), pnlClass), "rbnClass");
    auto* which = new QButtonGroup(pnlClass);
    which->addButton(rbnAll);
    which->addButton(rbnClass);
    cboClass = named(new QComboBox(pnlClass), "cboClass");
    // Editable, so that a class can be typed when the list is empty or does not contain it.
    cboClass->setEditable(true);
    classLayout->addWidget(rbnByCandidate, 0, 0);
    classLayout->addWidget(rbnByClass, 1, 0);
    classLayout->addWidget(rbnAll, 0, 1);
    classLayout->addWidget(rbnClass, 1, 1);
    classLayout->addWidget(cboClass, 1, 2);
    layout->addWidget(pnlClass);

    chkExamQnNos = named(new QCheckBox(QStringLiteral("Show Examination Question Numbers"), page), "chkExamQnNos");
    layout->addWidget(chkExamQnNos);
    grpScore = named(new QGroupBox(page), "grpScore");
    auto* scoreLayout = new QHBoxLayout(grpScore);
    const std::array<const char*, 3> scoreCaptions{"Raw Score", "Weighted Score", "Grade"};
    // The index of a button is the CandidateScore value: 0 raw score, 1 weighted score, 2 grade.
    for (std::size_t i = 0; i < rbnScore.size(); ++i) {
        rbnScore[i] = new QRadioButton(QString::fromLatin1(scoreCaptions[i]), grpScore);
        rbnScore[i]->setObjectName(QStringLiteral("rbnScore%1").arg(i));
        scoreLayout->addWidget(rbnScore[i]);
    }
    layout->addWidget(grpScore);

    auto* grid = new QGridLayout;
    btnMeanScores = named(new QPushButton(QStringLiteral("&Mean Scores"), page), "btnMeanScores");
    grid->addWidget(btnMeanScores, 0, 0);
    lblLogo = new QLabel(QStringLiteral("&Logo"), page);
    edtLogo = named(new QLineEdit(page), "edtLogo");
    lblLogo->setBuddy(edtLogo);
    btnBrowse = named(new QPushButton(QStringLiteral("&Browse"), page), "btnBrowse");
    grid->addWidget(lblLogo, 1, 0);
    grid->addWidget(edtLogo, 1, 1);
    grid->addWidget(btnBrowse, 1, 2);
    lblTitle = new QLabel(QStringLiteral("&Title"), page);
    edtTitle = named(new QLineEdit(page), "edtTitle");
    lblTitle->setBuddy(edtTitle);
    grid->addWidget(lblTitle, 2, 0);
    grid->addWidget(edtTitle, 2, 1, 1, 2);
    layout->addLayout(grid);
    // Created without a caption; the constructor adds one from the sheet's candidate name label.
    chkShowName = named(new QCheckBox(page), "chkShowName");
    layout->addWidget(chkShowName);
    auto* more = new QHBoxLayout;
    btnSubtests = named(new QPushButton(QStringLiteral("Subtests Options"), page), "btnSubtests");
    btnFeedback = named(new QPushButton(QStringLiteral("Feedback Text"), page), "btnFeedback");
    more->addWidget(btnSubtests);
    more->addWidget(btnFeedback);
    layout->addLayout(more);

    // A style chosen by the user runs the rules with the feedback check. The class buttons below
    // pass false, since they do not change the style.
    connect(lstStyle, &QListWidget::currentRowChanged, this, [this] { applyStyleRules(true); });
    // One button of each exclusive pair is enough: it toggles whenever its partner is chosen, so
    // connecting both would only run the rules twice.
    connect(rbnByCandidate, &QRadioButton::toggled, this, [this] { applyStyleRules(false); });
    connect(rbnClass, &QRadioButton::toggled, this, [this] { applyStyleRules(false); });
    connect(btnMeanScores, &QPushButton::clicked, this, [this] { showPage(kMeanScoresPage); });
    connect(btnFeedback, &QPushButton::clicked, this, [this] { showPage(kFeedbackPage); });
    connect(btnSubtests, &QPushButton::clicked, this, [this] { showPage(kSubtestsPage); });
    connect(btnBrowse, &QPushButton::clicked, this, [this] {
        runGuarded(m_messages, [this] {
            // The file dialog opens in the folder of the current logo, or in the documents folder
            // when the field is blank. If no file is chosen the field keeps its text.
            const std::string logo = TrimStr(toStored(edtLogo->text()));
            FileDialogRequest request{"Logo", "Pictures (*.bmp;*.png;*.jpg;*.jpeg;*.gif)|*.bmp;*.png;*.jpg;*.jpeg;*.gif",
                logo.empty() ? m_in.documentsFolder : std::filesystem::path(logo).parent_path(), ""};
            if (const auto chosen = m_files.openFile(request))
                edtLogo->setText(toQString(chosen->string()));
        });
    });
    return page;
}

// Builds one check box per comparison group except group 0, which is chkAllCands above the pages.
// Captions and visibility are set later by the constructor, because they depend on the sheet's
// fields.
QWidget* TfrmPerfOptions::buildMeanScoresPage()
{
    auto* page = new QWidget(this);
    auto* layout = new QGridLayout(page);
    layout->addWidget(new QLabel(QStringLiteral("Show Mean Score of Candidates with -"), page), 0, 0, 1, 4);
    // A row per highest field: its single box first, the combinations beside.
    for (int group = 1; group < kComparisonGroups; ++group) {
        auto* box = new QCheckBox(page);
        box->setObjectName(toQString("chk" + ComparisonGroupKey(group)));
        chkGroups[std::size_t(group)] = box;
        const int field = ComparisonGroupHighestField(group);
        // A group number is a set of bits, one per user field, and the highest bit fixes the row.
        // Group 5 is User3 with User1: row 3, column 5 - 4 = 1. Group 8 is User4 alone: row 4,
        // column 8 - 8 = 0.
        const int column = group - (1 << (field - 1));
        layout->addWidget(box, field, column);
    }
    auto* back = named(new QPushButton(QStringLiteral("&< Back"), page), "btnMeanBack");
    // Row 0 holds the heading and rows 1 to 4 the groups of User1 to User4, so the button takes
    // the next free row.
    layout->addWidget(back, 5, 0);
    connect(back, &QPushButton::clicked, this, [this] { showPage(kOptionsPage); });
    return page;
}

// Builds the page for the common feedback text and the five label texts that can be reworded. The
// common text is loaded from and saved to its own file, while the labels belong to the options.
QWidget* TfrmPerfOptions::buildFeedbackPage()
{
    auto* page = new QWidget(this);
    auto* layout = new QGridLayout(page);
    auto* commonLabel = new QLabel(QStringLiteral("Common Te&xt"), page);
    layout->addWidget(commonLabel, 0, 0);
    memCommonText = memo(page, "memCommonText");
    commonLabel->setBuddy(memCommonText);
    layout->addWidget(memCommonText, 1, 0, 1, 2);
    const std::array<const char*, 5> names{
        "edtMaximumScore", "edtMeanScore", "edtStandardDeviation", "edtYourScore", "edtQuestion"};
    // Rows 0 and 1 are taken by the common text, so the five labels fill rows 2 to 6 and Back
    // follows in row 7.
    for (std::size_t i = 0; i < edtLabels.size(); ++i) {
        edtLabels[i] = named(new QLineEdit(page), names[i]);
        layout->addWidget(new QLabel(QString::fromLatin1(kLabelCaptions[i]), page), int(i) + 2, 0);
        layout->addWidget(edtLabels[i], int(i) + 2, 1);
    }
    auto* back = named(new QPushButton(QStringLiteral("&< Back"), page), "btnFeedbackBack");
    layout->addWidget(back, 7, 0);
    connect(back, &QPushButton::clicked, this, [this] { showPage(kOptionsPage); });
    return page;
}

// Builds the page for the subtest report's templates and its grade texts. The three memos hold
// templates with line break tags, whereas the subject line is a single line and is stored as
// typed.
QWidget* TfrmPerfOptions::buildSubtestsPage()
{
    auto* page = new QWidget(this);
    auto* layout = new QGridLayout(page);
    layout->addWidget(new QLabel(QStringLiteral("Header"), page), 0, 0);
    memHeader = memo(page, "memHeader");
    layout->addWidget(memHeader, 0, 1, 1, 2);
    layout->addWidget(new QLabel(QStringLiteral("Grade Text"), page), 1, 0);
    // Starts with no rows; LoadOptions sets the count. Column 0 is the grade and column 1 its
    // text, joined as "grade=text" when saved.
    grdGrades = named(new QTableWidget(0, 2, page), "grdGrades");
    grdGrades->setHorizontalHeaderLabels({QStringLiteral("Grade"), QStringLiteral("Text")});
    grdGrades->horizontalHeader()->setStretchLastSection(true);
    layout->addWidget(grdGrades, 1, 1);
    auto* gridButtons = new QVBoxLayout;
    auto* add = named(new QPushButton(QStringLiteral("Add"), page), "btnAdd");
    btnDelete = named(new QPushButton(QStringLiteral("Delete"), page), "btnDelete");
    gridButtons->addWidget(add);
    gridButtons->addWidget(btnDelete);
    layout->addLayout(gridButtons, 1, 2);
    layout->addWidget(new QLabel(QStringLiteral("Subject Header"), page), 2, 0);
    memSubjectHeader = memo(page, "memSubjectHeader");
    layout->addWidget(memSubjectHeader, 2, 1, 1, 2);
    layout->addWidget(new QLabel(QStringLiteral("Subject Line"), page), 3, 0);
    edtSubjectLine = named(new QLineEdit(page), "edtSubjectLine");
    layout->addWidget(edtSubjectLine, 3, 1, 1, 2);
    layout->addWidget(new QLabel(QStringLiteral("Footer"), page), 4, 0);
    memFooter = memo(page, "memFooter");
    layout->addWidget(memFooter, 4, 1, 1, 2);
    chkIncludeTotals = named(new QCheckBox(QStringLiteral("Include totals"), page), "chkIncludeTotals");
    chkIncludeZero = named(new QCheckBox(QStringLiteral("Include zero"), page), "chkIncludeZero");
    layout->addWidget(chkIncludeTotals, 5, 1);
    layout->addWidget(chkIncludeZero, 5, 2);
    auto* substitutions = named(new QPushButton(QStringLiteral("Substitutions"), page), "btnSubstitutions");
    auto* back = named(new QPushButton(QStringLiteral("&< Back"), page), "btnSubtestsBack");
    layout->addWidget(back, 6, 0);
    layout->addWidget(substitutions, 6, 2);

    // The new row has no cell items until the user edits it, which is why SaveOptions has to cope
    // with missing items.
    connect(add, &QPushButton::clicked, this, [this] {
        grdGrades->insertRow(grdGrades->rowCount());
        btnDelete->setEnabled(grdGrades->rowCount() > 1);
    });
    // Takes away the last row, whichever one is selected, and always leaves at least one to type
    // into. The button is disabled as soon as a single row remains.
    connect(btnDelete, &QPushButton::clicked, this, [this] {
        if (grdGrades->rowCount() > 1)
            grdGrades->removeRow(grdGrades->rowCount() - 1);
        btnDelete->setEnabled(grdGrades->rowCount() > 1);
    });
    connect(back, &QPushButton::clicked, this, [this] { showPage(kOptionsPage); });
    connect(substitutions, &QPushButton::clicked, this, [this] {
        // The viewer is given only a pointer to these lines, so they must stay alive until exec
        // returns.
        const std::vector<std::string> lines = BreakdownSubstitutionsHelp();
        TfrmViewFile viewer(this);
        viewer.setWindowTitle(QStringLiteral("Report substitutions"));
        viewer.Lines = &lines;
        viewer.ShowFileName = false;
        viewer.exec();
    });
    return page;
}

// Expects a Page value, which is also the index in the stack. Changing the page saves nothing; the
// controls keep their contents until OK.
void TfrmPerfOptions::showPage(int page)
{
    pages->setCurrentIndex(page);
}

// Reads the stored options into m_options and copies them to the controls. SaveOptions is its
// counterpart, so a new option needs a line in both.
void TfrmPerfOptions::LoadOptions()
{
    LoadBreakdownOptions(m_in.settings, m_in.sheet, m_options);
    // An order without a button falls back to the candidate number, for example order 1 when the
    // sheet has no candidate name label.
    if (QAbstractButton* sort = m_sortGroup->button(m_options.Order))
        sort->setChecked(true);
    else if (QAbstractButton* first = m_sortGroup->button(0))
        first->setChecked(true);
    chkOrgHeader->setChecked(m_options.ShowOrgHeader);
    chkAllCands->setChecked(m_options.Groups[0]);
    for (int group = 1; group < kComparisonGroups; ++group)
        chkGroups[std::size_t(group)]->setChecked(m_options.Groups[std::size_t(group)]);
    edtLogo->setText(toQString(m_options.Logo));
    edtTitle->setText(toQString(m_options.Title));
    m_style = m_options.ReportStyle;
    {
        // Without the blocker, selecting a stored narrative or feedback style would run the rules
        // with their check and could bring up the notice while the dialog is still being built.
        const QSignalBlocker block(lstStyle);
        // A style number beyond the end of the list is cut down to the last row.
        lstStyle->setCurrentRow(std::min(m_options.ReportStyle, lstStyle->count() - 1));
    }
    // Clamped because the value is used as an array index; a stored 7 would select Grade.
    rbnScore[std::size_t(std::clamp(m_options.CandidateScore, 0, 2))]->setChecked(true);
    (m_options.ClassReport && m_options.ClassField > 0 ? rbnByClass : rbnByCandidate)->setChecked(true);
    (m_options.ClassNo.empty() ? rbnAll : rbnClass)->setChecked(true);
    cboClass->setCurrentText(toQString(m_options.ClassNo));
    chkExamQnNos->setChecked(m_options.ExamQnNos);
    chkShowCorrectAnswers->setChecked(m_options.ShowCorrectAnswers);
    chkShowName->setChecked(m_options.ShowCandidateName);
    const std::array<const std::string*, 5> labels{&m_options.MaximumScoreLabel, &m_options.MeanScoreLabel,
        &m_options.DeviationLabel, &m_options.YourScoreLabel, &m_options.QuestionLabel};
    for (std::size_t i = 0; i < labels.size(); ++i)
        edtLabels[i]->setText(toQString(*labels[i]));
    memHeader->setPlainText(memoText(m_options.SubHeader));
    memFooter->setPlainText(memoText(m_options.SubFooter));
    memSubjectHeader->setPlainText(memoText(m_options.SubSubjectHeader));
    edtSubjectLine->setText(toQString(m_options.SubSubject));
    chkIncludeTotals->setChecked(m_options.SubIncludeTotal);
    chkIncludeZero->setChecked(m_options.SubIncludeZero);
    // At least one row is kept even without stored grades, so there is a line to type into.
    grdGrades->setRowCount(std::max<int>(int(m_options.Grades.size()), 1));
    for (std::size_t row = 0; row < m_options.Grades.size(); ++row) {
        const std::string& line = m_options.Grades[row];
        // Only the first equals sign separates, so "A=Score = good" gives the grade A and the text
        // "Score = good". A line without one is taken as a grade with empty text.
        const std::size_t eq = line.find('=');
        grdGrades->setItem(int(row), 0, new QTableWidgetItem(toQString(line.substr(0, eq))));
        grdGrades->setItem(int(row), 1,
            new QTableWidgetItem(toQString(eq == std::string::npos ? std::string() : line.substr(eq + 1))));
    }
    btnDelete->setEnabled(grdGrades->rowCount() > 1);
    std::error_code error;
    // An empty path means there is no file for the common text; the memo then stays empty, as it
    // does when the file is not found or cannot be loaded.
    if (!m_in.commonTextFile.empty()) {
        if (const auto found = resolveExisting(m_in.commonTextFile)) {
            std::vector<std::string> lines;
            if (LoadStringsFromFile(m_messages, lines, *found)) {
                QStringList text;
                for (const std::string& line : lines)
                    text << toQString(line);
                memCommonText->setPlainText(text.join(QLatin1Char('\n')));
                // Read back from the memo so that CommonText has the same form SaveOptions would
                // give it.
                m_options.CommonText = toStored(memCommonText->toPlainText());
            }
        }
    }
}

// Enables the controls that matter for the selected style and class choice. It runs after loading
// and again on each change of the style or of the class buttons; disabled controls keep their
// values and are still saved.
void TfrmPerfOptions::applyStyleRules(bool checkFeedback)
{
    int style = lstStyle->currentRow();
    // Narrative and feedback reports need texts from a question bank. When the user picks one
    // without them, a notice appears and the selection goes back to the bar chart.
    if (checkFeedback && (style == kBreakdownNarrative || style == kBreakdownFeedback) && !m_in.fromQuestionBank) {
        m_messages.show(MessageType::Information, "This option is not available.\r\nYou do not have any feedback text.",
            {MessageButton::OK}, kNoHelpContext);
        // Keeps the correction from calling this method again through currentRowChanged; the rest
        // of this call already applies the bar chart's rules.
        const QSignalBlocker block(lstStyle);
        lstStyle->setCurrentRow(kBreakdownBarChart);
        style = kBreakdownBarChart;
    }
    m_style = style;
    const bool narrative = style == kBreakdownNarrative;
    chkShowCorrectAnswers->setEnabled(style == kBreakdownTabular);
    lblTitle->setEnabled(narrative && m_in.fromQuestionBank);
    edtTitle->setEnabled(narrative && m_in.fromQuestionBank);
    btnFeedback->setEnabled(style == kBreakdownFeedback && m_in.fromQuestionBank);
    chkExamQnNos->setEnabled(narrative);
    // The kind of score can be chosen only for a narrative report by candidate, not for one by
    // class.
    grpScore->setEnabled(narrative && rbnByCandidate->isChecked());
    pnlClass->setEnabled(narrative);
    rbnAll->setEnabled(rbnByClass->isChecked());
    rbnClass->setEnabled(rbnByClass->isChecked());
    // The class box needs both choices: a report by class, and one particular class in place of
    // All.
    cboClass->setEnabled(rbnByClass->isChecked() && rbnClass->isChecked());
    btnSubtests->setEnabled(style == kBreakdownSubtest);
    chkShowName->setEnabled(style != kBreakdownSubtest);
    chkAllCands->setEnabled(style != kBreakdownSubtest);
    // One check box with two meanings: its state is always kept as group 0, and only the caption
    // tells the user what it stands for in the chosen style.
    chkAllCands->setText(narrative ? QStringLiteral("Show Candidate Score")
                                   : QStringLiteral("Show Mean &Score of All Candidates"));
    // The bar chart draws the comparison groups as well, so they can be
    // chosen for it too.
    btnMeanScores->setEnabled(narrative || style == kBreakdownBarChart);
    // The logo field, its label and the browse button go together, for the narrative style and for
    // the subtest style where that is offered.
    const bool logo = narrative || (style == kBreakdownSubtest && m_in.subtestOffered);
    lblLogo->setEnabled(logo);
    edtLogo->setEnabled(logo);
    btnBrowse->setEnabled(logo);
}

// Copies the controls to m_options and stores them, but only if the settings are writable;
// otherwise m_options keeps the loaded values. The common text is handled separately at the end.
void TfrmPerfOptions::SaveOptions()
{
    if (m_in.writable) {
        TBreakdownOptions& o = m_options;
        // checkedId is -1 when no button is checked; without the lower limit the conversion to an
        // unsigned byte would make that 255.
        o.Order = std::uint8_t(std::max(m_sortGroup->checkedId(), 0));
        o.ShowOrgHeader = chkOrgHeader->isChecked();
        o.Groups[0] = chkAllCands->isChecked();
        for (int group = 1; group < kComparisonGroups; ++group)
            o.Groups[std::size_t(group)] = chkGroups[std::size_t(group)]->isChecked();
        o.Logo = toStored(edtLogo->text());
        o.Title = toStored(edtTitle->text());
        o.ReportStyle = std::max(lstStyle->currentRow(), 0);
        for (std::size_t i = 0; i < rbnScore.size(); ++i)
            if (rbnScore[i]->isChecked())
                o.CandidateScore = int(i);
        o.ClassReport = rbnByClass->isChecked();
        // All is stored as an empty class, which is how LoadOptions recognises it. "Class" with
        // nothing entered gives the same value and so comes back as All.
        o.ClassNo = rbnClass->isChecked() ? toStored(cboClass->currentText()) : std::string();
        o.ExamQnNos = chkExamQnNos->isChecked();
        o.ShowCorrectAnswers = chkShowCorrectAnswers->isChecked();
        o.ShowCandidateName = chkShowName->isChecked();
        const std::array<std::string*, 5> labels{
            &o.MaximumScoreLabel, &o.MeanScoreLabel, &o.DeviationLabel, &o.YourScoreLabel, &o.QuestionLabel};
        for (std::size_t i = 0; i < labels.size(); ++i)
            *labels[i] = toStored(edtLabels[i]->text());
        o.SubHeader = storedTemplate(memHeader);
        o.SubFooter = storedTemplate(memFooter);
        o.SubSubjectHeader = storedTemplate(memSubjectHeader);
        o.SubSubject = toStored(edtSubjectLine->text());
        o.SubIncludeTotal = chkIncludeTotals->isChecked();
        o.SubIncludeZero = chkIncludeZero->isChecked();
        o.Grades.clear();
        // The grades are rebuilt from the grid in row order. Rows whose grade is blank are
        // dropped, including their text, so added but unused rows leave no trace.
        for (int row = 0; row < grdGrades->rowCount(); ++row) {
            const auto cell = [&](int column) {
                const QTableWidgetItem* item = grdGrades->item(row, column);
                // A cell that was never filled has no item and counts as empty text.
                return item ? toStored(item->text()) : std::string();
            };
            const std::string grade = TrimStr(cell(0));
            if (!grade.empty())
                o.Grades.push_back(grade + "=" + cell(1));
        }
        SaveBreakdownOptions(m_in.settings, o);
    }
    // The common text is kept beside the settings, whatever they allow.
    const std::string common = toStored(memCommonText->toPlainText());
    // Blank text is not written, so the existing file and CommonText stay as they were. An empty
    // path means there is no file to write.
    if (!TrimStr(common).empty() && !m_in.commonTextFile.empty()) {
        m_options.CommonText = common;
        SaveStringsToFile(m_messages, splitLines(common), m_in.commonTextFile);
    }
}

// Saving comes first: if it throws, the base accept is not reached and the dialog is not closed as
// accepted.
void TfrmPerfOptions::accept()
{
    SaveOptions();
    TfrmBase::accept();
}

// Returns true only after OK. The options are already loaded while the dialog is constructed, so
// they can differ from what the caller passed in even after Cancel.
bool ShowPerformanceBreakdownOptions(const PerfOptionsInput& input, TBreakdownOptions& options,
    MessageService& messages, FilePicker& files, QWidget* parent)
{
    TfrmPerfOptions dialog(input, options, messages, files, parent);
    return dialog.exec() == QDialog::Accepted;
}

// Gathers the dialog's input from the report run. The initialisers are positional and must follow
// the member order of PerfOptionsInput. Holding Shift while the dialog is opened offers the
// subtest style even if the sheet does not show that report. The common text file is named after
// the response file, so "Maths" gives "Maths.txt"; without a name the path is empty and the text
// is neither loaded nor saved.
bool ShowBreakdownOptionsForRun(ini::CustomIniFile& settings, bool writable, const ReportRunContext& context,
    MessageService& messages, FilePicker& files, QWidget* parent)
{
    PerfOptionsInput input{settings, writable, context.sheet, context.settings.CandNoLabel,
        context.settings.CandNameLabel, context.root.FromItemVault,
        context.sheet.ShowSubTestsReport || (QGuiApplication::queryKeyboardModifiers() & Qt::ShiftModifier),
        context.responseFileName.empty() ? std::filesystem::path()
                                         : GetCommonAppDataFolder(true) / (context.responseFileName + ".txt"),
        GetMyDocumentsFolder(false)};
    // These options end with the call, so the choices reach the report through the settings and
    // the common text file, not through this object.
    TBreakdownOptions options;
    return ShowPerformanceBreakdownOptions(input, options, messages, files, parent);
}

} // namespace km

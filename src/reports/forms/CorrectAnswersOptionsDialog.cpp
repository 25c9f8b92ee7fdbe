// The Correct Answers Report options dialog.
#include "reports/forms/CorrectAnswersOptionsDialog.h"

#include "foundation/forms/CommandGuard.h"
#include "model/exam/ExamInfo.h"
#include "model/sheet/SheetDef.h"
#include "reports/ReportRunContext.h"

#include "foundation/forms/FormParts.h"
#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace km {

namespace {

constexpr int kWidth = 425;
constexpr int kHeight = 332;

} // namespace

// Creates every control first and calls LoadOptions last, because that method writes to the check
// boxes and to the two labels kept as members. The settings and the message service are held by
// reference, so both must outlive the dialog.
TfrmCorrectOptions::TfrmCorrectOptions(ini::CustomIniFile& settings, bool versionsAllowed, bool hasFeedback,
    MessageService& messages, QWidget* parent)
    : TfrmBase("TfrmCorrectOptions", parent)
    , m_settings(settings)
    , m_messages(messages)
    , m_versionsAllowed(versionsAllowed)
    , m_hasFeedback(hasFeedback)
{
    setObjectName(QStringLiteral("frmCorrectOptions"));
    setWindowTitle(QStringLiteral("Correct Answers Report Options"));
    resize(kWidth, kHeight);

    auto* grid = new QGridLayout;
    int row = 0;
    // Adds one grid row, the check box on the left and its wrapped explanation on the right, and
    // returns the box. `row` is captured by reference, so the rows appear in the order of the
    // calls below. `label` may be null; it is passed only where LoadOptions must later grey the
    // explanation together with its box.
    const auto option = [&](const char* name, const char* caption, const char* explanation, QLabel** label) {
        auto* box = named(new QCheckBox(QString::fromLatin1(caption), this), name);
        auto* text = new QLabel(QString::fromLatin1(explanation), this);
        text->setWordWrap(true);
        grid->addWidget(box, row, 0, Qt::AlignTop);
        grid->addWidget(text, row, 1);
        ++row;
        if (label)
            *label = text;
        return box;
    };
    showGridCheckBox =
        option("showGridCheckBox", "Show &Answer Grid", "Print all scores for each response and question.", nullptr);
    showHighestCheckBox = option("showHighestCheckBox", "Show &Highest Score",
        "Show the highest scoring response for each question.  If more than one response shares the highest "
        "score value all such responses will be shown.",
        nullptr);
    showSubTestsCheckBox = option("showSubTestsCheckBox", "Show Sub-&Tests", "Show the sub-test definition.", nullptr);
    showScoringCheckBox =
        option("showScoringCheckBox", "Show &Scoring Method", "Show the scoring method applied.", nullptr);
    showGradesCheckBox =
        option("showGradesCheckBox", "Show &Grade Schemes", "Show the Grade Scheme definitions.", nullptr);
    showVersionsCheckBox = option("showVersionsCheckBox", "Show &Version Information",
        "Show the numbers of the questions in each version of the "
        "question paper.",
        &versionsLabel);
    showFeedbackCheckBox =
        option("showFeedbackCheckBox", "Show Question &Feedback", "Show the question feedback text.", &feedbackLabel);

    bOK = named(new QPushButton(QStringLiteral("&OK"), this), "bOK");
    bOK->setDefault(true);
    bCancel = named(new QPushButton(QStringLiteral("&Cancel"), this), "bCancel");
    bHelp = named(new QPushButton(QStringLiteral("Help"), this), "bHelp");
    // accept() stands inside the guarded call, after bOKClick(). If storing throws, accept() is
    // skipped and the dialog stays open with the choices still on screen.
    connect(bOK, &QPushButton::clicked, this, [this] {
        runGuarded(m_messages, [this] {
            bOKClick();
            accept();
        });
    });
    connect(bCancel, &QPushButton::clicked, this, &TfrmCorrectOptions::reject);
    connect(bHelp, &QPushButton::clicked, this, [this] { ShowFormHelp(*this); });
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(bOK);
    buttons->addWidget(bCancel);
    buttons->addWidget(bHelp);

    auto* column = new QVBoxLayout(this);
    column->addLayout(grid);
    column->addStretch();
    column->addLayout(buttons);
    installHelpKey(this);
    LoadOptions();
}

// Works in two steps: the stored values go into Options, then Options goes into the boxes.
// Versions and feedback also depend on the two flags given to the constructor.
void TfrmCorrectOptions::LoadOptions()
{
    Options.LoadOptions(m_settings);
    showGridCheckBox->setChecked(Options.ShowGrid);
    showHighestCheckBox->setChecked(Options.ShowHighest);
    showSubTestsCheckBox->setChecked(Options.ShowSubTests);
    showScoringCheckBox->setChecked(Options.ShowScoring);
    showGradesCheckBox->setChecked(Options.ShowGrades);
    // Without versions on the sheet both the box and its explanation are greyed, and the box is
    // shown unchecked even if the stored option is on: m_versionsAllowed false and ShowVersions
    // true give false. Feedback follows the same rule with m_hasFeedback.
    showVersionsCheckBox->setEnabled(m_versionsAllowed);
    versionsLabel->setEnabled(m_versionsAllowed);
    showVersionsCheckBox->setChecked(m_versionsAllowed && Options.ShowVersions);
    showFeedbackCheckBox->setEnabled(m_hasFeedback);
    feedbackLabel->setEnabled(m_hasFeedback);
    showFeedbackCheckBox->setChecked(m_hasFeedback && Options.ShowFeedback);
}

// Reads the state of the boxes, greyed ones included, so what is stored is what the dialog showed.
void TfrmCorrectOptions::bOKClick()
{
    Options.ShowGrid = showGridCheckBox->isChecked();
    Options.ShowHighest = showHighestCheckBox->isChecked();
    Options.ShowSubTests = showSubTestsCheckBox->isChecked();
    Options.ShowScoring = showScoringCheckBox->isChecked();
    Options.ShowGrades = showGradesCheckBox->isChecked();
    Options.ShowVersions = showVersionsCheckBox->isChecked();
    Options.ShowFeedback = showFeedbackCheckBox->isChecked();
    // Comes after all seven fields are copied, since it stores Options as a whole. An exception
    // from here leaves through the guarded OK handler.
    Options.SaveOptions(m_settings);
}

void ShowCorrectAnswersOptions(
    ini::CustomIniFile& settings, const ReportRunContext& context, MessageService& messages, QWidget* parent)
{
    // FromItemVault of the master exam decides whether the feedback choice is available. The
    // result of exec() is not needed, because OK has already stored the options before the dialog
    // closes and Cancel stores nothing.
    TfrmCorrectOptions dialog(settings, context.sheet.Versions, context.root.FromItemVault, messages, parent);
    dialog.exec();
}

} // namespace km

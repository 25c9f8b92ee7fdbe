/*
 * Lets the user pick a table of candidates, previews its rows and imports them. Setup first runs
 * the text import wizard if Text File is chosen, then asks for the table and its fields, and
 * passes the answer to UseSource. That method stores the source and the field names, fills the
 * preview and enables OK. OK hands the stored choice to the import and closes the dialog. Because
 * OK is disabled until a source has been read, bOKClick does not test for a missing one.
 */
#include "workspace/forms/import/CandidateImportDialog.h"

#include "foundation/files/TvPaths.h"
#include "foundation/controls/Tools.h"
#include "foundation/forms/CommandGuard.h"
#include "foundation/forms/QtServices.h"
#include "model/settings/KMGlob.h"
#include "workspace/import/CandidateImport.h"
#include "workspace/forms/import/ImportWizardDialog.h"
#include "workspace/forms/import/CandidateImportSetupDialog.h"
#include "workspace/forms/import/TextRowsModel.h"

#include <QApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QVBoxLayout>

namespace km {

// The context is moved into m_context, so the body and the button handlers use the member; the
// parameter is empty of its contents by then.
TfrmImportCands::TfrmImportCands(CandidateImportContext context, QWidget* parent)
    : TfrmBase("TfrmImportCands", parent), m_context(std::move(context))
{
    setObjectName(QStringLiteral("frmImportCands"));
    setWindowTitle(QStringLiteral("Import Candidates"));
    resize(560, 420);
    rbAscii = new QRadioButton(QStringLiteral("&Text File"), this);
    rbAscii->setObjectName(QStringLiteral("rbAscii"));
    // The two radio buttons share this dialog as parent, which makes them exclusive: checking
    // Database unchecks this one.
    rbAscii->setChecked(true);
    rbDatabase = new QRadioButton(QStringLiteral("&Database"), this);
    rbDatabase->setObjectName(QStringLiteral("rbDatabase"));
    bSetup = new QPushButton(QStringLiteral("&Setup"), this);
    bSetup->setObjectName(QStringLiteral("bSetup"));
    txFileName = new QLineEdit(this);
    txFileName->setObjectName(QStringLiteral("txFileName"));
    txFileName->setReadOnly(true);
    m_rows = new TextRowsModel(this);
    dbgImport = new QTableView(this);
    dbgImport->setObjectName(QStringLiteral("dbgImport"));
    dbgImport->setModel(m_rows);
    dbgImport->setSelectionBehavior(QAbstractItemView::SelectRows);
    dbgImport->setEditTriggers(QAbstractItemView::NoEditTriggers);
    dbgImport->verticalHeader()->hide();
    dbgImport->horizontalHeader()->hide();
    bOK = new QPushButton(QStringLiteral("&OK"), this);
    bOK->setObjectName(QStringLiteral("bOK"));
    bOK->setEnabled(false);
    bOK->setDefault(true);
    bCancel = new QPushButton(QStringLiteral("&Cancel"), this);
    bCancel->setObjectName(QStringLiteral("bCancel"));
    bHelp = new QPushButton(QStringLiteral("Help"), this);
    bHelp->setObjectName(QStringLiteral("bHelp"));
    connect(bSetup, &QPushButton::clicked, this, [this] { runGuarded(m_context.messages, [this] { bSetupClick(); }); });
    connect(bOK, &QPushButton::clicked, this, [this] { runGuarded(m_context.messages, [this] { bOKClick(); }); });
    connect(bCancel, &QPushButton::clicked, this, [this] { reject(); });
    connect(bHelp, &QPushButton::clicked, this, [this] { ShowFormHelp(*this); });

    auto* source = new QHBoxLayout;
    source->addWidget(rbAscii);
    source->addWidget(rbDatabase);
    source->addWidget(bSetup);
    auto* file = new QHBoxLayout;
    auto* fileLabel = new QLabel(QStringLiteral("&File Name"), this);
    fileLabel->setBuddy(txFileName);
    file->addWidget(fileLabel);
    file->addWidget(txFileName);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    for (auto* b : {bOK, bCancel, bHelp})
        buttons->addWidget(b);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(source);
    layout->addLayout(file);
    layout->addWidget(dbgImport, 1);
    layout->addLayout(buttons);
}

TfrmImportCands::~TfrmImportCands() = default;

// Runs up to two dialogs in a row. A text file first goes through the wizard, which produces a
// table; from there both kinds of source take the same path through the field setup.
void TfrmImportCands::bSetupClick()
{
    const auto& settings = m_context.settings;
    std::filesystem::path wizardFolder;
    std::string wizardTable;
    bool wizardDone = false;
    if (rbAscii->isChecked()) {
        TfrmImportWizard wizard(m_context.messages, m_context.files, m_context.progress, this);
        auto& model = wizard.model();
        model.SourceFolder = settings.ImportFolder;
        // With no import folder in the settings the wizard starts in the documents folder, which
        // is created if needed. The error code overload keeps a failure from throwing, so the
        // wizard still opens.
        if (TrimStr(settings.ImportFolder.string()).empty()) {
            model.SourceFolder = GetMyDocumentsFolder(true);
            std::error_code ignored;
            std::filesystem::create_directories(model.SourceFolder, ignored);
        }
        model.ResultDatabase = settings.ImportFolder;
        model.ResultTableName = "IMPORTED.DBF";
        // A blank extension is not passed on, which leaves the wizard's own file type in place.
        if (!TrimStr(settings.UserExtension).empty())
            model.UserFileType = settings.UserExtension;
        model.AllColumnsText = true;
        wizardDone = wizard.Execute();
        // Copied out because the wizard and its model are destroyed at the end of this block,
        // while the names are needed below.
        wizardFolder = model.ResultDatabase;
        wizardTable = model.ResultTableName;
    }
    // Stops when the text wizard was cancelled. For Database the wizard did not run, so wizardDone
    // is false there too and must not end the setup.
    if (!wizardDone && !rbDatabase->isChecked())
        return;
    TfrmImportSetupDB setup(settings, m_context.folders, this);
    // Row i stands for MappingLines[i]. The fields chosen for these rows come back as one list,
    // which bOKClick passes to the import together with the lines.
    for (std::size_t i = 0; i < MappingLines.size(); ++i)
        setup.AddMappingRow(static_cast<int>(i), MappingLines[i]);
    if (wizardDone)
        setup.FixSource(wizardFolder, wizardTable);
    // Nothing has been stored yet, so cancelling keeps an earlier source, its fields and its
    // preview.
    if (setup.exec() != mrOk)
        return;
    UseSource(setup.ChosenPath, setup.ChosenTable, setup.ChosenNumberField, setup.ChosenNameField,
              setup.ChosenMappingFields);
}

// Makes a table the source of the import and shows its rows. The strings are taken by value and
// moved into the members, so from then on the members have to be read, not the parameters.
void TfrmImportCands::UseSource(const std::filesystem::path& folder, const std::string& table, std::string numberField,
                                std::string nameField, std::vector<std::string> mappingFields)
{
    m_source = folder / table;
    txFileName->setText(toQString((folder / table).string()));
    NumberField = std::move(numberField);
    NameField = std::move(nameField);
    MappingFields = std::move(mappingFields);

    std::vector<std::string> shown{NumberField};
    for (const auto& field : std::vector<std::string>{NameField})
        if (!field.empty() && field != kNotImported)
            shown.push_back(field);
    // Adds the mapped fields to the preview without repeating a column. Number NO, name NAME and
    // mappings CLASS, NAME, CLASS give the columns NO, NAME, CLASS. This affects the preview
    // alone; MappingFields keeps its full list for the import.
    for (const auto& field : MappingFields)
        if (!field.empty() && field != kNotImported
            && std::find(shown.begin(), shown.end(), field) == shown.end())
            shown.push_back(field);
    auto rows = ReadImportSourceRows(m_source, shown);
    std::vector<std::string> numbers;
    // Row captions count from 1, so three rows get "1", "2" and "3". They are made before setRows
    // because the rows are moved away there.
    for (std::size_t row = 1; row <= rows.size(); ++row)
        numbers.push_back(std::to_string(row));
    m_rows->setRows(std::move(numbers), std::move(rows), shown);
    bOK->setEnabled(true);
}

// Fixes the source for a caller that supplies it through UseSource. OK, Cancel and Help are left
// as they are.
void TfrmImportCands::LockSource()
{
    for (QWidget* control : std::initializer_list<QWidget*>{rbAscii, rbDatabase, bSetup, txFileName})
        control->setEnabled(false);
}

void TfrmImportCands::bOKClick()
{
    // The values go in by position, and the number and name fields are both strings: swapping them
    // would compile and import the wrong columns.
    CandidateImportChoice choice{NumberField, NameField, MappingLines, MappingFields, ResponsesMode, m_context.help};
    CandidateImportResult result;
    result = ImportCandidatesFromTable(m_source, m_context.target(), choice, m_context.sheet, m_context.settings,
                                       m_context.examNumber, m_context.messages, m_context.progress);
    // Kept in the dialog so that the caller can read it after the dialog has closed.
    KeyRowValue = result.keyRowValue;
    if (result.completed && m_context.completed)
        m_context.completed();
    // The dialog also closes with an accepted result when the import did not complete; the
    // completed callback, which is optional, is what tells the two apart. An exception from the
    // import skips this line.
    accept();
}

} // namespace km

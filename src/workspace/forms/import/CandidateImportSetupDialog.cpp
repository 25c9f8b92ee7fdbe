/*
 * Lets the user pick a folder, a table in it and the table's fields that supply the candidate
 * number, the name and the mapped columns. The choices run downwards: the path fills the table
 * list, the table fills the field lists, and the number and name lists decide whether OK is
 * enabled. Qt signals drive each step, and they are blocked while a list is being refilled so that
 * the next step does not start on half-filled data. Mapping rows and a fixed source are set up
 * from outside before the dialog is run, and the Chosen members are written by OK alone.
 */
#include "workspace/forms/import/CandidateImportSetupDialog.h"

#include "foundation/services/FolderPicker.h"
#include "foundation/forms/QtServices.h"
#include "model/settings/KMGlob.h"
#include "workspace/import/CandidateImport.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace km {

TfrmImportSetupDB::TfrmImportSetupDB(const TSystemRec& settings, FolderPicker& folders, QWidget* parent)
    : TfrmBase("TfrmImportSetupDB", parent), m_folders(folders)
{
    setObjectName(QStringLiteral("frmImportSetupDB"));
    setWindowTitle(QStringLiteral("Database Import Setup"));
    const auto list = [this](const char* name) {
        auto* box = new QComboBox(this);
        box->setObjectName(QString::fromLatin1(name));
        return box;
    };
    cboPathOrAlias = list("cboPathOrAlias");
    cboPathOrAlias->setEditable(true);
    bBrowse = new QPushButton(QStringLiteral("&Browse..."), this);
    bBrowse->setObjectName(QStringLiteral("bBrowse"));
    cboTables = list("cboTables");
    cboCandNoField = list("cboCandNoField");
    cboCandNameField = list("cboCandNameField");
    // The captions from the settings also serve as search keys: tableChosen preselects the field
    // whose name equals the label's text.
    lblCandNo = new QLabel(toQString(settings.CandNoLabel), this);
    lblCandNo->setObjectName(QStringLiteral("lblCandNo"));
    lblCandName = new QLabel(toQString(settings.CandNameLabel), this);
    lblCandName->setObjectName(QStringLiteral("lblCandName"));
    // The field lists have nothing to offer until a table is chosen; tableChosen enables them.
    cboCandNoField->setEnabled(false);
    cboCandNameField->setEnabled(false);

    bOK = new QPushButton(QStringLiteral("&OK"), this);
    bOK->setObjectName(QStringLiteral("bOK"));
    bOK->setDefault(true);
    bCancel = new QPushButton(QStringLiteral("&Cancel"), this);
    bCancel->setObjectName(QStringLiteral("bCancel"));
    bHelp = new QPushButton(QStringLiteral("Help"), this);
    bHelp->setObjectName(QStringLiteral("bHelp"));
    connect(bOK, &QPushButton::clicked, this, [this] { bOKClick(); });
    connect(bCancel, &QPushButton::clicked, this, [this] { reject(); });
    connect(bHelp, &QPushButton::clicked, this, [this] { ShowFormHelp(*this); });

    // Kept as a member because AddMappingRow puts further rows into the same grid after
    // construction.
    m_rows = new QGridLayout;
    auto* pathLabel = new QLabel(QStringLiteral("&Path"), this);
    pathLabel->setBuddy(cboPathOrAlias);
    auto* tableLabel = new QLabel(QStringLiteral("&Table"), this);
    tableLabel->setBuddy(cboTables);
    m_rows->addWidget(pathLabel, 0, 0);
    m_rows->addWidget(cboPathOrAlias, 0, 1);
    m_rows->addWidget(bBrowse, 0, 2);
    m_rows->addWidget(tableLabel, 1, 0);
    m_rows->addWidget(cboTables, 1, 1);
    m_rows->addWidget(lblCandNo, 2, 0);
    m_rows->addWidget(cboCandNoField, 2, 1);
    m_rows->addWidget(lblCandName, 3, 0);
    m_rows->addWidget(cboCandNameField, 3, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    for (auto* b : {bOK, bCancel, bHelp})
        buttons->addWidget(b);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(m_rows);
    layout->addLayout(buttons);

    // textEdited fires for typing only, so the setEditText calls in this class do not clear the
    // lists through pathTyped. The new path is read when editing ends, not at each key.
    connect(cboPathOrAlias->lineEdit(), &QLineEdit::textEdited, this, [this] { pathTyped(); });
    connect(cboPathOrAlias->lineEdit(), &QLineEdit::editingFinished, this, [this] { pathLeft(); });
    connect(bBrowse, &QPushButton::clicked, this, [this] {
        if (const auto folder =
                m_folders.selectDirectory("Databse File Folder", toStored(cboPathOrAlias->currentText()))) {
            cboPathOrAlias->setEditText(toQString(folder->string()));
            // Setting the text from code does not emit editingFinished, so the table list has to
            // be refreshed by hand.
            pathLeft();
        }
    });
    connect(cboTables, &QComboBox::currentIndexChanged, this, [this] { tableChosen(); });
    connect(cboCandNoField, &QComboBox::currentIndexChanged, this, [this] { updateOK(); });
    connect(cboCandNameField, &QComboBox::currentIndexChanged, this, [this] { updateOK(); });

    cboPathOrAlias->setEditText(toQString(settings.ImportFolder.string()));
    GetTables();
}

// The order matters: number first, name second, then the mapping lists in the order they were
// added. tableChosen pairs this vector with the labels by index and treats index 0 as the number.
std::vector<QComboBox*> TfrmImportSetupDB::fieldLists() const
{
    std::vector<QComboBox*> lists{cboCandNoField, cboCandNameField};
    lists.insert(lists.end(), m_mappingLists.begin(), m_mappingLists.end());
    return lists;
}

void TfrmImportSetupDB::AddMappingRow(int index, const std::string& mappingLine)
{
    auto* label = new QLabel(toQString(MappingLabel(mappingLine)), this);
    label->setObjectName(QStringLiteral("lblMapping%1").arg(index));
    auto* box = new QComboBox(this);
    box->setObjectName(QStringLiteral("cboMapping%1").arg(index));
    box->setEnabled(false);
    // Rows 0 to 3 hold path, table, number and name, so index 0 lands in row 4 and index 2 in row
    // 6.
    const int row = 4 + index;
    m_rows->addWidget(label, row, 0);
    m_rows->addWidget(box, row, 1);
    m_mappingLabels.push_back(label);
    m_mappingLists.push_back(box);
    MappingRowsAdded = true;
    // A row added after a table was chosen needs its fields at once. The refill covers the other
    // lists too and puts them back to the field that matches their label.
    if (cboTables->currentIndex() >= 0)
        tableChosen();
}

void TfrmImportSetupDB::GetTables()
{
    // Adding the first item to an empty combo box makes it current, which would run tableChosen
    // before the list is complete.
    const QSignalBlocker block(cboTables);
    cboTables->clear();
    for (const auto& table : TablesOfFolder(toStored(cboPathOrAlias->currentText())))
        cboTables->addItem(toQString(table));
    // No table is selected after a refill, so a later setCurrentIndex with a valid index counts as
    // a change and runs tableChosen. OK is disabled by hand because the blocked signals cannot
    // reach updateOK.
    cboTables->setCurrentIndex(-1);
    bOK->setEnabled(false);
}

void TfrmImportSetupDB::FixSource(const std::filesystem::path& folder, const std::string& table)
{
    cboPathOrAlias->setEditText(toQString(folder.string()));
    GetTables();
    // The search ignores case. A hit runs tableChosen and fills the field lists; a miss gives -1,
    // which is already the current index, so nothing follows.
    cboTables->setCurrentIndex(cboTables->findText(toQString(table), Qt::MatchFixedString));
    for (QWidget* control : std::initializer_list<QWidget*>{cboPathOrAlias, cboTables, bBrowse})
        control->setEnabled(false);
}

void TfrmImportSetupDB::pathTyped()
{
    bOK->setEnabled(false);
    const QSignalBlocker block(cboTables);
    cboTables->clear();
    for (auto* box : {cboCandNoField, cboCandNameField}) {
        box->clear();
        box->setEnabled(false);
    }
}

void TfrmImportSetupDB::pathLeft()
{
    GetTables();
    if (cboTables->count() > 0) {
        // Moves the index from -1 to 0, and that change loads the fields of the first table.
        cboTables->setCurrentIndex(0);
        cboTables->setFocus();
    }
}

void TfrmImportSetupDB::tableChosen()
{
    const bool chosen = cboTables->currentIndex() >= 0;
    std::vector<std::string> names;
    if (chosen)
        names = FieldsOfTable(std::filesystem::path(toStored(cboPathOrAlias->currentText()))
                              / toStored(cboTables->currentText()));
    std::vector<QLabel*> labels{lblCandNo, lblCandName};
    labels.insert(labels.end(), m_mappingLabels.begin(), m_mappingLabels.end());
    const auto lists = fieldLists();
    for (std::size_t tag = 0; tag < lists.size(); ++tag) {
        auto* box = lists[tag];
        // Without the block each clear and insert would call updateOK; one call after the loop is
        // enough.
        const QSignalBlocker block(box);
        box->clear();
        for (const auto& name : names)
            box->addItem(toQString(name));
        // The candidate number has tag 0 and is not offered this entry, while the name and the
        // mapped columns may be left out of the import.
        if (tag >= 1)
            box->addItem(toQString(std::string(kNotImported)));
        box->setEnabled(chosen);
        // A caption "Name" preselects a field NAME, as case is ignored. Without a match the index
        // is -1 and the user has to choose.
        box->setCurrentIndex(box->findText(labels[tag]->text(), Qt::MatchFixedString));
    }
    updateOK();
}

// Comparing positions is enough because both lists hold the same fields in the same order. With
// three fields these are 0 to 2, and the extra entry of the name list sits at 3, so it cannot
// collide with a number field. The mapping lists are not checked.
void TfrmImportSetupDB::updateOK()
{
    const int number = cboCandNoField->currentIndex();
    const int name = cboCandNameField->currentIndex();
    bOK->setEnabled(number >= 0 && name >= 0 && number != name);
}

void TfrmImportSetupDB::bOKClick()
{
    ChosenPath = toStored(cboPathOrAlias->currentText());
    ChosenTable = toStored(cboTables->currentText());
    ChosenNumberField = toStored(cboCandNoField->currentText());
    ChosenNameField = toStored(cboCandNameField->currentText());
    // Emptied first so that a second OK does not append to the earlier result. The entries follow
    // the order of the AddMappingRow calls; a list without a selection gives an empty string, and
    // the not-imported entry is passed on as its text.
    ChosenMappingFields.clear();
    for (auto* box : m_mappingLists)
        ChosenMappingFields.push_back(toStored(box->currentText()));
    accept();
}

} // namespace km

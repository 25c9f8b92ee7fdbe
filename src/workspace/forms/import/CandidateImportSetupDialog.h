// "Database Import Setup": the source table of a candidate import, and
// which of its fields gives the candidate number, the name and each
// further column of the response table.
#pragma once

#include "foundation/forms/BaseForm.h"

#include <filesystem>
#include <string>
#include <vector>

class QComboBox;
class QGridLayout;
class QLabel;
class QPushButton;

namespace km {

class FolderPicker;
struct TSystemRec;

class TfrmImportSetupDB : public TfrmBase {
    Q_OBJECT
public:
    TfrmImportSetupDB(const TSystemRec& settings, FolderPicker& folders, QWidget* parent = nullptr);

    // One row (label and field list) for a mapping line "COLUMN\Label".
    void AddMappingRow(int index, const std::string& mappingLine);
    bool MappingRowsAdded = false;
    // Lists the tables of the path; OK waits for a table.
    void GetTables();
    // Fixes the source to a table the wizard wrote: path, table and Browse
    // can no longer be changed.
    void FixSource(const std::filesystem::path& folder, const std::string& table);

    // Filled by OK.
    std::filesystem::path ChosenPath;
    std::string ChosenTable;
    std::string ChosenNumberField;
    std::string ChosenNameField;
    std::vector<std::string> ChosenMappingFields;

    QComboBox* cboPathOrAlias;
    QPushButton* bBrowse;
    QComboBox* cboTables;
    QLabel* lblCandNo;
    QComboBox* cboCandNoField;
    QLabel* lblCandName;
    QComboBox* cboCandNameField;
    QPushButton* bOK;
    QPushButton* bCancel;
    QPushButton* bHelp;

private:
    void pathTyped();
    void pathLeft();
    void tableChosen();
    void updateOK();
    void bOKClick();
    std::vector<QComboBox*> fieldLists() const;

    FolderPicker& m_folders;
    QGridLayout* m_rows;
    std::vector<QLabel*> m_mappingLabels;
    std::vector<QComboBox*> m_mappingLists;
};

} // namespace km

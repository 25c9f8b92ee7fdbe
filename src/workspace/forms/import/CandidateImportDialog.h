// "Import Candidates": the source of a candidate import (a text file
// through the import wizard, or a table) shown row by row, and OK that
// writes its candidates into the response file.
#pragma once

#include "foundation/services/MessageService.h"
#include "foundation/forms/BaseForm.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

class QLineEdit;
class QPushButton;
class QRadioButton;
class QTableView;

namespace km {

class FilePicker;
class FolderPicker;
class MessageService;
class Progress;
class TextRowsModel;
struct TSheetDef;
struct TSystemRec;
namespace dbase {
class Table;
}

// What the dialog works with: the response file's sheet, settings,
// candidate table and exam number, and the services.
struct CandidateImportContext {
    const TSheetDef& sheet;
    const TSystemRec& settings;
    std::function<dbase::Table&()> target;
    std::int32_t examNumber = 0;
    MessageService& messages;
    Progress& progress;
    FilePicker& files;
    FolderPicker& folders;
    // The response window's help context, for the import's boxes.
    HelpContext help = 0;
    // Every kept row was settled: the file's candidate range is to be locked.
    std::function<void()> completed;
};

class TfrmImportCands : public TfrmBase {
    Q_OBJECT
public:
    explicit TfrmImportCands(CandidateImportContext context, QWidget* parent = nullptr);
    ~TfrmImportCands() override;

    std::string NameField;
    std::string NumberField;
    bool ResponsesMode = false;
    std::string KeyRowValue;
    std::vector<std::string> MappingLines;
    std::vector<std::string> MappingFields;

    // Shows the table as the import's source, with only the number, name
    // and mapped fields; OK becomes possible.
    void UseSource(const std::filesystem::path& folder, const std::string& table, std::string numberField,
                   std::string nameField, std::vector<std::string> mappingFields);
    // The source stays the one given: the file panel is disabled.
    void LockSource();
    void bSetupClick();
    void bOKClick();

    QRadioButton* rbAscii;
    QRadioButton* rbDatabase;
    QPushButton* bSetup;
    QLineEdit* txFileName;
    QTableView* dbgImport;
    QPushButton* bOK;
    QPushButton* bCancel;
    QPushButton* bHelp;

private:
    CandidateImportContext m_context;
    TextRowsModel* m_rows;
    std::filesystem::path m_source;
};

} // namespace km

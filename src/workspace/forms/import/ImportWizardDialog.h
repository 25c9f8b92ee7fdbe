// "Import Wizard": a text file turned into a staging table in three steps
// (fixed or delimited and the start row; the delimiters or the column
// breaks; a type per column), over the wizard model.
#pragma once

#include "foundation/forms/BaseForm.h"
#include "workspace/import/ImportWizard.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QStackedWidget;
class QTableView;
class QScrollArea;

namespace km {

class FilePicker;
class FixedColumnsGrid;
class MessageService;
class Progress;
class TextRowsModel;

class TfrmImportWizard : public TfrmBase {
    Q_OBJECT
public:
    TfrmImportWizard(MessageService& messages, FilePicker& files, Progress& progress, QWidget* parent = nullptr);
    ~TfrmImportWizard() override;

    // The caller's settings and, after Execute, ResultDatabase and
    // ResultTableName.
    ImportWizardModel& model() noexcept { return m_model; }

    // Chooses and reads the file, then shows the wizard; true when the
    // staging table was made and the wizard closed with OK.
    bool Execute();

    std::string GetHelpSubject(QWidget* control) const override;

    QStackedWidget* nbImportWizard;
    QLabel* lblCaption;
    QRadioButton* rbDelimited;
    QRadioButton* rbFixed;
    QSpinBox* spStartRow;
    QLabel* lblPreviewCaption;
    QTableView* sgFile;
    QCheckBox* cbTab;
    QCheckBox* cbSemicolon;
    QCheckBox* cbComma;
    QCheckBox* cbSpace;
    QCheckBox* cbOther;
    QLineEdit* txOtherDelimiter;
    QCheckBox* cbFirstRowFieldNames;
    QCheckBox* cbIgnoreConsDels;
    QComboBox* cboTextQualifier;
    QTableView* sgPreview;
    FixedColumnsGrid* sgFixedFields;
    QRadioButton* rbAuto;
    QRadioButton* rbNumber;
    QRadioButton* rbText;
    QRadioButton* rbDate;
    QComboBox* cboDateformat;
    QRadioButton* rbSkip;
    QTableView* sgDefineFields;
    QWidget* pnlProgress;
    QProgressBar* ggeProgress;
    QPushButton* bBack;
    QPushButton* bNext;
    QPushButton* bFinish;
    QPushButton* bCancel;
    QPushButton* bHelp;

    void bNextClick();
    void bBackClick();
    void bFinishClick();

private:
    QWidget* makeFirstPage();
    QWidget* makeDelimitersPage();
    QWidget* makeFixedPage();
    QWidget* makeTypesPage();
    void showPage(int page);
    void loadDelimiterControls();
    void ChangeDelimiterClick();
    void FillDelimitedPreview();
    void FillFieldTypes();
    void sgDefineFieldsSelectCell(int column);
    void rgFieldFormatsClick();
    // Leaves page 0 as Next does: true when a page 1 or 2 follows.
    void leaveFirstPage();

    MessageService& m_messages;
    FilePicker& m_files;
    Progress& m_progress;
    ImportWizardModel m_model;
    TextRowsModel* m_fileRows;
    TextRowsModel* m_previewRows;
    TextRowsModel* m_typeRows;
    int m_currentTypeColumn = 1;
    bool m_loadingDelimiters = false;
};

} // namespace km

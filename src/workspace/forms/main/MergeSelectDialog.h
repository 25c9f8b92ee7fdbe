// "Select Merge Criteria": the folder, exam style, exam numbers and dates of
// the files merged into a new file when no file is open.
#pragma once

#include "foundation/forms/BaseForm.h"
#include "workspace/import/MergeSelect.h"

#include <filesystem>
#include <vector>

class QCheckBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace km {

class FolderPicker;
class MessageService;
class TfraButtons;
struct LocalDateTime;
struct TSystemRec;

class TfrmMergeSelect : public TfrmBase {
    Q_OBJECT
public:
    TfrmMergeSelect(const TSystemRec& sys, MessageService& messages, FolderPicker& folders,
                    const LocalDateTime& today, QWidget* parent = nullptr);

    // After OK: every response file of the chosen folder, and the choice.
    const std::vector<std::filesystem::path>& FileList() const noexcept { return m_files; }
    MergeSelection selection() const;

    QLineEdit* edtFolder;
    QPushButton* btnBrowse;
    QCheckBox* cbExamStyle;
    QListWidget* lbxExam;
    QLabel* lblCentres;
    QLineEdit* edtCentreFrom;
    QLineEdit* edtCentreTo;
    QCheckBox* cbDates;
    QDateEdit* dtpDateFrom;
    QDateEdit* dtpDateTo;
    TfraButtons* fraButtons;

private:
    void updateOk();
    void btnOKClick();
    void rangeEdited(QLineEdit* edit, MergeRangeEdit& rule);

    MessageService& m_messages;
    FolderPicker& m_folders;
    std::string m_rangeLabel;
    std::vector<MergeExamStyle> m_styles;
    MergeRangeEdit m_fromRule;
    MergeRangeEdit m_toRule;
    std::vector<std::filesystem::path> m_files;
};

} // namespace km

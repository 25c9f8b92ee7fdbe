// "Edit Exam Definition": the open response file's exam tree edited in
// place, node by node; the structural fields only when Shift was held as
// the dialog opened.
#pragma once

#include "foundation/forms/BaseForm.h"
#include "model/exam/ExamSetup.h"

#include <functional>
#include <string>
#include <vector>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace km {

class ExamStyleChoosers;
class KeyState;
class MessageService;
class RegionalSettings;
struct TSystemRec;

struct ExamSetupServices {
    MessageService& messages;
    const KeyState& keys;
    const RegionalSettings& regional;
    ExamStyleChoosers* choosers = nullptr; // "Define" does nothing without
    // Shows the tree's problems; the default opens the text viewer "Errors".
    std::function<void(const std::vector<std::string>&)> showErrors;
};

class TfrmExamSetup : public TfrmBase {
    Q_OBJECT
public:
    // The response window's tree and sheet; `captureDevice` is the capture
    // method of the reader settings.
    TfrmExamSetup(TExamInfo& root, const TSheetDef& sheet, const TSystemRec& settings, int captureDevice,
                  ExamSetupServices services, QWidget* parent = nullptr);

    void FormShow();
    // Shows the node of a tree item; stores the node shown before.
    void ShowNode(QTreeWidgetItem* item);
    void SaveChanges();
    void bDefineQuestionsClick();
    TExamInfo* selectedNode() const;

    QTreeWidget* olExams;
    QLineEdit* txExamName;
    QLabel* lblSubject;
    QLineEdit* txSubject;
    QLineEdit* txColumnHeading;
    QLabel* lblFirstResponse;
    QLineEdit* txFirstResponse;
    QLineEdit* txResponseCount;
    QPushButton* bDefineQuestions;
    QLineEdit* txFirstQuestion;
    QLineEdit* txQuestionCount;
    QLabel* lblPaperNo;
    QLineEdit* txPaperNo;
    QLabel* lblExamPaper;
    QLineEdit* txExamPaper;
    QCheckBox* chkAddPercent;
    QCheckBox* chkMeanPercent;
    QLineEdit* txWLScore;
    QLineEdit* txWHScore;
    QLineEdit* txGradeScheme;
    QLabel* lblExamNumber;
    QLineEdit* edtExamNumber;
    QLabel* lblExamDate;
    QLineEdit* edtExamDate;
    QCheckBox* chkTakeFirstResponse;
    QLineEdit* txSheetCode;
    QLineEdit* txSheetDescription;
    QPushButton* bClose;
    QPushButton* bHelp;

    const ExamSetupOptions& options() const noexcept { return m_options; }
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void addItems(QTreeWidgetItem* parent, TExamInfo& node);
    void fill(const ExamNodeView& view);
    ExamNodeView read() const;
    bool checkDate();
    void closeChecked();

    TExamInfo& m_root;
    const TSheetDef& m_sheet;
    const TSystemRec& m_settings;
    ExamSetupServices m_services;
    ExamSetupOptions m_options;
    TExamInfo* m_shown = nullptr;
    ExamNodeView m_view;
    bool m_filling = false;
};

} // namespace km

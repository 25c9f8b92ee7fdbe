// "Sub-Test Selection": where the questions of an exam file go when their
// count does not fit the exam: a new question count for the exam, or one of
// its sub-tests.
#pragma once

#include "foundation/forms/BaseForm.h"
#include "model/scoring/KeyImport.h"

class QLineEdit;
class QListWidget;
class QRadioButton;

namespace km {

class TfraButtons;
class TExamInfo;

class TfrmSubTestSelection : public TfrmBase {
    Q_OBJECT
public:
    explicit TfrmSubTestSelection(QWidget* parent = nullptr);

    void SetExamQuestions(int count) { m_examQuestions = count; }
    void SetImportQuestions(int count) { m_importQuestions = count; }
    void SetRootExam(TExamInfo* root) { m_root = root; }
    // After OK: the sub-test chosen, or null for a new question count.
    TExamInfo* SubTest() const noexcept { return m_subTest; }

    // Fills the fields and the list of the tree.
    void FormShow();
    void fraButtonsbtnOKClick();

    QLineEdit* edtQnsInImport;
    QLineEdit* edtQnsInExam;
    QRadioButton* rbUpdate;
    QRadioButton* rbSubTest;
    QListWidget* lbSubTest;
    TfraButtons* fraButtons;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void updateOk();

    int m_examQuestions = 0;
    int m_importQuestions = 0;
    TExamInfo* m_root = nullptr;
    TExamInfo* m_subTest = nullptr;
    std::vector<TExamInfo*> m_nodes;
};

// The import's question, asked with the dialog.
class QtSubTestChooser final : public SubTestChooser {
public:
    explicit QtSubTestChooser(QWidget* parent = nullptr) : m_parent(parent) {}
    std::optional<SubTestChoice> choose(int examQuestions, int importQuestions, TExamInfo& root) override;

private:
    QWidget* m_parent;
};

} // namespace km

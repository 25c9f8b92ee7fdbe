// "Search for Candidates by Sub-test Taken": the exam tree as a list, of
// which the operator picks one entry.
#pragma once

#include "foundation/forms/BaseForm.h"

#include <vector>

class QListWidget;

namespace km {

class TExamInfo;
class TfraButtons;

class TfrmSearchSubTest : public TfrmBase {
    Q_OBJECT
public:
    explicit TfrmSearchSubTest(QWidget* parent = nullptr);

    // The tree to list; set before showing.
    void SetRootExam(const TExamInfo& root);
    // After OK: the chosen entry's place in the list (0 the root, then the
    // nodes below it depth first); -1 when none was chosen.
    int ChosenIndex() const noexcept { return m_chosen; }

    QListWidget* lbxSubTests;
    TfraButtons* fraButtons;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FormShow();
    void fraButtonsbtnOKClick();

    const TExamInfo* m_root = nullptr;
    int m_chosen = -1;
};

} // namespace km

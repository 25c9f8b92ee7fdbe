// "Choose Questions for the Sub-tests": a tick grid with a row per sub-test
// and a column per question, for sub-tests whose questions do not follow
// one another.
#pragma once

#include "foundation/forms/BaseForm.h"
#include "model/exam/SubTestChoice.h"

#include <memory>
#include <string>
#include <vector>

class QCheckBox;
class QLabel;
class QPushButton;
class QTableView;

namespace km {

struct ExamStyleQuestionChoice;
class QuestionTicksModel;

class TfrmChooseQuestions : public TfrmBase {
    Q_OBJECT
public:
    explicit TfrmChooseQuestions(QWidget* parent = nullptr);
    ~TfrmChooseQuestions() override;

    // The headings (sub-test names down, question numbers across) and the
    // ticks the grid starts with.
    void setGrid(std::vector<std::string> rowNames, std::vector<std::string> columnHeadings,
                 std::vector<std::vector<bool>> ticks);
    const QuestionTicks& ticks() const;

    QLabel* lblExam;
    QTableView* sgdQuestions;
    QCheckBox* chkMoreThanOne;
    QPushButton* btnOK;
    QPushButton* btnCancel;
    QPushButton* btnHelp;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormActivate();
    QuestionTicksModel* m_model;
};

// Shows the grid of a question choice and, with OK, takes its ticks and the
// more-than-one box back into it; true with OK.
bool ChooseQuestions(QWidget* parent, ExamStyleQuestionChoice& choice);

} // namespace km

// "Exam Versions": one grid per paper of the question numbers each printed
// version shows in each place. The rules live in ExamVersionsModel; this is
// its window.
#pragma once

#include "foundation/forms/BaseForm.h"
#include "model/scoring/ExamVersionsModel.h"

#include <functional>
#include <string>
#include <vector>

class QLineEdit;
class QPushButton;
class QTabBar;
class QTableWidget;

namespace km {

class MessageService;
class TfraButtons;

class TExamVersions : public TfrmBase {
    Q_OBJECT
public:
    // The tree, sheet and scoring list are the response window's; the list
    // is changed in place (the window saves it with the file).
    TExamVersions(TExamInfo& root, const TSheetDef& sheet, ScoringList& list, MessageService& messages,
                  QWidget* parent = nullptr);

    const ExamVersionsModel& model() const noexcept { return m_model; }

    // Where the problem lines go; by default a "Validation Problems" viewer.
    std::function<void(const std::vector<std::string>&)> showProblems;

    void done(int result) override;

    QLineEdit* edExamVersions;
    QPushButton* btnAdd;
    QPushButton* btnDelete;
    QPushButton* btnValidate;
    QTabBar* tcPapers;
    QTableWidget* sgVersions;
    TfraButtons* fraButtons;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void LoadPapers();
    // Refills the grid from the model, the cursor kept where it was.
    void fillGrid();
    void UpdateControls();
    void btnAddClick();
    void btnDeleteClick();
    void btnValidateClick();
    void tcPapersChange(int index);
    void cellEdited(int row, int column);
    void paintCells();
    bool shown(const VersionCheck& check);
    void run(const std::function<void()>& command);

    ExamVersionsModel m_model;
    MessageService& m_messages;
    bool m_filling = false;
    bool m_loaded = false;
};

} // namespace km

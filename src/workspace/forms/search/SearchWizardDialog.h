// "Candidate Selection Wizard": picks a column, a comparison and values,
// shows the candidates that meet them in the response window's grid and its
// own, and sets, clears or inverts their selection.
#pragma once

#include "foundation/forms/BaseForm.h"
#include "workspace/search/CandidateSearch.h"

#include <cstdint>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QTableView;
class QWidget;

namespace km {

class CandidateTableModel;
class MessageService;
class SearchWizardWindow;
struct TSystemRec;

class TfrmSearchWizard : public TfrmBase {
    Q_OBJECT
public:
    TfrmSearchWizard(SearchWizardWindow& window, const TSystemRec& settings, MessageService& messages,
                     QWidget* parent = nullptr);
    ~TfrmSearchWizard() override;

    // 2 the chosen column holds text, 1 floating point or dates, 0 other numbers.
    ValueKind ValueKindOfColumn = ValueKind::Text;
    std::uint8_t ExpressionIndex = 0;
    // The criterion last applied, in words (nothing before the first search).
    std::string FilterText;

    int step() const; // 0 to 3

    // Each step has its own help topic: the page's number follows the name.
    std::string GetHelpSubject(QWidget* control) const override;

    void done(int result) override;

    QStackedWidget* nbWizard;
    QPlainTextEdit* memIntro;
    QCheckBox* cbDeselectBeforeStart;
    QPlainTextEdit* memEnterSearch;
    QComboBox* cboSearchFields;
    QComboBox* cboExpression;
    QLineEdit* txSearchValue1;
    QWidget* pnlAndBits;
    QLineEdit* txSearchValue2;
    QLabel* lblSearchCriteria;
    QPlainTextEdit* memNext;
    QPlainTextEdit* memClick;
    QPushButton* bSelect;
    QPushButton* bDeselect;
    QPushButton* bSelectAll;
    QPushButton* bDeselectAll;
    QPushButton* bInvert;
    QTableView* dbgSearchData;
    QPushButton* bBack;
    QPushButton* bNext;
    QPushButton* bFinish;
    QPushButton* bCancel;
    QPushButton* btnHelp;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FillSearchFields();
    void goTo(int page);
    void bNextClick();
    void bBackClick();
    void bFinishClick();
    void bCancelClick();
    bool checkCriteria();
    void applyFilter();
    void clearFilter();
    void moveToGridRow();
    void changeAll(SelectionChange change);
    void repaintGrid();
    SelectionCriterion criterion() const;

    SearchWizardWindow& m_window;
    const TSystemRec& m_settings;
    MessageService& m_messages;
    std::vector<SearchColumn> m_columns;
    std::vector<std::uint32_t> m_found;
    CandidateTableModel* m_grid;
};

} // namespace km

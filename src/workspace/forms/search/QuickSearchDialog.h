// "Quick Search": moves the response window's cursor to the next candidate
// with a number, a name, an error or a change; without showing itself it
// repeats the last search.
#pragma once

#include "foundation/forms/BaseForm.h"
#include "workspace/search/CandidateSearch.h"

#include <cstdint>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QWidget;

namespace km {

class MessageService;
struct TSheetDef;
struct TSystemRec;
namespace dbase {
class Table;
}

class TfrmQuickSearch : public TfrmBase {
    Q_OBJECT
public:
    TfrmQuickSearch(dbase::Table& table, const TSheetDef& sheet, TSystemRec& settings, MessageService& messages,
                    QWidget* parent = nullptr);

    // 1 number, 2 name, 3 error, 4 change; 0 the stored search (set before
    // LoadSearch or showing).
    std::uint8_t SearchMode = 0;
    // The mode came from the stored settings: continue from the current candidate.
    bool RepeatSearch = false;
    // For the caller: open the found candidate's responses.
    bool ShowResponsesAfter = false;

    // Fills the controls from the stored settings for SearchMode.
    void LoadSearch();
    // Searches with the controls' options; closes with OK on a hit, with
    // Cancel when the operator gives up, and otherwise stays open.
    void RunSearch(bool continueSearch);

    void done(int result) override;

    QWidget* pnlTextSearch;
    QLabel* lblSearchField;
    QLineEdit* txSearchData;
    QCheckBox* cbExactMatch;
    QWidget* pnlOtherSearch;
    QLabel* lblSearchFor;
    QGroupBox* gbDirection;
    QRadioButton* rbForwards;
    QRadioButton* rbBackwards;
    QGroupBox* gbRange;
    QRadioButton* rbAll;
    QRadioButton* rbSelected;
    QCheckBox* cbImmediateResponses;
    QPushButton* bOK;
    QPushButton* bCancel;
    QPushButton* bHelp;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QuickSearchOptions options() const;

    dbase::Table& m_table;
    const TSheetDef& m_sheet;
    TSystemRec& m_settings;
    MessageService& m_messages;
    bool m_loaded = false;
};

} // namespace km

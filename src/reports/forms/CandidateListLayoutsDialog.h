// "Report Options" of the Candidate Listing: the columns of the listing on a
// bar standing for the page width, their widths, the sort order and the
// named layouts. The rules are in ListingLayoutEditor; this is the window.
#pragma once

#include "foundation/forms/BaseForm.h"
#include "reports/printed/CandidateListLayouts.h"

#include <memory>
#include <string>
#include <vector>

class QComboBox;
class QListWidget;
class QMenu;
class QPushButton;
class QRadioButton;
class QTableWidget;

namespace km {

namespace ini {
class CustomIniFile;
}
class MessageService;
class TextPrompt;

struct FieldPlacementServices {
    MessageService& messages;
    TextPrompt& prompt;
};

class TfrmSetFieldPlacement : public TfrmBase {
    Q_OBJECT
public:
    // `fields` is the field list (BuildReportFieldList with the rank).
    TfrmSetFieldPlacement(ini::CustomIniFile& settings, std::vector<TFieldPlacement> fields, TReportOptions& options,
        const std::string& candNoLabel, const std::string& candNameLabel, bool percentageExam,
        FieldPlacementServices services, QWidget* parent = nullptr);
    ~TfrmSetFieldPlacement() override;

    ListingLayoutEditor& editor() noexcept { return m_editor; }
    void accept() override;

private:
    void showBar();
    void showChoices();
    void showLayouts();
    void readBarWidths();
    void addClicked();
    void layoutChosen(int index);
    void saveAsClicked();
    void renameClicked();
    void deleteLayoutClicked();
    void sortClicked();
    std::uint8_t checkedOrder() const;

    FieldPlacementServices m_services;
    ListingLayoutEditor m_editor;
    bool m_showing = false;

    QRadioButton* rbCandNo = nullptr;
    QRadioButton* rbCandName = nullptr;
    QRadioButton* rbRawScore = nullptr;
    QRadioButton* rbPercentScore = nullptr;
    QRadioButton* rbScreen = nullptr;
    QComboBox* cbxLayouts = nullptr;
    QPushButton* btnNew = nullptr;
    QPushButton* btnSave = nullptr;
    QPushButton* btnDelete = nullptr;
    QMenu* m_layoutMenu = nullptr;
    QListWidget* lbFields = nullptr;
    QPushButton* bAdd = nullptr;
    QPushButton* bDelete = nullptr;
    QTableWidget* sgFieldsIncluded = nullptr;
    QPushButton* bOK = nullptr;
};

// Shows the dialog modally over the report options; true on OK.
bool ShowCandidateListingOptions(ini::CustomIniFile& settings, std::vector<TFieldPlacement> fields,
    TReportOptions& options, const std::string& candNoLabel, const std::string& candNameLabel, bool percentageExam,
    FieldPlacementServices services, QWidget* parent = nullptr);

} // namespace km

// The window of a layout bar: the field list, the columns on a bar with
// their widths, the sort order and the named layouts. The rules are in a
// LayoutBarEditor; the candidate listing's "Report Options" and the custom
// export's "Export Options" are this window over their own editors.
#pragma once

#include "foundation/forms/BaseForm.h"
#include "reports/LayoutBarEditor.h"

#include <memory>
#include <string>
#include <vector>

class QComboBox;
class QHBoxLayout;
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

// What differs between the windows' texts.
struct LayoutBarText {
    const char* title;
    const char* instructions;
    const char* barCaption; // under the bar; none when null
};

class LayoutBarDialog : public TfrmBase {
    Q_OBJECT
public:
    ~LayoutBarDialog() override;

    LayoutBarEditor& barEditor() noexcept { return m_editor; }
    // False: the bar's columns cannot be resized with the mouse.
    void SetColumnSizing(bool allowed);
    void accept() override;

protected:
    LayoutBarDialog(const char* formName, std::unique_ptr<LayoutBarEditor> editor, FieldPlacementServices services,
        const LayoutBarText& text, QWidget* parent);
    // Fills the window from the editor; the last step of a derived window's
    // constructor.
    void initialise();
    // The text of a column in the bar's data row.
    virtual std::string barCellText(const TFieldPlacement& column) const = 0;
    // OK, before the editor confirms: a window's own controls into it.
    virtual void beforeConfirm() {}

    // A row for a window's own controls, between the bar and the buttons.
    QHBoxLayout* m_extraRow = nullptr;

private:
    void showBar();
    void showChoices();
    void showLayouts();
    void addClicked();
    void layoutChosen(int index);
    void saveAsClicked();
    void renameClicked();
    void deleteLayoutClicked();
    void sortClicked();
    std::uint8_t checkedOrder() const;

    FieldPlacementServices m_services;
    std::unique_ptr<LayoutBarEditor> m_editorOwned;
    LayoutBarEditor& m_editor;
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

} // namespace km

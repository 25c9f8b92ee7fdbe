// "Edit Response File Grade Scheme": the grade scheme of each node of an
// open response file's exam tree, typed in, taken from the library,
// restored from it or removed. Changes go straight into the tree.
#pragma once

#include "foundation/forms/BaseForm.h"

#include <filesystem>
#include <functional>
#include <optional>

class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace km {

class Clock;
class GradeSchemeEditor;
class GradeSchemeUsers;
class MessageService;
class TExamInfo;
struct TGradeScheme;

class TfrmEditResGrades : public TfrmBase {
    Q_OBJECT
public:
    // Makes sure the database folder's exam style tables exist.
    TfrmEditResGrades(TExamInfo& root, std::filesystem::path databaseFolder, MessageService& messages,
                      const Clock& clock, QWidget* parent = nullptr);
    ~TfrmEditResGrades() override;

    // The library window Select shows; by default the program's own, with OK
    // giving its chosen scheme. Tests put their own in.
    std::function<std::optional<TGradeScheme>(QWidget* parent)> chooseScheme;

    // The node whose scheme the editor shows; none without a selection.
    TExamInfo* SelectedNode() const;
    bool editing() const noexcept { return m_editing; }

    QTreeWidget* oExams;
    GradeSchemeEditor* pnlEditor;
    QWidget* pnlActions;
    QPushButton* btnDelete;
    QPushButton* btnEdit;
    QPushButton* btnNew;
    QPushButton* btnRevert;
    QPushButton* btnSelect;
    QWidget* pnlFormButtons;
    QPushButton* btnOK;
    QPushButton* btnHelp;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void fillOutline();
    void oExamsClick();
    void setEditing(bool on);
    void btnSelectClick();
    void btnNewClick();
    void btnEditClick();
    void btnSaveClick();
    void btnAbandonClick();
    void btnRevertClick();
    void btnDeleteClick();
    // The library's row of the node's scheme, when it is there.
    std::optional<TGradeScheme> libraryScheme(const TGradeScheme& scheme) const;
    void run(const std::function<void()>& command);

    TExamInfo& m_root;
    std::filesystem::path m_folder;
    MessageService& m_messages;
    bool m_editing = false;
    bool m_filled = false;
};

} // namespace km

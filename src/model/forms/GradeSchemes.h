// "Grade Scheme Selection": the library of grade schemes in the database
// folder, where schemes are made, changed and deleted, and one is chosen
// for the caller. The rules live in GradeSchemeLibrary; this is its window.
#pragma once

#include "foundation/forms/BaseForm.h"
#include "model/exam/GradeSchemeLibrary.h"

#include <filesystem>
#include <optional>

class QLabel;
class QPushButton;
class QTableWidget;

namespace km {

class Clock;
class GradeSchemeEditor;
class MessageService;

class TfrmGradeSchemes : public TfrmBase {
    Q_OBJECT
public:
    // `users` answers for the exam styles that name a scheme; none: those of
    // EXAMS.DBF in the folder.
    TfrmGradeSchemes(const std::filesystem::path& databaseFolder, MessageService& messages, const Clock& clock,
                     GradeSchemeUsers* users = nullptr, QWidget* parent = nullptr);
    ~TfrmGradeSchemes() override;

    // The scheme chosen with OK.
    TGradeScheme ChosenScheme;

    bool editing() const noexcept { return m_draft.has_value(); }

    void reject() override;
    void done(int result) override;

    QTableWidget* dgSchemes;
    QWidget* plnActions;
    QPushButton* btnDelete;
    QPushButton* btnEdit;
    QPushButton* btnNew;
    GradeSchemeEditor* pnlEditor;
    QWidget* pnlFormButtons;
    QPushButton* btnOK;
    QPushButton* btnCancel;
    QPushButton* btnHelp;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void openTable();
    void fillList(std::optional<std::uint32_t> current);
    void rowChanged();
    void UpdateButtons();
    void setEditing(bool on);
    void btnNewClick();
    void btnEditClick();
    void btnSaveClick();
    void btnAbandonClick();
    void btnDeleteClick();
    void btnOKClick();
    std::optional<std::uint32_t> currentRecord() const;
    void run(const std::function<void()>& command);

    MessageService& m_messages;
    GradeSchemeLibrary m_library;
    std::vector<GradeSchemeEntry> m_entries;
    std::optional<GradeSchemeDraft> m_draft;
    bool m_mayClose = false;
};

// Shows the library window over `parent`: the scheme chosen with OK, none
// with Cancel. A caller holding EXAMS.DBF open (the exam style dialog) passes
// the holder as `users`.
std::optional<TGradeScheme> ChooseGradeScheme(QWidget* parent, const std::filesystem::path& databaseFolder,
                                              MessageService& messages, const Clock& clock,
                                              GradeSchemeUsers* users = nullptr);

} // namespace km

// The agreement dialog: the text, Print, Save, Accept and Decline.
#pragma once

#include "supportlib/LicenceAgreement.h"
#include "supportlib/forms/QmForms.h"

#include <QLabel>
#include <QPushButton>
#include <QTextEdit>

#include <string>

namespace km::qm {

class TqmLicenceAgreementForm final : public TqmDialog {
    Q_OBJECT
public:
    TqmLicenceAgreementForm(Library& library, std::int32_t options, QWidget* parent = nullptr);

    // Loads the agreement (rich or plain) into reAgreement.
    void setAgreement(const std::string& agreement);

    // Accept is available once the first visible line has reached the one
    // remembered when the dialog was activated (always without option 4).
    void acOkUpdate();
    void acPrintExecute();
    void acSaveExecute();
    // Writes the agreement in its rich-text form (the Save command's file).
    void saveTo(const QString& fileName) const;

    void done(int result) override;

protected:
    bool event(QEvent* event) override;

private:
    void FormActivate();

    std::int32_t m_options;
    int m_requiredLine = 0;
    std::string m_declineText;
    std::string m_agreement;
    QTextEdit* reAgreement;
    QPushButton* btnOk;
    QPushButton* btnCancel;
};

// The agreement dialog the exports use: modal, owned by the library's window.
class QtAgreementDialog final : public AgreementDialog {
public:
    explicit QtAgreementDialog(Library& library) : m_library(library) {}
    bool run(const std::string& agreement, std::int32_t options) override;

private:
    Library& m_library;
};

} // namespace km::qm

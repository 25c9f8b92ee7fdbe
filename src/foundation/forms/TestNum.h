// "Enter Examination Details": a test number and the examination date,
// asked before a capture or an export.
#pragma once

#include "foundation/controls/TestNum.h"
#include "foundation/forms/BaseForm.h"

class QDateEdit;
class QFrame;
class QLabel;
class QLineEdit;

namespace km {

class Clock;
class MessageService;
class RegionalSettings;
class TfraButtons;

// The caller sets the captions, the edit's text and maximum length, the
// date and the three flags, runs the dialog and reads the edit and the date.
class TfrmTestNo : public TfrmBase {
    Q_OBJECT
public:
    explicit TfrmTestNo(QWidget* parent = nullptr);

    bool FreeText = false;
    bool CancelNotAllowed = false;
    bool TestNoRequired = false;
    // The clock for "yy", the message service and the regional settings
    // whose short date format the date shows in (the program's by default).
    const Clock* clock = nullptr;
    MessageService* messages = nullptr;
    const RegionalSettings* regional = nullptr;

    void UpdateControls();

    QFrame* bvlFrame;
    QLabel* lblTestNo;
    QLineEdit* edtTestNo;
    QWidget* pnlExam;
    QLabel* lblDate;
    QDateEdit* dtpExamDate;
    TfraButtons* fraButtons;

    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    TestNoRules rules() const;
    std::string testNoText() const;
    void btnOKClick();
    void refuse();
    bool m_digitsOnly = false;
};

} // namespace km

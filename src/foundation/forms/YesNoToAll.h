// The question dialog with "to all" answers and "Don't ask this question again".
#pragma once

#include "foundation/forms/BaseForm.h"

#include <string>

class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QLabel;
class QPushButton;

namespace km {

// The caller shows, hides and ticks the controls, sets Message, runs the
// dialog and reads Answer (the kYesNoAnswer values). Every button closes
// the dialog with mrOk; Escape presses No.
class TfrmYesNoToAll : public TfrmBase {
    Q_OBJECT
public:
    explicit TfrmYesNoToAll(QWidget* parent = nullptr);

    std::string Message = "Are you sure?";
    int Answer = 0;

    void SetMessage(const std::string& text);
    // The item chosen in rgpYesNo: 0 "Yes", 1 "No", -1 none.
    int yesNoIndex() const;
    void setYesNoIndex(int index);

    QLabel* lblMessage;
    QGroupBox* rgpYesNo;
    QCheckBox* chkDontAsk;
    QPushButton* btnYes;
    QPushButton* btnNo;
    QPushButton* btnYesToAll;
    QPushButton* btnNoToAll;

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void answer(int button);
    QButtonGroup* m_yesNo;
};

} // namespace km

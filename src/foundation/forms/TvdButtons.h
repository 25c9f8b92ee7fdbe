// The OK / Cancel / Help frame at the bottom of most dialogs.
#pragma once

#include <QFrame>

class QPushButton;

namespace km {

// OK is the default button and Cancel answers Escape. A button whose
// "modalResult" property is not 0 closes its dialog with that result when
// clicked (OK mrOk, Cancel mrCancel); a dialog that checks its input first
// sets the property to 0 and connects its own handler. Help opens the
// topic of the window that holds the frame.
class TfraButtons : public QFrame {
    Q_OBJECT
public:
    explicit TfraButtons(QWidget* parent = nullptr);

    void btnHelpClick();

    QWidget* pnlButtons;
    QPushButton* btnOK;
    QPushButton* btnCancel;
    QWidget* pnlHelp;
    QPushButton* btnHelp;

private:
    void closeWithResult(QPushButton* button);
};

} // namespace km

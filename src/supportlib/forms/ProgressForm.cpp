// The progress dialog.
#include "supportlib/forms/ProgressForm.h"

#include "supportlib/Library.h"

#include <QFrame>

namespace km::qm {

// Shows a small fixed-size window with a description, a running marquee and a Cancel button while
// some other work goes on. The work is not done here: its owner sets the description and is told
// of a cancel request through onCancel.
TqmProgressForm::TqmProgressForm(Library& library, QWidget* parent) : TqmDialog(parent)
{
    setObjectName(QStringLiteral("TqmProgressForm"));
    // Customised hints with only a title leave out the close box, so cancelling goes through the
    // button.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setFixedSize(332, 96);
    QFont tahoma(QStringLiteral("Tahoma"));
    tahoma.setPixelSize(11);
    setFont(tahoma);

    auto* bevel = new QFrame(this);
    bevel->setFrameShape(QFrame::Box);
    bevel->setFrameShadow(QFrame::Sunken);
    // Relies on the fixed size set above; before that, rect() would not yet be 332 by 96.
    bevel->setGeometry(rect());
    lblDescription = new QLabel(this);
    lblDescription->setObjectName(QStringLiteral("lblDescription"));
    lblDescription->setGeometry(15, 12, 300, 13);
    lblDescription->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnCancel->setGeometry(128, 60, 75, 25);
    btnCancel->setDefault(true);
    twWalkingProgress1 = new TtwWalkingProgress(this);
    twWalkingProgress1->setObjectName(QStringLiteral("twWalkingProgress1"));
    twWalkingProgress1->setGeometry(8, 40, 313, 9);
    auto* lblPleaseWait = new QLabel(QStringLiteral("Please wait..."), this);
    lblPleaseWait->setObjectName(QStringLiteral("lblPleaseWait"));
    lblPleaseWait->hide();
    connect(btnCancel, &QPushButton::clicked, this, &TqmProgressForm::btnCancelClick);

    setWindowTitle(toQ(library.GetConfigValue("ProgressCaption")));
    twWalkingProgress1->setActive(true); // the marquee runs from the start
}

void TqmProgressForm::SetDescription(std::string_view text)
{
    lblDescription->setText(toQ(text));
    // Paints at once instead of waiting for the event loop, so the new text appears even if the
    // caller stays busy.
    lblDescription->repaint();
}

void TqmProgressForm::btnCancelClick()
{
    btnCancel->setText(QStringLiteral("Please wait..."));
    // Disabled before the callback runs, so a second click cannot request the cancel twice. This
    // method does not close the window itself, and onCancel may be unset.
    btnCancel->setEnabled(false);
    if (onCancel)
        onCancel();
}

} // namespace km::qm

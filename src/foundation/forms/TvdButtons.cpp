// The dialog button frame.
#include "foundation/forms/TvdButtons.h"

#include "foundation/services/MessageService.h"
#include "foundation/forms/BaseForm.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QPushButton>
#include <QStyle>

namespace km {
namespace {

// Builds a right-aligned row of OK, Cancel and Help buttons and ends the enclosing dialog when one
// of the first two is clicked. The result is read from the button's property at the moment of the
// click, so a dialog can change it after construction. The enclosing window is looked up on each
// click, so the frame keeps no pointer to it.
QPushButton* makeButton(QWidget* panel, const char* name, const QString& caption, QStyle::StandardPixmap glyph,
                        int left)
{
    auto* button = new QPushButton(caption, panel);
    button->setObjectName(name);
    button->setIcon(panel->style()->standardIcon(glyph));
    button->setGeometry(left, 9, 93, 30);
    return button;
}

QWidget* makePanel(QWidget* parent, const char* name, int width)
{
    auto* panel = new QWidget(parent);
    panel->setObjectName(name);
    panel->setFixedSize(width, 50);
    return panel;
}

} // namespace

TfraButtons::TfraButtons(QWidget* parent) : QFrame(parent)
{
    setObjectName("fraButtons");
    setFixedHeight(50);
    // The buttons have fixed places and no layout: OK spans 16 to 109 and Cancel 128 to 221 of
    // these 240 pixels.
    pnlButtons = makePanel(this, "pnlButtons", 240);
    btnOK = makeButton(pnlButtons, "btnOK", "OK", QStyle::SP_DialogOkButton, 16);
    btnCancel = makeButton(pnlButtons, "btnCancel", "Cancel", QStyle::SP_DialogCancelButton, 128);
    pnlHelp = makePanel(this, "pnlHelp", 107);
    btnHelp = makeButton(pnlHelp, "btnHelp", "&Help", QStyle::SP_DialogHelpButton, 3);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addStretch();
    row->addWidget(pnlButtons);
    row->addWidget(pnlHelp);

    btnOK->setDefault(true);
    btnOK->setProperty("modalResult", int(mrOk));
    btnCancel->setProperty("modalResult", int(mrCancel));
    connect(btnOK, &QPushButton::clicked, this, [this] { closeWithResult(btnOK); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { closeWithResult(btnCancel); });
    connect(btnHelp, &QPushButton::clicked, this, &TfraButtons::btnHelpClick);
}

void TfraButtons::closeWithResult(QPushButton* button)
{
    // A property that is not set also reads as 0 and so leaves the dialog open.
    const int result = button->property("modalResult").toInt();
    if (auto* dialog = qobject_cast<QDialog*>(window()); dialog && result != 0)
        dialog->done(result);
}

void TfraButtons::btnHelpClick()
{
    // Tests the window's real type: one that is no FormHelp gives null, and Help then does
    // nothing.
    if (auto* form = dynamic_cast<FormHelp*>(window()))
        ShowFormHelp(*form);
}

} // namespace km

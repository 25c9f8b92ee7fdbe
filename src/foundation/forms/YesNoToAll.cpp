// The Yes/No/to-all question dialog.
#include "foundation/forms/YesNoToAll.h"

#include "foundation/services/YesNoToAll.h"
#include "platform/Codec.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace km {
namespace {

// Asks one question and turns the button pressed, the radio choice and the check box into a single
// number in Answer. The caller arranges the controls first; showing the dialog then refreshes the
// label and resets Answer. A button press sets Answer before it closes the dialog, so closing it
// in another way leaves the "none" value.
QPushButton* makeButton(QWidget* parent, const char* name, const char* caption)
{
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(name);
    // Buttons in a QDialog are auto-default unless told otherwise, and the focused one would then
    // take Enter over from btnYes.
    button->setAutoDefault(false);
    return button;
}

} // namespace

TfrmYesNoToAll::TfrmYesNoToAll(QWidget* parent) : TfrmBase("TfrmYesNoToAll", parent)
{
    setObjectName("frmYesNoToAll");
    resize(515, 190);

    lblMessage = new QLabel("Are you sure?", this);
    lblMessage->setObjectName("lblMessage");
    lblMessage->setWordWrap(true);
    lblMessage->setTextFormat(Qt::PlainText);
    lblMessage->setMinimumSize(390, 49);

    rgpYesNo = new QGroupBox(this);
    rgpYesNo->setObjectName("rgpYesNo");
    m_yesNo = new QButtonGroup(rgpYesNo);
    auto* radios = new QHBoxLayout(rgpYesNo);
    for (const char* item : {"Yes", "No"}) {
        auto* radio = new QRadioButton(item, rgpYesNo);
        // The id is the number of buttons already in the group, which makes Yes 0 and No 1, the
        // numbers yesNoIndex() returns.
        m_yesNo->addButton(radio, m_yesNo->buttons().size());
        radios->addWidget(radio);
    }
    rgpYesNo->hide();

    chkDontAsk = new QCheckBox("Don't ask this question again", this);
    chkDontAsk->setObjectName("chkDontAsk");

    btnYes = makeButton(this, "btnYes", "&Yes");
    btnNo = makeButton(this, "btnNo", "&No");
    btnYesToAll = makeButton(this, "btnYesToAll", "Yes to &All");
    btnNoToAll = makeButton(this, "btnNoToAll", "No to A&ll");
    btnYes->setDefault(true);
    btnYesToAll->hide();
    btnNoToAll->hide();

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    for (auto* b : {btnYes, btnNo, btnYesToAll, btnNoToAll})
        buttons->addWidget(b);
    auto* column = new QVBoxLayout(this);
    column->addWidget(lblMessage);
    column->addWidget(rgpYesNo);
    column->addWidget(chkDontAsk);
    column->addStretch();
    column->addLayout(buttons);

    connect(btnYes, &QPushButton::clicked, this, [this] { answer(int(YesNoToAllButton::Yes)); });
    connect(btnNo, &QPushButton::clicked, this, [this] { answer(int(YesNoToAllButton::No)); });
    connect(btnYesToAll, &QPushButton::clicked, this, [this] { answer(int(YesNoToAllButton::YesToAll)); });
    connect(btnNoToAll, &QPushButton::clicked, this, [this] { answer(int(YesNoToAllButton::NoToAll)); });
}

void TfrmYesNoToAll::SetMessage(const std::string& text)
{
    Message = text;
    lblMessage->setText(QString::fromStdString(cp1252ToUtf8(text)));
}

int TfrmYesNoToAll::yesNoIndex() const
{
    return m_yesNo->checkedId();
}

void TfrmYesNoToAll::setYesNoIndex(int index)
{
    if (index < 0) {
        // An exclusive group keeps one checked; lift that to clear it.
        m_yesNo->setExclusive(false);
        for (auto* b : m_yesNo->buttons())
            b->setChecked(false);
        m_yesNo->setExclusive(true);
    } else if (auto* b = m_yesNo->button(index)) {
        // button() gives null for an id outside the group, so an index such as 2 leaves the choice
        // as it was.
        b->setChecked(true);
    }
}

void TfrmYesNoToAll::showEvent(QShowEvent* event)
{
    // Message is public and may have been assigned without SetMessage, so the label is brought up
    // to date here.
    SetMessage(Message);
    // Clears the answer of an earlier showing, since the same dialog can be run again.
    Answer = kYesNoAnswerNone;
    TfrmBase::showEvent(event);
}

void TfrmYesNoToAll::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        // click() takes the same path as the mouse and does nothing while btnNo is disabled. The
        // return keeps Escape from the base class, where QDialog's own handling would reject the
        // dialog without an answer.
        btnNo->click();
        return;
    }
    TfrmBase::keyPressEvent(event);
}

void TfrmYesNoToAll::answer(int button)
{
    // isHidden() reflects only whether the group itself was hidden; isVisible() would also depend
    // on the state of the window.
    Answer = YesNoToAllAnswer(static_cast<YesNoToAllButton>(button), !rgpYesNo->isHidden(), yesNoIndex(),
                              chkDontAsk->isChecked());
    done(mrOk);
}

} // namespace km

// The exam details dialog.
#include "foundation/forms/TestNum.h"

#include "foundation/controls/BaseForm.h"
#include "foundation/services/Clock.h"
#include "foundation/services/RegionalSettings.h"
#include "platform/Codec.h"
#include "foundation/forms/DBTools.h"
#include "foundation/forms/QtMessageService.h"
#include "foundation/forms/QtServices.h"
#include "foundation/forms/TvdButtons.h"

#include <QDateEdit>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

namespace km {

namespace {

// An edit that keeps its caret when focused from the keyboard: entering it
// never selects the whole text.
class NoSelectOnEntryEdit final : public QLineEdit {
public:
    using QLineEdit::QLineEdit;

protected:
    void focusInEvent(QFocusEvent* event) override
    {
        // QLineEdit selects everything for the Tab and shortcut focus reasons, so it is handed a
        // copy of the event with a neutral reason. The original is accepted by hand because the
        // base never sees it.
        QFocusEvent entry(QEvent::FocusIn, Qt::OtherFocusReason);
        QLineEdit::focusInEvent(&entry);
        event->accept();
    }
};

} // namespace

TfrmTestNo::TfrmTestNo(QWidget* parent) : TfrmBase("TfrmTestNo", parent)
{
    setWindowTitle("Enter Examination Details");
    QFont formFont("MS Sans Serif");
    formFont.setPixelSize(13);
    setFont(formFont);
    setFixedSize(367, 268);

    // Created first, so the later siblings stack above the frame.
    bvlFrame = new QFrame(this);
    bvlFrame->setObjectName("bvlFrame");
    bvlFrame->setFrameShape(QFrame::Box);
    bvlFrame->setFrameShadow(QFrame::Sunken);
    bvlFrame->setGeometry(8, 8, 351, 202);
    lblTestNo = new QLabel("Test Number", this);
    lblTestNo->setObjectName("lblTestNo");
    lblTestNo->setGeometry(32, 40, 120, 16);
    edtTestNo = new NoSelectOnEntryEdit(this);
    edtTestNo->setObjectName("edtTestNo");
    edtTestNo->setGeometry(176, 36, 153, 21);
    // Children are placed relative to this panel: the date edit's x of 160 plus the panel's 16
    // gives 176, in line with edtTestNo, and the labels both start at 32.
    pnlExam = new QWidget(this);
    pnlExam->setObjectName("pnlExam");
    pnlExam->setGeometry(16, 96, 335, 57);
    lblDate = new QLabel("Date of Examination", pnlExam);
    lblDate->setObjectName("lblDate");
    lblDate->setGeometry(16, 20, 140, 16);
    dtpExamDate = new QDateEdit(pnlExam);
    dtpExamDate->setObjectName("dtpExamDate");
    dtpExamDate->setCalendarPopup(true);
    dtpExamDate->setGeometry(160, 16, 153, 21);
    fraButtons = new TfraButtons(this);
    fraButtons->setGeometry(0, 218, 367, 50);
    // OK closes the dialog from btnOKClick, through done(mrOk), after the text has been checked
    // there.
    fraButtons->btnOK->setProperty("modalResult", 0);
    connect(fraButtons->btnOK, &QPushButton::clicked, this, &TfrmTestNo::btnOKClick);
    fraButtons->btnCancel->setProperty("modalResult", 0);
    connect(fraButtons->btnCancel, &QPushButton::clicked, this, &TfrmTestNo::reject);
    // Typing and setText both raise textChanged, so the OK button follows the text however it
    // changes.
    connect(edtTestNo, &QLineEdit::textChanged, this, &TfrmTestNo::UpdateControls);
    connect(dtpExamDate, &QDateEdit::dateChanged, this, &TfrmTestNo::UpdateControls);
}

TestNoRules TfrmTestNo::rules() const
{
    // Read from the public flags at each call, so the caller can set them after construction.
    return {FreeText, CancelNotAllowed, TestNoRequired, edtTestNo->maxLength()};
}

std::string TfrmTestNo::testNoText() const
{
    // The rules take the text in cp1252, not in the edit's Unicode.
    return utf8ToCp1252(edtTestNo->text().toStdString());
}

void TfrmTestNo::showEvent(QShowEvent* event)
{
    TfrmBase::showEvent(event);
    // Centres on the full screen area. On a 1920 by 1080 screen at the origin, (959,539) less the
    // form's (183,133) puts the corner at (776,406).
    if (const QScreen* screen = this->screen())
        move(screen->geometry().center() - rect().center());
    // The date shows as every window of the program shows dates.
    dtpExamDate->setDisplayFormat(
        qtDatePattern((regional ? *regional : systemRegionalSettings()).shortDateFormat()));
    // Decided here and not in the constructor because the caller sets FreeText in between. The
    // flag keeps a second show from installing the filter twice; once installed, it stays.
    if (!FreeText && !m_digitsOnly) {
        installDigitKeyFilter(edtTestNo);
        m_digitsOnly = true;
    }
    edtTestNo->setFocus();
    const std::string text = testNoText();
    const std::string expanded = ExpandYearShorthand(text, clock ? *clock : systemClock());
    // Text that needs no expansion is left alone, along with its caret.
    if (expanded != text) {
        edtTestNo->setText(QString::fromStdString(cp1252ToUtf8(expanded)));
        edtTestNo->deselect();
        // Must follow setText, which moves the caret to the end; this puts it after the first two
        // characters.
        edtTestNo->setCursorPosition(2);
    }
    fraButtons->btnOK->setEnabled(!TestNoRequired);
    // Worked out at show time only, so CancelNotAllowed has to be set before the dialog runs.
    fraButtons->btnCancel->setEnabled(rules().cancelEnabled());
    // Comes last so that OK reflects the flags and the expanded text, even when no textChanged was
    // raised.
    UpdateControls();
}

void TfrmTestNo::UpdateControls()
{
    fraButtons->btnOK->setEnabled(rules().okEnabled(testNoText()));
}

void TfrmTestNo::refuse()
{
    // The answer is not looked at: whichever button closes the message, the dialog stays open and
    // the edit gets the focus back.
    MessageDlgHelp(messages ? *messages : applicationMessages(), this, "Test Number must be entered",
                   MessageType::Error, {MessageButton::Retry, MessageButton::Help}, kNoHelpContext);
    edtTestNo->setFocus();
}

void TfrmTestNo::btnOKClick()
{
    // Asked again at the click, apart from the enabled state UpdateControls sets.
    if (rules().okRefused(testNoText())) {
        refuse();
        return;
    }
    done(mrOk);
}

void TfrmTestNo::reject()
{
    // Returning without the base call is what keeps the dialog open; Cancel is connected to this
    // method as well.
    if (rules().cancelRefused()) {
        refuse();
        return;
    }
    TfrmBase::reject();
}

} // namespace km

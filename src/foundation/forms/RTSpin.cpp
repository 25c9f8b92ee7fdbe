// The extended-precision spin edit, its button pair and the repeating button.
#include "foundation/forms/RTSpin.h"

#include "platform/Codec.h"
#include "foundation/RegionalSettings.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionButton>
#include <QTimer>

namespace km {

namespace {

// Also the floor for the pair's width: resizeEvent widens a narrower TRTSpinButton back to it.
constexpr int kButtonWidth = 15;
// Holds only until the edit's first resizeEvent, which sets the height from the edit itself.
constexpr int kButtonHeight = 17;

// Widgets hold Unicode while values are kept as cp1252 bytes; UTF-8 is the step in between, here
// and in toStored.
QString toQt(const std::string& stored)
{
    return QString::fromStdString(cp1252ToUtf8(stored));
}

std::string toStored(const QString& text)
{
    return utf8ToCp1252(text.toStdString());
}

} // namespace

TTimerSpeedButton::TTimerSpeedButton(Direction direction, QWidget* parent)
    : QAbstractButton(parent), m_direction(direction)
{
    // A press leaves the focus where it is, so TRTSpinButton::eventFilter can decide who gets it.
    setFocusPolicy(Qt::NoFocus);
}

void TTimerSpeedButton::mousePressEvent(QMouseEvent* event)
{
    // The base runs first because it sets isDown(); tested earlier, a fresh press would not count
    // as down and no repeat would start.
    QAbstractButton::mousePressEvent(event);
    if (AllowTimer && isDown()) {
        if (!m_repeatTimer) {
            m_repeatTimer = new QTimer(this);
            m_repeatTimer->setObjectName("repeatTimer");
            connect(m_repeatTimer, &QTimer::timeout, this, &TTimerSpeedButton::timerExpired);
        }
        // The delay is set again on each press, since timerExpired left the shorter repeat
        // interval in the reused timer.
        m_repeatTimer->setInterval(kSpinRepeatDelayMs);
        m_repeatTimer->start();
    }
}

void TTimerSpeedButton::timerExpired()
{
    if (!m_repeatTimer)
        return;
    // The first tick ends the long delay; later ticks set the same interval again. The timer keeps
    // running while the pointer is off the button, so clicks resume when it comes back.
    m_repeatTimer->setInterval(kSpinRepeatIntervalMs);
    // Down and still under the mouse: Qt clears isDown() once the pointer
    // leaves the pressed button.
    if (isDown())
        emit clicked(false);
}

void TTimerSpeedButton::mouseReleaseEvent(QMouseEvent* event)
{
    // The base adds a click of its own when the release is over the button: a hold through three
    // ticks and then a release gives four clicks.
    QAbstractButton::mouseReleaseEvent(event);
    if (m_repeatTimer)
        m_repeatTimer->stop();
}

void TTimerSpeedButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QStyleOptionButton option;
    option.initFrom(this);
    option.state |= isDown() ? QStyle::State_Sunken : QStyle::State_Raised;
    style()->drawPrimitive(QStyle::PE_PanelButtonBevel, &option, &painter, this);
    QStyleOption arrow = option;
    const int shift = isDown() ? 1 : 0;
    // The shift moves the arrow without resizing it. On a 15 by 12 button it is 9 by 6 either way,
    // at (3,3) when up and at (4,4) when down.
    arrow.rect = rect().adjusted(3 + shift, 3 + shift, -3 + shift, -3 + shift);
    style()->drawPrimitive(m_direction == Direction::Up ? QStyle::PE_IndicatorArrowUp : QStyle::PE_IndicatorArrowDown,
                           &arrow, &painter, this);
    if (ShowFocusRect) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.rect = arrow.rect;
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
    }
}

// m_focused starts at the up button, so the key and focus handlers can use it without a null
// check. It is declared after FUpButton in the class, which is why it can be initialised from it.
TRTSpinButton::TRTSpinButton(QWidget* parent)
    : QWidget(parent),
      FUpButton(new TTimerSpeedButton(TTimerSpeedButton::Direction::Up, this)),
      FDownButton(new TTimerSpeedButton(TTimerSpeedButton::Direction::Down, this)),
      m_focused(FUpButton)
{
    FUpButton->setObjectName("FUpButton");
    FDownButton->setObjectName("FDownButton");
    for (auto* b : {FUpButton, FDownButton}) {
        b->AllowTimer = true;
        // The filter sees a press before the button does, so the focus has moved before the button
        // reacts.
        b->installEventFilter(this);
    }
    // Signal to signal: ordinary clicks, timer ticks and the clicks emitted in keyPressEvent all
    // leave through OnUpClick and OnDownClick.
    connect(FUpButton, &QAbstractButton::clicked, this, &TRTSpinButton::OnUpClick);
    connect(FDownButton, &QAbstractButton::clicked, this, &TRTSpinButton::OnDownClick);
    setFocusPolicy(Qt::NoFocus); // not a tab stop by default
    resize(20, 25);
}

void TRTSpinButton::adjustButtons()
{
    const int w = std::max(width(), kButtonWidth);
    // An odd height gives its spare pixel to the lower button: 25 splits into 12 and 13.
    const int half = height() / 2;
    FUpButton->setGeometry(0, 0, w, half);
    FDownButton->setGeometry(0, half, w, height() - half);
}

void TRTSpinButton::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // This resize can bring on another resizeEvent, which stops here because the width then equals
    // the minimum. adjustButtons applies the same minimum by itself.
    if (width() < kButtonWidth)
        resize(kButtonWidth, height());
    adjustButtons();
}

void TRTSpinButton::setFocusedButton(TTimerSpeedButton* button)
{
    // Under the constructor's NoFocus policy this returns at once and the up button stays the
    // marked one; set another policy for the mark to follow presses and keys.
    if (button == m_focused || focusPolicy() == Qt::NoFocus || !isEnabled())
        return;
    m_focused->ShowFocusRect = false;
    m_focused->update();
    m_focused = button;
    m_focused->ShowFocusRect = hasFocus();
    m_focused->update();
}

void TRTSpinButton::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Up:
        setFocusedButton(FUpButton);
        // The signal is emitted directly, so the button neither looks pressed nor starts its
        // repeat timer.
        emit FUpButton->clicked(false);
        break;
    case Qt::Key_Down:
        setFocusedButton(FDownButton);
        emit FDownButton->clicked(false);
        break;
    case Qt::Key_Space:
        emit m_focused->clicked(false);
        break;
    default:
        QWidget::keyPressEvent(event);
    }
}

void TRTSpinButton::focusInEvent(QFocusEvent* event)
{
    m_focused->ShowFocusRect = true;
    m_focused->update();
    QWidget::focusInEvent(event);
}

void TRTSpinButton::focusOutEvent(QFocusEvent* event)
{
    m_focused->ShowFocusRect = false;
    m_focused->update();
    QWidget::focusOutEvent(event);
}

// Moves the mark and the focus on a left press, then hands back the base result, so the button
// still receives the press.
bool TRTSpinButton::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonPress && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        // The constructor installs the filter on just the two buttons, so what is not the up
        // button is the down button.
        setFocusedButton(watched == FUpButton ? FUpButton : FDownButton);
        QWidget* control = FocusControl;
        // The test is on the TabFocus bit: a control with plain ClickFocus is passed over. The
        // pair itself is tried next, also when the control already has the focus; under NoFocus
        // that does nothing.
        if (control && control->focusPolicy() & Qt::TabFocus && control->isEnabled() && !control->hasFocus())
            control->setFocus(Qt::MouseFocusReason);
        else if (focusPolicy() & Qt::TabFocus && isEnabled() && !hasFocus())
            setFocus(Qt::MouseFocusReason);
    }
    return QWidget::eventFilter(watched, event);
}

// The settings are held by pointer and not owned, so an object given to setRegionalSettings must
// outlive the edit.
TSpinEditBase::TSpinEditBase(QWidget* parent)
    : QLineEdit(parent), m_button(new TRTSpinButton(this)), m_regional(&systemRegionalSettings())
{
    m_button->setObjectName("FButton");
    m_button->resize(kButtonWidth, kButtonHeight);
    m_button->FocusControl = this;
    // The lambda calls the virtual method at click time, when the derived class is complete;
    // UpClick and DownClick are pure here.
    connect(m_button, &TRTSpinButton::OnUpClick, this, [this] { UpClick(); });
    connect(m_button, &TRTSpinButton::OnDownClick, this, [this] { DownClick(); });
}

std::string TSpinEditBase::decimalSeparator() const
{
    return m_regional->decimalSeparator();
}

void TSpinEditBase::resizeEvent(QResizeEvent* event)
{
    QLineEdit::resizeEvent(event);
    // The text stops short of the button, which fills the right edge.
    m_button->setGeometry(width() - m_button->width() - 2, 2, m_button->width(), height() - 4);
    // Keeps text from running under the button. In an edit 100 wide and 24 high the button sits at
    // x 83, 15 wide and 20 high, and the right margin is 17.
    setTextMargins(0, 0, m_button->width() + 2, 0);
}

void TSpinEditBase::keyPressEvent(QKeyEvent* event)
{
    // Arrows are handled before the character filter, so IsValidChar has no say in stepping.
    if (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down) {
        event->key() == Qt::Key_Up ? UpClick() : DownClick();
        if (!arrowKeysConsumed())
            QLineEdit::keyPressEvent(event);
        return;
    }
    if ((event->matches(QKeySequence::Paste) || event->matches(QKeySequence::Cut)) && (!EditorEnabled || isReadOnly()))
        return;
    const QString text = event->text();
    // Keys without text, such as Home or Left, skip the filter and go straight to the line edit.
    if (text.size() == 1) {
        const std::string stored = toStored(text);
        // A character whose conversion comes back empty is judged as '?'.
        const char key = stored.empty() ? '?' : stored.front();
        if (!IsValidChar(key)) {
            QApplication::beep();
            return;
        }
        // Reached only if IsValidChar let '\r' through. A true result stops the key here, so
        // QLineEdit does not emit returnPressed for it.
        if (key == '\r' && enterPressed())
            return;
    }
    QLineEdit::keyPressEvent(event);
}

TRTSpinEdit::TRTSpinEdit(QWidget* parent) : TSpinEditBase(parent)
{
    // Set before the connection, so textWasChanged does not see this text and LastText starts
    // empty.
    setText("0");
    connect(this, &QLineEdit::textChanged, this, &TRTSpinEdit::textWasChanged);
}

RTSpinValueRules TRTSpinEdit::rules() const
{
    // Built anew on each call, so changes to the public limits or to the regional settings count
    // from the next read or format.
    return {MinValue, MaxValue, m_decimalPlaces, decimalSeparator()};
}

void TRTSpinEdit::setDecimalPlaces(int places)
{
    // The new count is stored first because setValue formats with it; the text read back is still
    // in the old form.
    m_decimalPlaces = places;
    setValue(Value());
}

// An empty edit reads as LastText. OnGetValue may then rewrite the text before the rules parse it,
// with LastText passed along as the second argument.
double TRTSpinEdit::Value() const
{
    std::string value = toStored(text());
    if (value.empty())
        value = LastText;
    if (OnGetValue)
        OnGetValue(const_cast<TRTSpinEdit*>(this), value);
    return rules().read(value, LastText);
}

void TRTSpinEdit::setValue(double value)
{
    // setText sends the caret to the end, so it is saved and put back, cut to the new length:
    // caret 5 in a text that becomes three characters long lands at 3.
    const int caret = cursorPosition();
    std::string shown = rules().format(value);
    if (OnSetValue)
        OnSetValue(this, shown);
    // If the text changes, textWasChanged runs inside this call, so a step raises OnChange before
    // OnButtonClick.
    setText(toQt(shown));
    setCursorPosition(std::min(caret, int(text().size())));
}

bool TRTSpinEdit::IsValidChar(char key) const
{
    return SpinIsValidChar(key, EditorEnabled, true, decimalSeparator());
}

void TRTSpinEdit::UpClick()
{
    if (isReadOnly())
        QApplication::beep();
    else
        setValue(Value() + Increment);
    // Sent for a read-only edit too, after the beep; false means up and true means down.
    emit OnButtonClick(false);
}

void TRTSpinEdit::DownClick()
{
    if (isReadOnly())
        QApplication::beep();
    else
        setValue(Value() - Increment);
    emit OnButtonClick(true);
}

bool TRTSpinEdit::enterPressed()
{
    setValue(Value());
    return true;
}

void TRTSpinEdit::focusOutEvent(QFocusEvent* event)
{
    // Done before the base call, which can emit editingFinished, so listeners find the reformatted
    // text.
    setValue(Value());
    QLineEdit::focusOutEvent(event);
}

void TRTSpinEdit::textWasChanged(const QString& text)
{
    const std::string stored = toStored(text);
    // Clearing the edit keeps LastText and raises nothing. After typing 12 and clearing, Value()
    // works from "12", and leaving the edit writes that value back.
    if (stored.empty() || stored == LastText)
        return;
    // Stored before the signal, so an OnChange handler that reads LastText gets the new text.
    LastText = stored;
    emit OnChange();
}

} // namespace km

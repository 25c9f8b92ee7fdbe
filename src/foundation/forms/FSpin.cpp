// The single-precision spin edit.
#include "foundation/forms/FSpin.h"

#include "platform/Codec.h"

#include <QApplication>

namespace km {

TFSpinEdit::TFSpinEdit(QWidget* parent) : TSpinEditBase(parent)
{
    // A fixed width: the layout a single size message gave the classic button.
    button()->setFixedWidth(13);
}

// Built anew on each call because the limits and precision are public fields that may change at
// any time.
FSpinValueRules TFSpinEdit::rules() const
{
    return {MinValue, MaxValue, Precision, decimalSeparator()};
}

float TFSpinEdit::Value() const
{
    return rules().read(utf8ToCp1252(text().toStdString()));
}

void TFSpinEdit::setValue(float value)
{
    setText(QString::fromStdString(cp1252ToUtf8(rules().format(value))));
}

std::string TFSpinEdit::TextNumber() const
{
    return rules().textNumber(Value());
}

bool TFSpinEdit::IsValidChar(char key) const
{
    return SpinIsValidChar(key, EditorEnabled, false, decimalSeparator());
}

// Starts from the text as it stands, so a number just typed is stepped even before focus leaves.
void TFSpinEdit::UpClick()
{
    if (isReadOnly())
        QApplication::beep();
    else
        setValue(Value() + Increment);
}

void TFSpinEdit::DownClick()
{
    if (isReadOnly())
        QApplication::beep();
    else
        setValue(Value() - Increment);
}

void TFSpinEdit::focusOutEvent(QFocusEvent* event)
{
    const float value = Value();
    // Compared as float again after clamping in double. A value within the limits leaves the text
    // as typed; only a changed one is rewritten, before the base class handles the loss of focus.
    if (float(ClampSpinValue(double(value), double(MinValue), double(MaxValue))) != value)
        setValue(value);
    TSpinEditBase::focusOutEvent(event);
}

} // namespace km

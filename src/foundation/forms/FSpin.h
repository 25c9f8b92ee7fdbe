// The spin edit for single-precision numbers of the answer-key form.
#pragma once

#include "foundation/forms/RTSpin.h"

namespace km {

class TFSpinEdit : public TSpinEditBase {
    Q_OBJECT
public:
    explicit TFSpinEdit(QWidget* parent = nullptr);

    float Increment = 1;
    float MinValue = 0;
    float MaxValue = 0;
    int Precision = 2;

    float Value() const;
    void setValue(float value);
    // The value with 5 significant digits.
    std::string TextNumber() const;

    bool IsValidChar(char key) const override;
    void UpClick() override;
    void DownClick() override;

protected:
    bool arrowKeysConsumed() const override { return false; }
    void focusOutEvent(QFocusEvent* event) override;

private:
    FSpinValueRules rules() const;
};

} // namespace km

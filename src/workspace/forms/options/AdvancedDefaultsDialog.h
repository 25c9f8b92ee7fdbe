// "Missing Mark Validation": the capture's two missing-mark thresholds.
#pragma once

#include "foundation/forms/BaseForm.h"

#include <cstdint>

class QCheckBox;
class QPushButton;
class QSpinBox;

namespace km {

struct TSystemRec;

// The stored threshold: the value when its box is ticked, else 0 (off).
constexpr std::uint8_t MissingThreshold(bool ticked, int value) noexcept
{
    return ticked ? static_cast<std::uint8_t>(value) : 0;
}

class TfrmAdvancedDefaults : public TfrmBase {
    Q_OBJECT
public:
    // Edits FirstMissing and PercentMissing of `settings` when OK is pressed;
    // the settings file is written by whoever saves the options.
    explicit TfrmAdvancedDefaults(TSystemRec& settings, QWidget* parent = nullptr);

private:
    void OptionsChanged();
    void btnOKClick();

    TSystemRec& m_settings;
    QCheckBox* cbFirstMissing;
    QSpinBox* seFirstMissing;
    QCheckBox* cbPercentMissing;
    QSpinBox* sePercentMissing;
    QPushButton* btnOK;
    QPushButton* btnCancel;
    QPushButton* btnHelp;
};

} // namespace km

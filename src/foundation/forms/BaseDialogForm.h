// The intermediate dialog class of the scan summary dialog; it adds nothing.
#pragma once

#include "foundation/forms/BaseForm.h"

namespace km {

class TfrmBaseDialog : public TfrmBase {
    Q_OBJECT
public:
    using TfrmBase::TfrmBase;
};

} // namespace km

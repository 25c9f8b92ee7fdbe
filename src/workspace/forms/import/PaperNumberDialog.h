// "Paper Number": which paper the records of an OCR data file belong to,
// when the file does not say.
#pragma once

#include "foundation/forms/BaseForm.h"

class QLabel;
class QSpinBox;

namespace km {

class TfraButtons;

class TfrmPaperNo : public TfrmBase {
    Q_OBJECT
public:
    explicit TfrmPaperNo(QWidget* parent = nullptr);

    // The highest paper number offered (the lowest is 1).
    void SetPaperCount(int count);
    void SetPaperNo(int paper);
    int GetPaperNo() const;

    QLabel* lblPaperNo;
    QSpinBox* spPaperNo;
    TfraButtons* fraButtons;
};

} // namespace km

// The tip of the day, shown at the main window's first activation.
#pragma once

#include "foundation/forms/BaseForm.h"
#include "workspace/startup/TipSource.h"

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace km {

class TfrmTip : public TfrmBase {
    Q_OBJECT
public:
    explicit TfrmTip(TipSource::Picker picker = {}, QWidget* parent = nullptr);

    void SetTipsFile(const std::filesystem::path& fileName) { m_tips.SetTipsFile(fileName); }
    // Shows one random tip; false when there is none.
    bool ShowRandomTip();
    // Shows the dialog modally when a tip could be shown; the modal result,
    // or mrNone when nothing was shown.
    int Execute();
    bool ShowTips() const;

private:
    TipSource m_tips;
    QLabel* lblTip;
    QPlainTextEdit* mTip;
    QCheckBox* chkShowTips;
    QPushButton* btnNext;
    QPushButton* btnClose;
};

} // namespace km

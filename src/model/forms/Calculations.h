// "Item Analysis Calculations": the standard deviation divisor and the share
// of candidates in the item discrimination groups, edited in a report
// options object the caller owns.
#pragma once

#include "foundation/forms/BaseForm.h"

class QButtonGroup;
class QGroupBox;
class QWidget;

namespace km {

class TfraButtons;
struct TReportOptions;

class TfrmCalculations : public TfrmBase {
    Q_OBJECT
public:
    explicit TfrmCalculations(QWidget* parent = nullptr);

    // The options edited; set before the form is shown.
    void SetReportOptions(TReportOptions* options);
    // Puts the form borderless into a page of another dialog, without its
    // buttons; that dialog calls fraButtonsbtnOKClick when it is confirmed.
    void EmbedInPage(QWidget* page);

    // Loads the controls from the options.
    void FormShow();
    // Stores the controls into the options.
    void fraButtonsbtnOKClick();

    QGroupBox* rgpStandardDeviation;
    QGroupBox* rgpThirdsAnalysis;
    TfraButtons* fraButtons;

    // The item chosen in each group, -1 when none.
    int standardDeviationIndex() const;
    int thirdsAnalysisIndex() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    TReportOptions* m_options = nullptr;
    QButtonGroup* m_standardDeviation;
    QButtonGroup* m_thirds;
};

} // namespace km

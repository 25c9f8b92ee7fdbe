// The item analysis calculation options dialog.
#include "model/forms/Calculations.h"

#include "foundation/forms/FormParts.h"
#include "foundation/forms/TvdButtons.h"
#include "model/reporting/ReportOptions.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace km {
namespace {

// The values stored for the two discrimination choices, in percent. FormShow recognises the second
// by a narrow range around it, so the two places must change together.
constexpr float kThirdsProportion = 33.33f;
constexpr float kTwentySevenPercent = 27.5f;

// Builds one radio button per text and numbers them from 0 in list order. FormShow and
// fraButtonsbtnOKClick rely on these ids, so reordering the texts would change what gets stored.
QButtonGroup* radioGroup(QGroupBox* box, std::initializer_list<const char*> items)
{
    auto* group = new QButtonGroup(box);
    auto* layout = new QVBoxLayout(box);
    for (const char* item : items) {
        auto* radio = new QRadioButton(item, box);
        // The size is read before the button joins the group, so the first button gets id 0 and
        // the second id 1.
        group->addButton(radio, group->buttons().size());
        layout->addWidget(radio);
    }
    return group;
}

void choose(QButtonGroup* group, int index)
{
    if (auto* button = group->button(index))
        button->setChecked(true);
}

} // namespace

TfrmCalculations::TfrmCalculations(QWidget* parent) : TfrmBase("TfrmCalculations", parent)
{
    setObjectName("frmCalculations");
    setWindowTitle("Item Analysis Calculations");

    rgpStandardDeviation = new QGroupBox("Standard Deviation", this);
    rgpStandardDeviation->setObjectName("rgpStandardDeviation");
    m_standardDeviation = radioGroup(rgpStandardDeviation, {"Use population Standard Deviation (/n)",
                                                            "Use sample Standard Devation (/(n-1))"});
    rgpThirdsAnalysis = new QGroupBox("Item Discrimination", this);
    rgpThirdsAnalysis->setObjectName("rgpThirdsAnalysis");
    m_thirds = radioGroup(rgpThirdsAnalysis, {"Use 33% Item Discrimination", "Use 27.5% Item Discrimination"});

    fraButtons = new TfraButtons(this);
    fraButtons->setObjectName("fraButtons");
    fraButtons->btnOK->setProperty("modalResult", 0);
    // The choices are stored before accept closes the dialog, so the caller finds the options
    // already updated.
    connect(fraButtons->btnOK, &QPushButton::clicked, this, [this] {
        fraButtonsbtnOKClick();
        accept();
    });

    auto* column = new QVBoxLayout(this);
    column->addWidget(rgpStandardDeviation);
    column->addWidget(rgpThirdsAnalysis);
    column->addStretch();
    column->addWidget(fraButtons);
}

void TfrmCalculations::SetReportOptions(TReportOptions* options)
{
    // Only the pointer is kept, so the options must outlive the form's use of them. While it is
    // null, both loading and storing do nothing.
    m_options = options;
}

void TfrmCalculations::EmbedInPage(QWidget* page)
{
    EmbedFormInPage(this, page);
    fraButtons->hide();
}

void TfrmCalculations::showEvent(QShowEvent* event)
{
    // Every show event reloads the controls, which replaces any choice not yet stored in the
    // options.
    TfrmBase::showEvent(event);
    FormShow();
}

void TfrmCalculations::FormShow()
{
    if (!m_options)
        return;
    choose(m_standardDeviation, m_options->StandardDeviation ? 0 : 1);
    // A range instead of an equality test, because the value is a float. Everything outside it
    // shows as the 33% choice, so confirming with 30.0 in the options stores 33.33.
    const bool twentySeven = m_options->ThirdsProportion > 27.4f && m_options->ThirdsProportion < 27.6f;
    choose(m_thirds, twentySeven ? 1 : 0);
}

void TfrmCalculations::fraButtonsbtnOKClick()
{
    if (!m_options)
        return;
    // checkedId is -1 when no button is chosen; the option then keeps its value.
    if (const int sd = m_standardDeviation->checkedId(); sd >= 0)
        m_options->StandardDeviation = sd == 0;
    if (const int thirds = m_thirds->checkedId(); thirds >= 0)
        m_options->ThirdsProportion = thirds == 0 ? kThirdsProportion : kTwentySevenPercent;
}

int TfrmCalculations::standardDeviationIndex() const
{
    return m_standardDeviation->checkedId();
}

int TfrmCalculations::thirdsAnalysisIndex() const
{
    return m_thirds->checkedId();
}

} // namespace km

// The export layout dialog.
#include "reports/forms/ExportLayoutsDialog.h"

#include "foundation/forms/FormParts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QSpinBox>

namespace km {

namespace {

const LayoutBarText kExportText{"Export Options",
    "Double click a column name or press Add to place it on the bar. Drag the column titles to change their "
    "order. Each column shows its width in characters in a fixed-length record.",
    nullptr};

} // namespace

// Hands the base class an ExportLayoutEditor; the cast in editor() relies on exactly this type.
// The decimals box is filled at the end from the editor's layout.
TfrmSetExprtFields::TfrmSetExprtFields(ini::CustomIniFile& settings, std::vector<TFieldPlacement> fields,
    const TSheetDef* sheet, const std::string& candNoLabel, const std::string& candNameLabel, bool percentageExam,
    bool mayErase, FieldPlacementServices services, QWidget* parent)
    : LayoutBarDialog("TfrmSetExprtFields",
          std::make_unique<ExportLayoutEditor>(settings, std::move(fields), sheet, candNoLabel, candNameLabel,
              percentageExam, mayErase),
          services, kExportText, parent)
{
    m_extraRow->addWidget(new QLabel(QStringLiteral("Scores to"), this));
    speDecimals = named(new QSpinBox(this), "speDecimals");
    // The spin box keeps its value within this range, so a stored value of 6 would show as 4 and
    // reach the editor as 4 on confirmation.
    speDecimals->setRange(0, 4);
    m_extraRow->addWidget(speDecimals);
    m_extraRow->addWidget(new QLabel(QStringLiteral("decimal places"), this));
    m_extraRow->addStretch();
    initialise();
    speDecimals->setValue(editor().layout().Decimals);
}

std::string TfrmSetExprtFields::barCellText(const TFieldPlacement& column) const
{
    return std::to_string(ExportFieldWidth(column));
}

// The spin box is not connected to the editor, so this is where a changed number of decimals gets
// into the layout.
void TfrmSetExprtFields::beforeConfirm()
{
    editor().SetDecimals(speDecimals->value());
}

} // namespace km

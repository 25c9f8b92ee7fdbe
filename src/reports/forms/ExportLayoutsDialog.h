// "Export Options" of the custom export: the columns of the export on the
// layout bar with each column's width in characters, the sort order, the
// decimal places of scores and the named layouts. The rules are in
// ExportLayoutEditor.
#pragma once

#include "reports/exports/ExportLayouts.h"
#include "reports/forms/LayoutBarDialog.h"

#include <string>
#include <vector>

class QSpinBox;

namespace km {

class TfrmSetExprtFields : public LayoutBarDialog {
    Q_OBJECT
public:
    // `fields` is the field list (BuildReportFieldList without the rank).
    TfrmSetExprtFields(ini::CustomIniFile& settings, std::vector<TFieldPlacement> fields, const TSheetDef* sheet,
        const std::string& candNoLabel, const std::string& candNameLabel, bool percentageExam, bool mayErase,
        FieldPlacementServices services, QWidget* parent = nullptr);

    ExportLayoutEditor& editor() noexcept { return static_cast<ExportLayoutEditor&>(barEditor()); }

protected:
    // The column's width in characters.
    std::string barCellText(const TFieldPlacement& column) const override;
    void beforeConfirm() override;

private:
    QSpinBox* speDecimals = nullptr;
};

} // namespace km

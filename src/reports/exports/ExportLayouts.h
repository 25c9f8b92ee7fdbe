// The custom export's column layouts ([Exports], [Export<n>]) and record
// layout ([Export Record]) in the settings file, and each column's character
// width and quoting as the fixed-length and delimited records use them.
#pragma once

#include "model/reporting/ReportOptions.h"
#include "reports/LayoutBarEditor.h"

#include <algorithm>

#include <cstdint>
#include <string>
#include <vector>

namespace km {

namespace ini {
class CustomIniFile;
}
struct TSheetDef;

// A column's width in characters in a fixed-length record: a user field's
// length; 12 for the candidate number, 50 for the name; from field 3 on the
// widths run 8, 8, 8, 30 by field number (not by the kind of score), which
// fixed-width readers of existing exports rely on.
int ExportFieldWidth(const TFieldPlacement& column) noexcept;
// Whether a delimited record may enclose the column's value in the string
// delimiter: a user field's text flag; the name; every fourth field from 6.
bool ExportFieldIsText(const TFieldPlacement& column) noexcept;

// One stored layout as the settings file holds it.
struct ExportLayout {
    std::uint8_t SortOrder = 0; // as TCandReportList: 0 number, 1 name, 2 raw, 3 screen, 4 weighted
    std::uint8_t Decimals = 2;
    std::vector<TFieldPlacement> Columns;
};

// The pixel width a column gets on the layout bar when none is stored.
inline constexpr int kExportBarWidth = 600;
inline constexpr int kExportDefaultColumnWidth = 64;

// [Exports]: the layout names, "Last Used Layout" when none.
std::vector<std::string> LoadExportLayoutNames(const ini::CustomIniFile& settings);
void SaveExportLayoutNames(ini::CustomIniFile& settings, const std::vector<std::string>& names);

// [Export<n>] placed against the field list: a stored field number beyond
// the list drops the column; a stored user-field number makes the column that
// user field of `sheet`. A section without columns gives candidate number,
// name and the master exam's raw score, and is erased when `mayErase`.
ExportLayout LoadExportLayout(ini::CustomIniFile& settings, int n, const std::vector<TFieldPlacement>& fields,
    const TSheetDef* sheet, bool mayErase);
void SaveExportLayout(ini::CustomIniFile& settings, int n, const ExportLayout& layout);

// The editing state of "Export Options": the layout bar's rules over the
// [Exports] layouts, with the decimals of the layout.
class ExportLayoutEditor final : public LayoutBarEditor {
public:
    // `mayErase`: an empty layout's section may be erased (the settings
    // file can be written).
    ExportLayoutEditor(ini::CustomIniFile& settings, std::vector<TFieldPlacement> fields, const TSheetDef* sheet,
        std::string candNoLabel, std::string candNameLabel, bool percentageExam, bool mayErase);

    // The layout as last loaded or confirmed.
    const ExportLayout& layout() const noexcept { return m_layout; }
    void SetDecimals(int decimals) noexcept { m_layout.Decimals = std::uint8_t(std::clamp(decimals, 0, 4)); }

protected:
    std::vector<std::string> LoadNames() override;
    void SaveNames(const std::vector<std::string>& names) override;
    void LoadStoredLayout(int n) override;
    void SaveStoredLayout(int n) override;
    void MoveStoredLayout(int from, int to) override;
    void EraseStoredLayout(int n) override;
    std::uint8_t LayoutSortOrder() const override { return m_layout.SortOrder; }
    void SetLayoutSortOrder(std::uint8_t order) override { m_layout.SortOrder = order; }
    const std::vector<TFieldPlacement>& LayoutColumns() const override { return m_layout.Columns; }
    void SetLayoutColumns(std::vector<TFieldPlacement> columns) override { m_layout.Columns = std::move(columns); }
    void ColumnAdded(TFieldPlacement& column) const override { column.Width = kExportDefaultColumnWidth; }
    // The columns shown at the time of a delete become layout 0.
    bool KeepBarOnDelete() const override { return true; }

private:
    const TSheetDef* m_sheet;
    bool m_mayErase;
    ExportLayout m_layout;
};

// Record structure and delimiters ([Export Record]).
struct ExportRecordLayout {
    bool FixedLength = false;
    bool FieldNames = false;
    int Separator = 0; // 0 list separator, 1 tab, 2 blank, 3 other
    std::string SepChar = ",";
    int Delimiter = 2; // 0 none, 1 single quote, 2 double quote, 3 other
    std::string DelimChar = "\"";

    // The field delimiter. An "Other" left empty falls back to ',', so a
    // delimited record never runs its fields together.
    std::string fieldDelimiter(const std::string& listSeparator) const;
    // The string delimiter; empty for none. An "Other" left empty falls back
    // to the double quote.
    std::string stringDelimiter() const;
};

ExportRecordLayout LoadRecordLayout(const ini::CustomIniFile& settings);
void SaveRecordLayout(ini::CustomIniFile& settings, const ExportRecordLayout& layout);

} // namespace km

// Export column layouts and record layout in the settings file.
#include "reports/exports/ExportLayouts.h"

#include "model/sheet/SheetDef.h"
#include "platform/ini/IniFile.h"
#include "reports/LayoutNames.h"

#include <algorithm>

namespace km {

namespace {

constexpr const char* kNamesSection = "Exports";
constexpr const char* kLastUsedLayout = "Last Used Layout";
constexpr const char* kRecordSection = "Export Record";

std::string layoutSection(int n)
{
    return "Export" + std::to_string(n);
}

std::int16_t toBarWidth(long pixels)
{
    // Clamped before narrowing, since a larger number from the settings file would not fit 16
    // bits: 40000 becomes 32767 and -5 becomes 0.
    return std::int16_t(std::clamp<long>(pixels, 0, 32767));
}

// The stored column as a field of the list, or nothing when the list lacks it.
bool placeColumn(TFieldPlacement& column, const std::vector<TFieldPlacement>& fields, const TSheetDef* sheet)
{
    // Field numbers count from 1. The test for less than 1 comes first, because a negative number
    // cast to size_t would turn huge.
    if (column.FieldNo < 1 || std::size_t(column.FieldNo) > fields.size())
        return false;
    const TFieldPlacement& field = fields[std::size_t(column.FieldNo - 1)];
    // Caption and kind come from the current field list; the settings file stores only the field
    // number, the width and the user field.
    column.Caption = field.Caption;
    column.Kind = field.Kind;
    // User fields count from 1 as well. Without a sheet, or with a number beyond its lookups, the
    // column is still placed but keeps its default text flag and length.
    if (column.UserField > 0 && sheet && std::size_t(column.UserField) <= sheet->Info.Lookups.size()) {
        const TLookupSpec& lookup = sheet->Info.Lookups[std::size_t(column.UserField - 1)];
        column.IsText = lookup.Type == kLookupCoded || lookup.Type == kLookupDate || lookup.Type == kLookupText;
        column.Length = lookup.DataLength;
    }
    return true;
}

} // namespace

int ExportFieldWidth(const TFieldPlacement& column) noexcept
{
    // User fields are tested first, because such a column carries a field number too and would
    // otherwise get that field's width.
    if (column.UserField > 0)
        return column.Length;
    if (column.FieldNo == 1)
        return 12;
    if (column.FieldNo == 2)
        return 50;
    // Fields 6, 10, 14 and so on leave a remainder of 3 and get 30 characters, the rest 8: field 5
    // gives (5 - 3) % 4 = 2, so 8.
    return (column.FieldNo - 3) % 4 == 3 ? 30 : 8;
}

bool ExportFieldIsText(const TFieldPlacement& column) noexcept
{
    if (column.UserField > 0)
        return column.IsText;
    if (column.FieldNo == 1)
        return false;
    if (column.FieldNo == 2)
        return true;
    // The same remainder rule as in ExportFieldWidth, so the 30-character fields are the text
    // fields; change both together.
    return column.FieldNo >= 3 && (column.FieldNo - 3) % 4 == 3;
}

std::vector<std::string> LoadExportLayoutNames(const ini::CustomIniFile& settings)
{
    return LoadLayoutNames(settings, kNamesSection, kLastUsedLayout);
}

void SaveExportLayoutNames(ini::CustomIniFile& settings, const std::vector<std::string>& names)
{
    SaveLayoutNames(settings, kNamesSection, names);
}

ExportLayout LoadExportLayout(ini::CustomIniFile& settings, int n, const std::vector<TFieldPlacement>& fields,
    const TSheetDef* sheet, bool mayErase)
{
    const std::string section = layoutSection(n);
    ExportLayout layout;
    // Both values are clamped before they are narrowed to a byte: a stored 9 becomes 4, and a
    // stored -1 becomes 0 rather than 255.
    layout.Decimals = std::uint8_t(std::clamp(settings.readInteger(section, "Decimals", 2), 0, 4));
    layout.SortOrder = std::uint8_t(std::clamp(settings.readInteger(section, "SortOrder", 0), 0, 4));
    const int count = settings.readInteger(section, "FieldCount", 0);
    for (int c = 0; c < count; ++c) {
        const std::string index = std::to_string(c);
        TFieldPlacement column;
        // A missing entry reads as field 1, the candidate number, so a gap in the numbering does
        // not drop a column.
        column.FieldNo = settings.readInteger(section, "FieldNo" + index, 1);
        column.Width = toBarWidth(settings.readInteger(section, "Width" + index, kExportBarWidth));
        column.UserField = settings.readInteger(section, "User" + index, 0);
        // A dropped column leaves no hole: the ones after it move up in layout.Columns.
        if (placeColumn(column, fields, sheet))
            layout.Columns.push_back(std::move(column));
    }
    // Tests the stored count, not the columns placed. A section whose columns were all dropped by
    // placeColumn therefore stays in the file and gets no default columns.
    if (count == 0) {
        if (mayErase)
            settings.eraseSection(section);
        // The defaults pass through placeColumn too, which gives them their captions and leaves
        // out those a shorter field list lacks.
        for (std::int32_t fieldNo : {1, 2, 3}) {
            TFieldPlacement column;
            column.FieldNo = fieldNo;
            column.Width = kExportDefaultColumnWidth;
            if (placeColumn(column, fields, sheet))
                layout.Columns.push_back(std::move(column));
        }
    }
    return layout;
}

void SaveExportLayout(ini::CustomIniFile& settings, int n, const ExportLayout& layout)
{
    const std::string section = layoutSection(n);
    settings.apply([&](ini::CustomIniFile& file) {
        // Erased first, because the column keys are numbered: going from five columns to three
        // would otherwise leave FieldNo3 and FieldNo4 behind.
        file.eraseSection(section);
        file.writeInteger(section, "FieldCount", std::int32_t(layout.Columns.size()));
        file.writeInteger(section, "SortOrder", layout.SortOrder);
        file.writeInteger(section, "Decimals", layout.Decimals);
        for (std::size_t c = 0; c < layout.Columns.size(); ++c) {
            const TFieldPlacement& column = layout.Columns[c];
            const std::string index = std::to_string(c);
            file.writeInteger(section, "FieldNo" + index, column.FieldNo);
            file.writeInteger(section, "Width" + index, column.Width);
            // Zero means no user field and is also what LoadExportLayout assumes for a missing
            // key, so it need not be written.
            if (column.UserField != 0)
                file.writeInteger(section, "User" + index, column.UserField);
        }
    });
}

// Keeps `sheet` as a plain pointer and reads through it on every later load, so the sheet must
// outlive the editor; null is allowed. The layout holds its defaults until LoadStoredLayout runs.
ExportLayoutEditor::ExportLayoutEditor(ini::CustomIniFile& settings, std::vector<TFieldPlacement> fields,
    const TSheetDef* sheet, std::string candNoLabel, std::string candNameLabel, bool percentageExam, bool mayErase)
    : LayoutBarEditor(settings, std::move(fields), std::move(candNoLabel), std::move(candNameLabel), percentageExam),
      m_sheet(sheet), m_mayErase(mayErase)
{
}

std::vector<std::string> ExportLayoutEditor::LoadNames()
{
    return LoadExportLayoutNames(m_settings);
}

void ExportLayoutEditor::SaveNames(const std::vector<std::string>& names)
{
    SaveExportLayoutNames(m_settings, names);
}

void ExportLayoutEditor::LoadStoredLayout(int n)
{
    m_layout = LoadExportLayout(m_settings, n, fields(), m_sheet, m_mayErase);
}

void ExportLayoutEditor::SaveStoredLayout(int n)
{
    // Writes m_layout as it stands, so changes made through the setters must be in it before this
    // is called.
    SaveExportLayout(m_settings, n, m_layout);
}

void ExportLayoutEditor::MoveStoredLayout(int from, int to)
{
    // Copies by loading and saving, which leaves m_layout untouched. Columns the field list lacks
    // are lost on the way, and an empty source arrives as the default columns. The source section
    // is not erased here.
    SaveExportLayout(m_settings, to, LoadExportLayout(m_settings, from, fields(), m_sheet, false));
}

void ExportLayoutEditor::EraseStoredLayout(int n)
{
    m_settings.eraseSection(layoutSection(n));
}

std::string ExportRecordLayout::fieldDelimiter(const std::string& listSeparator) const
{
    // Only the "other" choice is cut to its first character; the list separator is used whole. The
    // default branch covers 0 and any number outside 1 to 3.
    switch (Separator) {
    case 1:
        return "\t";
    case 2:
        return " ";
    case 3:
        return SepChar.empty() ? std::string(",") : SepChar.substr(0, 1);
    default:
        return listSeparator.empty() ? std::string(",") : listSeparator;
    }
}

std::string ExportRecordLayout::stringDelimiter() const
{
    // An empty result means no delimiter at all, which is why only 0 returns it; 2 and unknown
    // numbers share the double quote.
    switch (Delimiter) {
    case 0:
        return {};
    case 1:
        return "'";
    case 3:
        return DelimChar.empty() ? std::string("\"") : DelimChar.substr(0, 1);
    default:
        return "\"";
    }
}

ExportRecordLayout LoadRecordLayout(const ini::CustomIniFile& settings)
{
    ExportRecordLayout layout;
    // Only a stored 1 selects fixed length; any other number means delimited records.
    layout.FixedLength = settings.readInteger(kRecordSection, "Length", 0) == 1;
    layout.FieldNames = settings.readBool(kRecordSection, "Names", false);
    // Out-of-range numbers move to the nearest choice, so a stored 7 becomes 3 and the separator
    // character is read as well.
    layout.Separator = std::clamp(settings.readInteger(kRecordSection, "Separator", 0), 0, 3);
    if (layout.Separator == 3)
        layout.SepChar = settings.readString(kRecordSection, "Sep Char", ",");
    layout.Delimiter = std::clamp(settings.readInteger(kRecordSection, "Delimiter", 2), 0, 3);
    if (layout.Delimiter == 3)
        layout.DelimChar = settings.readString(kRecordSection, "Delim Char", "\"");
    return layout;
}

void SaveRecordLayout(ini::CustomIniFile& settings, const ExportRecordLayout& layout)
{
    settings.apply([&](ini::CustomIniFile& file) {
        file.writeInteger(kRecordSection, "Length", layout.FixedLength ? 1 : 0);
        file.writeBool(kRecordSection, "Names", layout.FieldNames);
        file.writeInteger(kRecordSection, "Separator", layout.Separator);
        // The character is stored only with choice 3. Nothing is erased first, so one saved
        // earlier can remain in the section, but LoadRecordLayout ignores it under the other
        // choices.
        if (layout.Separator == 3)
            file.writeString(kRecordSection, "Sep Char", layout.SepChar);
        file.writeInteger(kRecordSection, "Delimiter", layout.Delimiter);
        if (layout.Delimiter == 3)
            file.writeString(kRecordSection, "Delim Char", layout.DelimChar);
    });
}

} // namespace km

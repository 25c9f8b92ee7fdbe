// Spreadsheet output through libxlsxwriter, rows streamed as they come.
#include "platform/canvas/DocumentSinks.h"

#include "platform/Codec.h"
#include "platform/Error.h"
#include "platform/canvas/TextLayout.h"

#include <xlsxwriter.h>

#include <charconv>
#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace km::canvas {

namespace {

constexpr double kCharactersPerInch = 13; // column width units per inch, roughly
constexpr double kPixelsPerInch = 96;      // the sheet's unit for picture offsets
constexpr lxw_col_t kMaxColumns = 16384;
constexpr int kMaxDecimals = 15;           // beyond this a double no longer holds the text

// A number as printed, with how many decimals it shows.
struct PrintedNumber {
    double value = 0;
    int decimals = 0;
};

// A text that is a plain decimal ("42", "-7.25", with the report's decimal
// separator) and that formatting the number with as many decimals gives back
// exactly; anything else stays text ("000001", "1,234", "5.", "-0", "1e5").
std::optional<PrintedNumber> plainNumber(std::string_view text, char separator)
{
    const std::size_t digitsFrom = !text.empty() && text[0] == '-' ? 1 : 0;
    const std::size_t point = text.find(separator);
    const std::size_t integerEnd = point == std::string_view::npos ? text.size() : point;
    const auto allDigits = [](std::string_view part) {
        return !part.empty() && part.find_first_not_of("0123456789") == std::string_view::npos;
    };
    if (!allDigits(text.substr(digitsFrom, integerEnd - digitsFrom)))
        return std::nullopt;
    int decimals = 0;
    if (point != std::string_view::npos) {
        if (!allDigits(text.substr(point + 1)))
            return std::nullopt;
        decimals = int(text.size() - point - 1);
    }
    if (decimals > kMaxDecimals)
        return std::nullopt;
    std::string plain(text);
    if (point != std::string_view::npos)
        plain[point] = '.';
    PrintedNumber number;
    number.decimals = decimals;
    const auto [end, error] = std::from_chars(plain.data(), plain.data() + plain.size(), number.value);
    if (error != std::errc() || end != plain.data() + plain.size() || (number.value == 0 && digitsFrom == 1))
        return std::nullopt;
    char back[64];
    const auto written = std::to_chars(back, back + sizeof back, number.value, std::chars_format::fixed, decimals);
    if (written.ec != std::errc() || std::string_view(back, std::size_t(written.ptr - back)) != plain)
        return std::nullopt;
    return number;
}

// The spreadsheet number format showing a number's decimals: "0", "0.00".
std::string numberFormat(int decimals)
{
    return decimals == 0 ? "0" : "0." + std::string(std::size_t(decimals), '0');
}

struct WorkbookClose {
    void operator()(lxw_workbook* w) const { workbook_close(w); }
};

} // namespace

struct XlsxSink::Impl {
    std::filesystem::path target;
    std::optional<ReplacementFile> file;
    std::unique_ptr<lxw_workbook, WorkbookClose> workbook;
    lxw_worksheet* sheet = nullptr;
    lxw_row_t row = 0;
    char decimalSeparator = '.';
    std::map<lxw_col_t, bool> sizedColumns;
    // Bold, italic, shade, box lines, alignment, decimals (-1 for text).
    using FormatKey = std::tuple<bool, bool, int, unsigned, Justify, int>;
    std::map<FormatKey, lxw_format*> formats;

    lxw_format* format(const Font& font, const CellItem* cell, int decimals)
    {
        const FormatKey key{font.bold, font.italic, cell ? cell->shade : 0, cell ? cell->lines : 0u,
            cell ? cell->justify : Justify::Left, decimals};
        if (const auto found = formats.find(key); found != formats.end())
            return found->second;
        lxw_format* f = workbook_add_format(workbook.get());
        if (font.bold)
            format_set_bold(f);
        if (font.italic)
            format_set_italic(f);
        if (decimals >= 0)
            format_set_num_format(f, numberFormat(decimals).c_str());
        if (cell) {
            if (cell->shade > 0) {
                const int grey = int(255 * (1.0 - std::min(cell->shade, 100) / 100.0));
                format_set_pattern(f, LXW_PATTERN_SOLID);
                format_set_bg_color(f, lxw_color_t(grey << 16 | grey << 8 | grey));
            }
            if (cell->lines & kBoxLeft)
                format_set_left(f, LXW_BORDER_THIN);
            if (cell->lines & kBoxRight)
                format_set_right(f, LXW_BORDER_THIN);
            if (cell->lines & kBoxTop)
                format_set_top(f, LXW_BORDER_THIN);
            if (cell->lines & kBoxBottom)
                format_set_bottom(f, LXW_BORDER_THIN);
            if (cell->justify == Justify::Right)
                format_set_align(f, LXW_ALIGN_RIGHT);
            else if (cell->justify == Justify::Center)
                format_set_align(f, LXW_ALIGN_CENTER);
        }
        formats.emplace(key, f);
        return f;
    }

    void check(lxw_error error)
    {
        if (error != LXW_NO_ERROR)
            throw Error("The spreadsheet " + target.string() + " cannot be written: " + lxw_strerror(error) + ".");
    }

    // A text as a number where it is one, else as a string; a cell without
    // text keeps its shade and box lines as a formatted blank.
    void writeCell(lxw_col_t column, const std::string& text, const Font& font, const CellItem* cell)
    {
        if (text.empty()) {
            check(worksheet_write_blank(sheet, row, column, format(font, cell, -1)));
        } else if (const auto number = plainNumber(text, decimalSeparator)) {
            check(worksheet_write_number(sheet, row, column, number->value, format(font, cell, number->decimals)));
        } else {
            check(worksheet_write_string(sheet, row, column, cp1252ToUtf8(text).c_str(), format(font, cell, -1)));
        }
    }

    // Each printed line with something to show becomes a row; returns the
    // row of each line (a line with nothing to show, that of the next row).
    std::vector<lxw_row_t> writeLines(const Page& page, const std::vector<PrintedLine>& lines)
    {
        std::vector<lxw_row_t> rows;
        for (const auto& line : lines) {
            rows.push_back(row);
            bool any = false;
            lxw_col_t nextFree = 0;
            for (const auto& piece : line.texts) {
                const lxw_col_t column = piece.cell ? lxw_col_t(piece.cell->column) : nextFree;
                nextFree = std::max(nextFree, lxw_col_t(column + 1));
                const bool blankCell = piece.cell && (piece.cell->shade > 0 || piece.cell->lines != kBoxNone);
                if ((piece.run->text.empty() && !blankCell) || column >= kMaxColumns)
                    continue;
                writeCell(column, piece.run->text, page.fontOf(*piece.run).font, piece.cell);
                if (piece.cell && !sizedColumns[column]) {
                    sizedColumns[column] = true;
                    worksheet_set_column(sheet, column, column, piece.cell->box.width() * kCharactersPerInch, nullptr);
                }
                any = true;
            }
            if (any)
                ++row;
        }
        return rows;
    }

    // A picture goes to the row of the first line at or below its top (below
    // every line of its page: the row after them) and to the column of the
    // tab cell it starts in, offset within that column.
    void placePicture(const Page& page, const std::vector<PrintedLine>& lines, const std::vector<lxw_row_t>& rows,
        const PictureItem& picture)
    {
        lxw_row_t at = row;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (lines[i].baseline >= picture.rect.top) {
                at = rows[i];
                break;
            }
        }
        const CellItem* under = nullptr;
        for (const auto& item : page.items) {
            const auto* cell = std::get_if<CellItem>(&item);
            if (cell && cell->box.left <= picture.rect.left + 1e-9 && (!under || cell->box.left > under->box.left))
                under = cell;
        }
        const lxw_col_t column = under ? lxw_col_t(under->column) : 0;
        insertPicture(at, column, under ? picture.rect.left - under->box.left : 0.0, picture);
    }

    void insertPicture(lxw_row_t at, lxw_col_t column, double offsetInches, const PictureItem& item)
    {
        const auto png = item.picture->toPng();
        lxw_image_options options{};
        options.x_offset = std::int32_t(std::lround(std::max(offsetInches, 0.0) * kPixelsPerInch));
        options.x_scale = item.rect.width() * kPixelsPerInch / item.picture->width;
        options.y_scale = item.rect.height() * kPixelsPerInch / item.picture->height;
        check(worksheet_insert_image_buffer_opt(sheet, at, column, png.data(), png.size(), &options));
    }
};

XlsxSink::XlsxSink(std::filesystem::path target) : m_impl(std::make_unique<Impl>())
{
    m_impl->target = std::move(target);
}

// Without endDocument the workbook is closed into the temporary, which the
// replacement file then removes: the target is left as it was.
XlsxSink::~XlsxSink()
{
    m_impl->workbook.reset();
}

void XlsxSink::beginDocument(const DocumentInfo& info)
{
    m_impl->file.emplace(m_impl->target);
    // Constant-memory mode streams each row to a temporary file as it is
    // finished, so a long report does not grow the memory it takes.
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    std::string tmpdir = m_impl->file->temporaryPath().parent_path().string();
    options.tmpdir = tmpdir.data();
    m_impl->workbook.reset(workbook_new_opt(m_impl->file->temporaryPath().c_str(), &options));
    if (!m_impl->workbook)
        throw Error("The spreadsheet " + m_impl->target.string() + " cannot be created.");
    lxw_doc_properties properties{};
    std::string title = cp1252ToUtf8(info.title);
    properties.title = title.data();
    workbook_set_properties(m_impl->workbook.get(), &properties);
    m_impl->sheet = workbook_add_worksheet(m_impl->workbook.get(), "Report");
    m_impl->decimalSeparator = info.decimalSeparator;
}

void XlsxSink::addPage(const Page& page)
{
    const auto lines = printedLines(page);
    const auto rows = m_impl->writeLines(page, lines);
    for (const auto& item : page.items) {
        if (const auto* picture = std::get_if<PictureItem>(&item))
            m_impl->placePicture(page, lines, rows, *picture);
    }
}

void XlsxSink::endDocument()
{
    const lxw_error error = workbook_close(m_impl->workbook.release());
    m_impl->check(error);
    m_impl->file->commit();
}

} // namespace km::canvas

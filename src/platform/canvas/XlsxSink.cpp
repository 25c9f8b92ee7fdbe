// Spreadsheet output through libxlsxwriter, rows streamed as they come.
#include "platform/canvas/DocumentSinks.h"

#include "platform/Codec.h"
#include "platform/Error.h"
#include "platform/canvas/TextLayout.h"

#include <xlsxwriter.h>

#include <map>
#include <tuple>

namespace km::canvas {

namespace {

constexpr double kCharactersPerInch = 13; // column width units per inch, roughly
constexpr lxw_col_t kMaxColumns = 16384;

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
    std::map<lxw_col_t, bool> sizedColumns;
    using FormatKey = std::tuple<bool, bool, int, unsigned, Justify>;
    std::map<FormatKey, lxw_format*> formats;

    lxw_format* format(const Font& font, const CellItem* cell)
    {
        const FormatKey key{font.bold, font.italic, cell ? cell->shade : 0, cell ? cell->lines : 0u,
            cell ? cell->justify : Justify::Left};
        if (const auto found = formats.find(key); found != formats.end())
            return found->second;
        lxw_format* f = workbook_add_format(workbook.get());
        if (font.bold)
            format_set_bold(f);
        if (font.italic)
            format_set_italic(f);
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
}

void XlsxSink::addPage(const Page& page)
{
    for (const auto& line : printedLines(page)) {
        bool any = false;
        lxw_col_t nextFree = 0;
        for (const auto& piece : line.texts) {
            const lxw_col_t column = piece.cell ? lxw_col_t(piece.cell->column) : nextFree;
            nextFree = std::max(nextFree, lxw_col_t(column + 1));
            if (piece.run->text.empty() || column >= kMaxColumns)
                continue;
            const Font& font = page.fontOf(*piece.run).font;
            m_impl->check(worksheet_write_string(m_impl->sheet, m_impl->row, column,
                cp1252ToUtf8(piece.run->text).c_str(), m_impl->format(font, piece.cell)));
            if (piece.cell && !m_impl->sizedColumns[column]) {
                m_impl->sizedColumns[column] = true;
                worksheet_set_column(m_impl->sheet, column, column, piece.cell->box.width() * kCharactersPerInch, nullptr);
            }
            any = true;
        }
        if (any)
            ++m_impl->row;
    }
}

void XlsxSink::endDocument()
{
    const lxw_error error = workbook_close(m_impl->workbook.release());
    m_impl->check(error);
    m_impl->file->commit();
}

} // namespace km::canvas

// Streaming lines and records of the export files.
#include "reports/exports/ExportRecordWriter.h"

#include "platform/ByteSink.h"

#include <cassert>

namespace km {

namespace {

constexpr std::size_t kBlockSize = 1 << 20;

// Any value holding the field delimiter is enclosed, also a column that is
// never quoted otherwise (the candidate number): left bare it would shift
// every later column. A text column is also enclosed when it holds the
// string delimiter, so that the doubled delimiter inside reads back.
bool needsEnclosing(std::string_view value, bool mayQuote, std::string_view fieldDelimiter,
    std::string_view stringDelimiter)
{
    return value.find(fieldDelimiter) != std::string_view::npos
        || (mayQuote && value.find(stringDelimiter) != std::string_view::npos);
}

} // namespace

std::string exportTextValue(std::string_view value)
{
    std::string text(value);
    for (char& c : text) {
        if (c == '\r' || c == '\n')
            c = ' ';
    }
    return text;
}

namespace {

// `text` between two `quote` characters, a quote inside doubled, appended
// to `out`: the text between quotes goes in whole, not byte by byte.
void appendQuoted(std::string& out, std::string_view text, std::string_view quote)
{
    out.append(quote);
    std::size_t at = 0;
    if (!quote.empty()) {
        for (std::size_t found = text.find(quote); found != std::string_view::npos; found = text.find(quote, at)) {
            out.append(text.substr(at, found - at)).append(quote).append(quote);
            at = found + quote.size();
        }
    }
    out.append(text.substr(at));
    out.append(quote);
}

} // namespace

std::string quotedExportText(std::string_view text, std::string_view quote)
{
    std::string out;
    appendQuoted(out, text, quote);
    return out;
}

void ExportLineSink::addLine(std::string_view line)
{
    m_buffer.append(line).append("\r\n");
    ++m_lines;
    if (m_buffer.size() >= kBlockSize)
        flush();
}

void ExportLineSink::flush()
{
    if (m_buffer.empty())
        return;
    m_sink.write(std::string_view(m_buffer));
    m_buffer.clear();
}

ExportRecordWriter::ExportRecordWriter(ExportLineSink& lines, bool fixedLength, std::string fieldDelimiter,
    std::string stringDelimiter)
    : ExportRecordWriter(fixedLength, std::move(fieldDelimiter), std::move(stringDelimiter))
{
    m_lines = &lines;
}

ExportRecordWriter::ExportRecordWriter(bool fixedLength, std::string fieldDelimiter, std::string stringDelimiter)
    : m_fixed(fixedLength), m_fieldDelimiter(std::move(fieldDelimiter)), m_stringDelimiter(std::move(stringDelimiter))
{
    m_oneCharacterDelimiters = m_fieldDelimiter.size() == 1 && m_stringDelimiter.size() <= 1;
}

ExportRecordWriter::ExportRecordWriter(std::string& records, bool fixedLength, std::string fieldDelimiter,
    std::string stringDelimiter)
    : ExportRecordWriter(fixedLength, std::move(fieldDelimiter), std::move(stringDelimiter))
{
    m_records = &records;
}

bool ExportRecordWriter::plain(std::string_view value) const noexcept
{
    if (!m_oneCharacterDelimiters)
        return false;
    const char field = m_fieldDelimiter.front();
    const char quote = m_stringDelimiter.empty() ? '\n' : m_stringDelimiter.front();
    for (const char c : value)
        if (c == '\r' || c == '\n' || c == field || c == quote)
            return false;
    return true;
}

void ExportRecordWriter::appendField(std::string_view value, bool mayQuote, int width)
{
    // Most values hold no line break and no delimiter: appended as they stand.
    if (plain(value)) {
        appendPlainField(value, width);
        return;
    }
    std::string& out = target();
    std::string changed;
    if (value.find_first_of("\r\n") != std::string_view::npos)
        changed = exportTextValue(value);
    const std::string_view text = changed.empty() ? value : std::string_view(changed);
    if (m_fixed) {
        out += text;
        if (width > 0 && text.size() < std::size_t(width))
            out.append(std::size_t(width) - text.size(), ' ');
        return;
    }
    if (m_started)
        out += m_fieldDelimiter;
    m_started = true;
    if (!m_stringDelimiter.empty() && needsEnclosing(text, mayQuote, m_fieldDelimiter, m_stringDelimiter))
        appendQuoted(out, text, m_stringDelimiter);
    else
        out += text;
}

void ExportRecordWriter::endRecord()
{
    assert(m_lines && "a writer without a line sink ends its records with endLine");
    m_lines->addLine(m_line);
    m_line.clear();
    m_started = false;
}

void ExportRecordWriter::endLine()
{
    assert(m_records && "a writer with a line sink ends its records with endRecord");
    m_records->append("\r\n");
    m_started = false;
}

} // namespace km

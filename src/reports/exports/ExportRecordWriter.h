// Lines of an export file written as they are made: fields appended to the
// current line, CR LF at its end, the bytes handed on in large blocks so a
// file of any number of candidates never sits whole in memory.
#pragma once

#include <string>
#include <string_view>

namespace km {

class ByteSink;

// A candidate's text with its line breaks turned into blanks: an exported
// value never starts a new record.
std::string exportTextValue(std::string_view value);

// `text` between two `quote` characters, a quote inside doubled.
std::string quotedExportText(std::string_view text, std::string_view quote);

// Collects lines and writes them to the sink in blocks.
class ExportLineSink {
public:
    explicit ExportLineSink(ByteSink& sink) : m_sink(sink) {}
    ExportLineSink(const ExportLineSink&) = delete;
    ExportLineSink& operator=(const ExportLineSink&) = delete;

    // Adds one line and its CR LF.
    void addLine(std::string_view line);
    // Hands on what is buffered; also called before the file is committed.
    void flush();
    long long lines() const noexcept { return m_lines; }

private:
    ByteSink& m_sink;
    std::string m_buffer;
    long long m_lines = 0;
};

// One record of the custom export: delimited (the field delimiter before
// every field but the first; a value enclosed in the string delimiter when it
// holds the field delimiter, or, for a quotable column, the string delimiter;
// a string delimiter inside doubled; line breaks become blanks) or fixed length (each value
// padded with blanks to its width; a longer value is written whole).
class ExportRecordWriter {
public:
    ExportRecordWriter(ExportLineSink& lines, bool fixedLength, std::string fieldDelimiter,
        std::string stringDelimiter);
    // A writer that appends its fields straight to `records`, each record
    // ended by endLine(), so that records can be made apart from the file
    // they go to, many of them without a copy.
    ExportRecordWriter(std::string& records, bool fixedLength, std::string fieldDelimiter,
        std::string stringDelimiter);

    void appendField(std::string_view value, bool mayQuote, int width);
    // Whether `value` goes into a record as it stands, whatever its column:
    // no line break, no delimiter.
    bool isPlain(std::string_view value) const noexcept { return plain(value); }
    // A value isPlain has passed, appended without looking at it again.
    void appendPlainField(std::string_view value, int width)
    {
        std::string& out = target();
        if (m_fixed) {
            out += value;
            if (width > 0 && value.size() < std::size_t(width))
                out.append(std::size_t(width) - value.size(), ' ');
            return;
        }
        if (m_started) {
            if (m_fieldDelimiter.size() == 1)
                out.push_back(m_fieldDelimiter.front());
            else
                out += m_fieldDelimiter;
        }
        m_started = true;
        out += value;
    }
    // Hands the record to the line sink and starts the next.
    void endRecord();
    // Ends the record in the caller's string with CR LF and starts the next.
    void endLine();
    const std::string& line() const noexcept { return m_line; }

private:
    ExportRecordWriter(bool fixedLength, std::string fieldDelimiter, std::string stringDelimiter);

    // Whether a value needs no change and no enclosing, found in one pass
    // when the delimiters are single characters.
    bool plain(std::string_view value) const noexcept;

    ExportLineSink* m_lines = nullptr;
    bool m_fixed;
    bool m_oneCharacterDelimiters = false;
    std::string m_fieldDelimiter;
    std::string m_stringDelimiter;
    std::string& target() noexcept { return m_records ? *m_records : m_line; }

    std::string* m_records = nullptr;
    std::string m_line;
    bool m_started = false;
};

} // namespace km

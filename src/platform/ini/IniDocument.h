// The text of one INI file as lines, with the profile rules for finding and
// changing sections and keys. Lines the rules do not understand are kept.
#pragma once

#include "platform/ini/IniLine.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace km::ini {

// The text is read once into lines grouped by section, with an index of the
// first section of each name and, per section, of the first line of each key,
// so a read costs the same in a large file as in a small one. A section's keys
// are indexed when a key of it is first looked up, so a section only walked
// (forEachKey) never pays for an index. Names given by the caller are trimmed
// like the names in the text before every lookup. Like any const method that
// fills a cache, reads of one document are not safe from two threads at once.
class IniDocument {
public:
    IniDocument();
    // Lines end at CR LF, LF or a lone CR; a last line without a line break
    // counts as a line. Any byte is accepted.
    static IniDocument parse(std::string_view text);
    // The same, but reading the lines where they are instead of copying
    // them: `text` must outlive the document and its copies (lines changed
    // later are held by the document itself). For large texts read once.
    static IniDocument parseInPlace(std::string_view text);
    // Every line followed by CR LF.
    std::string text() const;

    bool empty() const noexcept;

    // Reading: the first section of that name, within it the first key.
    std::optional<std::string> value(std::string_view section, std::string_view key) const;
    bool hasSection(std::string_view section) const;
    std::vector<std::string> sections() const;
    std::vector<std::string> keys(std::string_view section) const;
    // "key=value" lines of the section, values as read (quotes stripped).
    std::vector<std::string> keyValues(std::string_view section) const;

    // One key line: its name, and its value as value() gives it. Both look
    // into the document and last until it changes.
    struct KeyLine {
        std::string_view name;
        std::string_view value;
    };
    // Every key line of the first section of that name, in file order, so a
    // reader can take a long section in one walk instead of one lookup per
    // key. A name met twice comes twice: the first is the one value() reads.
    template <class Visit>
    void forEachKey(std::string_view section, Visit&& visit) const
    {
        const auto [begin, end] = sectionBody(section);
        for (auto at = begin; at < end; ++at) {
            const auto parts = line::partsOf(view(m_lines[at]));
            if (parts.kind == line::LineParts::Kind::Pair)
                visit(parts.name, line::unquoted(parts.value));
        }
    }

    // Every line of the first section of that name as it stands in the
    // text, header left out, for a reader that takes a long list apart
    // itself (line::partsOf gives what forEachKey would). The count of
    // lines comes first, so the reader can make room once.
    template <class Count, class Visit>
    void forEachLine(std::string_view section, Count&& count, Visit&& visit) const
    {
        const auto [begin, end] = sectionBody(section);
        count(static_cast<std::size_t>(end - begin));
        for (auto at = begin; at < end; ++at)
            visit(view(m_lines[at]));
    }

    // Writing: a key is replaced in place; a missing key goes after the last
    // line of its section that holds something; a missing section is
    // appended at the end of the text.
    void setValue(std::string_view section, std::string_view key, std::string_view value);
    // Removes the first section of that name with all its lines; false when absent.
    bool eraseSection(std::string_view section);
    // Removes the key's line; false when absent.
    bool deleteKey(std::string_view section, std::string_view key);

private:
    // A stretch of m_text.
    struct Span {
        std::uint32_t at = 0;
        std::uint32_t size = 0;
    };
    // A line is its bytes; what it holds is worked out again when needed,
    // which keeps a large file's lines small.
    using Line = Span;
    // Open-addressed index from names (case-blind) to positions in a list
    // whose names the caller supplies; the first position added for a name
    // stays.
    class NameIndex {
    public:
        template <class NameAt>
        std::optional<std::uint32_t> find(std::string_view name, std::uint32_t hash, const NameAt& nameAt) const;
        // `nameAt(position)` must already give the name added.
        template <class NameAt>
        void add(std::uint32_t hash, std::uint32_t position, const NameAt& nameAt);
        // Brings the slot a hash starts at into the cache ahead of an add.
        void prefetch(std::uint32_t hash) const noexcept;
        void clear() noexcept;
        // Room for `count` names without growing.
        void reserve(std::size_t count);

    private:
        // The hash is kept so that probing and growing compare names only
        // when their hashes agree.
        struct Slot {
            std::uint32_t position = 0; // + 1; 0 is an empty slot
            std::uint32_t hash = 0;
        };
        void grow();
        std::vector<Slot> m_slots;
        std::size_t m_used = 0;
    };
    // The lines m_lines[begin, end): a header and the lines up to the next
    // one, or (the first section) the lines before any header. Its keys are
    // indexed by their place after `body`.
    struct Section {
        std::uint32_t begin = 0;
        std::uint32_t body = 0;
        std::uint32_t end = 0;
        mutable NameIndex keys;
        mutable bool indexed = false; // keys is filled on the first lookup
    };

    // Spans up to the end of m_borrowed lie in it; the rest, in m_text.
    std::string_view view(Span span) const noexcept
    {
        // Made in place: a span always lies inside its text.
        return span.at < m_borrowed.size() ? std::string_view(m_borrowed.data() + span.at, span.size)
                                           : std::string_view(m_text.data() + (span.at - m_borrowed.size()), span.size);
    }
    // Splits `text` (m_text or m_borrowed) into sections and lines.
    void readLines(std::string_view text);
    // The lines [first, second) of the first section of that name; empty when
    // there is none.
    std::pair<std::uint32_t, std::uint32_t> sectionBody(std::string_view section) const;
    std::string_view nameAt(std::uint32_t line) const noexcept;
    bool isPair(std::uint32_t line) const noexcept;
    // Adds a line's bytes to m_text.
    Line addLine(std::string_view raw);
    void insertLine(std::uint32_t section, std::uint32_t at, const Line& line);
    void addToSectionIndex(std::uint32_t ordinal);
    // Indexes the section's keys afresh.
    void indexKeys(const Section& section) const;
    std::optional<std::uint32_t> findSection(std::string_view trimmedName) const;
    // The line of the key, as a place in m_lines.
    std::optional<std::uint32_t> findKey(const Section& section, std::string_view trimmedName) const;

    std::string_view m_borrowed;     // the text read in place, if so
    std::string m_text;              // the lines' own bytes; edits append, nothing moves
    std::vector<Line> m_lines;       // in text order
    std::vector<Section> m_sections; // [0]: the lines before the first header
    NameIndex m_sectionIndex;        // first section of each name -> its place in m_sections
};

} // namespace km::ini

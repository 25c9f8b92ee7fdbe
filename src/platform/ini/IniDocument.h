// The text of one INI file as lines, with the profile rules for finding and
// changing sections and keys. Lines the rules do not understand are kept.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace km::ini {

class IniDocument {
public:
    IniDocument() = default;
    // Splits at LF (a CR before it is dropped); a last line without a line
    // break counts as a line. Any byte is accepted.
    static IniDocument parse(std::string_view text);
    // Every line followed by CR LF.
    std::string text() const;

    bool empty() const noexcept { return m_lines.empty(); }

    // Reading: the first section of that name, within it the first key.
    std::optional<std::string> value(std::string_view section, std::string_view key) const;
    bool hasSection(std::string_view section) const;
    std::vector<std::string> sections() const;
    std::vector<std::string> keys(std::string_view section) const;
    // "key=value" lines of the section, values as read (quotes stripped).
    std::vector<std::string> keyValues(std::string_view section) const;

    // Writing: a key is replaced in place; a missing key goes after the last
    // line of its section that holds something; a missing section is
    // appended at the end of the text.
    void setValue(std::string_view section, std::string_view key, std::string_view value);
    // Removes the first section of that name with all its lines; false when absent.
    bool eraseSection(std::string_view section);
    // Removes the key's line; false when absent.
    bool deleteKey(std::string_view section, std::string_view key);

private:
    struct Line {
        std::string raw;
        enum class Kind { Other, Section, Pair } kind = Kind::Other;
        std::string name;  // section name or key, trimmed
        std::string value; // value trimmed, quotes not stripped
    };
    static Line classify(std::string raw);
    // Index of the first header of that section, and one past its last line.
    std::optional<std::size_t> findSection(std::string_view section) const;
    std::size_t sectionEnd(std::size_t header) const;
    std::optional<std::size_t> findKey(std::size_t header, std::string_view key) const;

    std::vector<Line> m_lines;
};

} // namespace km::ini

// The feedback text templates of the subtest breakdown: placeholders in
// braces filled from a candidate's scores, and "{style ...}" directives that
// set fonts, positions, tab stops and pictures while the text is printed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace km {

namespace canvas {
class ReportCanvas;
struct Picture;
}
class TExamInfo;
struct TCandidateInfo;

// The template with every placeholder filled for the candidate and the node
// at exam-tree position `position` (1-based) of `nodes`. Replacements run in
// a fixed order, each over the text the earlier ones left, letter case
// ignored; any other text in braces stays as written.
std::string ExpandTemplateFields(std::string_view text, const TCandidateInfo& candidate,
    const std::vector<TExamInfo*>& nodes, int position, std::string_view decimalSeparator = ".");

// Pictures loaded once per report run, found by name whatever its case.
class PictureCache {
public:
    // True when the name is cached already, or the file could be loaded
    // under it; a missing or damaged file gives false.
    bool load(const std::string& name, const std::filesystem::path& file);
    bool contains(const std::string& name) const;
    // Stretches the named picture into the box; left and top both 0 take the
    // margins' corner, width and height both 0 the printable width at the
    // picture's own aspect ratio. Nothing for a name not cached.
    void draw(canvas::ReportCanvas& canvas, const std::string& name, double left, double top, double width,
        double height) const;
    void clear() { m_pictures.clear(); }
    std::size_t size() const noexcept { return m_pictures.size(); }

private:
    static std::string keyOf(std::string_view name);
    std::map<std::string, std::shared_ptr<const canvas::Picture>> m_pictures;
};

// Prints expanded templates on the canvas.
class TemplatePrinter {
public:
    TemplatePrinter(canvas::ReportCanvas& canvas, PictureCache& pictures) : m_canvas(canvas), m_pictures(pictures) {}

    // Line by line, a new line after each. A tab moves to the next tab stop
    // and the text after it fills that cell.
    void printTemplateText(std::string_view text);
    // One segment without line breaks: its text and directives; the line is
    // not ended.
    void parseStyleTags(std::string_view segment);

private:
    struct PictureBox {
        int left = 0, top = 0, width = 0, height = 0;
    };
    using Items = std::vector<std::pair<std::string, std::string>>;
    struct Token {
        enum Kind { Text, Directive, Tab } kind;
        std::string text;
        Items items;
    };
    static std::vector<Token> tokenize(std::string_view segment);
    void applyDirective(const Items& items, PictureBox& box);
    void applyTabs(std::string_view value);
    void drawImage(const std::string& value, const PictureBox& box);

    canvas::ReportCanvas& m_canvas;
    PictureCache& m_pictures;
};

// A colour as directives give it: a colour name ("clRed") or a whole number,
// decimal or hexadecimal after "$" or "0x" (low byte red). Throws with the
// conversion message for anything else.
std::uint32_t TemplateColour(std::string_view value);

} // namespace km

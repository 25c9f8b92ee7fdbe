// The document outputs other than PDF and PNG: HTML, RTF, plain text on a
// character grid and spreadsheets (.xlsx). Each writes its file page by page
// into a temporary beside the target and replaces the target when complete.
#pragma once

#include "platform/ReplacementFile.h"
#include "platform/canvas/Page.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace km::canvas {

class FontCatalog;

// One absolutely positioned block per page; tab cells keep their boxes and
// shading, lines and shapes are drawn as SVG, pictures embedded as PNG.
class HtmlSink final : public PageSink {
public:
    explicit HtmlSink(std::filesystem::path target) : m_target(std::move(target)) {}
    void beginDocument(const DocumentInfo& info) override;
    void addPage(const Page& page) override;
    void endDocument() override;

private:
    std::filesystem::path m_target;
    std::optional<ReplacementFile> m_file;
};

// Text as positioned frames on the report's pages (cells with their box
// lines, shading and inner margins), text turned 90 or 270 degrees as text
// boxes with upward or downward text, pictures as PNG. Lines, shapes and
// text at any other angle are left out.
class RtfSink final : public PageSink {
public:
    explicit RtfSink(std::filesystem::path target) : m_target(std::move(target)) {}
    void beginDocument(const DocumentInfo& info) override;
    void addPage(const Page& page) override;
    void endDocument() override;

private:
    std::filesystem::path m_target;
    std::optional<ReplacementFile> m_file;
    bool m_firstPage = true;
};

// Unrotated text placed on a grid of 10 characters and 6 lines to the inch,
// bytes unchanged; pages are separated by a form feed, one sheet per page.
// No sheet has more lines than its paper holds at 6 to the inch (70 on A4,
// 66 on Letter), so form feeds stay in step with the sheets; lines of a
// denser page that meet on a row share it. Right-aligned and centred texts
// keep their right edge or centre column. Rotated text is left out: the
// grid has no place for it.
class TextSink final : public PageSink {
public:
    explicit TextSink(std::filesystem::path target) : m_target(std::move(target)) {}
    void beginDocument(const DocumentInfo& info) override;
    void addPage(const Page& page) override;
    void endDocument() override;

private:
    std::filesystem::path m_target;
    std::optional<ReplacementFile> m_file;
    std::string m_pending; // pages not yet written
    std::vector<std::string> m_rows; // the rows of the page being laid out
    bool m_firstPage = true;
};

// One worksheet: each printed line becomes a row; tab cells go to the column
// of their stop, other texts to successive columns; bold, shading and box
// lines kept, also on empty cells. A plain decimal in the document's decimal
// separator is a number showing the same decimals; pictures sit at their
// line and tab column.
class XlsxSink final : public PageSink {
public:
    explicit XlsxSink(std::filesystem::path target);
    ~XlsxSink() override;
    void beginDocument(const DocumentInfo& info) override;
    void addPage(const Page& page) override;
    void endDocument() override;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

enum class DocumentFormat { Pdf, Html, Rtf, Text, Xlsx };

// The file output for a format; PDF draws with the given fonts when set.
std::unique_ptr<PageSink> makeDocumentSink(DocumentFormat format, const std::filesystem::path& target,
    std::shared_ptr<FontCatalog> fonts = nullptr);

} // namespace km::canvas

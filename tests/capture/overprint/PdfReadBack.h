// Overprinting drawn with the real canvas into a PDF, and read back the way
// an independent reader sees it: word boxes from pdftotext -bbox, ink from
// the page rasterised by pdftoppm.
#pragma once

#include "platform/canvas/PangoFontMetrics.h"
#include "platform/canvas/PdfSink.h"
#include "platform/canvas/ReportCanvas.h"

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace km::test {

inline std::string runCommand(const std::string& command)
{
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::string out;
    std::array<char, 4096> buffer;
    while (pipe && std::fgets(buffer.data(), int(buffer.size()), pipe.get()))
        out += buffer.data();
    return out;
}

// A word as the PDF reader places it, in inches from the page's top-left.
struct PdfWord {
    std::string text;
    double left, top, right, bottom;
};

inline std::vector<PdfWord> pdfWords(const std::filesystem::path& pdf)
{
    const std::string html = runCommand("pdftotext -bbox '" + pdf.string() + "' -");
    static const std::regex word(
        R"re(<word xMin="([0-9.]+)" yMin="([0-9.]+)" xMax="([0-9.]+)" yMax="([0-9.]+)">([^<]*)</word>)re");
    std::vector<PdfWord> words;
    for (auto it = std::sregex_iterator(html.begin(), html.end(), word); it != std::sregex_iterator(); ++it)
        words.push_back({(*it)[5], std::stod((*it)[1]) / 72, std::stod((*it)[2]) / 72, std::stod((*it)[3]) / 72,
                         std::stod((*it)[4]) / 72});
    return words;
}

inline std::optional<PdfWord> findWord(const std::vector<PdfWord>& words, const std::string& text)
{
    for (const PdfWord& w : words)
        if (w.text == text)
            return w;
    return std::nullopt;
}

// The box of the pixels of one colour on the first page, in inches, at
// `dpi` dots per inch; nullopt when there are none. With `within` only the
// pixels inside that region count.
struct InkBox {
    double left, top, right, bottom;
};

inline std::optional<InkBox> inkBox(const std::filesystem::path& pdf, std::array<int, 3> rgb, int dpi = 100,
                                    std::optional<InkBox> within = std::nullopt)
{
    const std::filesystem::path stem = pdf.parent_path() / "raster";
    runCommand("pdftoppm -r " + std::to_string(dpi) + " -singlefile '" + pdf.string() + "' '" + stem.string() + "'");
    std::ifstream in(stem.string() + ".ppm", std::ios::binary);
    std::string magic;
    int width = 0, height = 0, depth = 0;
    in >> magic >> width >> height >> depth;
    in.get();
    std::vector<unsigned char> pixels((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (magic != "P6" || pixels.size() < std::size_t(width) * std::size_t(height) * 3)
        return std::nullopt;
    int x0 = width, y0 = height, x1 = -1, y1 = -1;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            if (within && (x < within->left * dpi || x >= within->right * dpi || y < within->top * dpi
                           || y >= within->bottom * dpi))
                continue;
            const unsigned char* p = &pixels[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * 3];
            if (std::abs(p[0] - rgb[0]) < 40 && std::abs(p[1] - rgb[1]) < 40 && std::abs(p[2] - rgb[2]) < 40) {
                x0 = std::min(x0, x);
                y0 = std::min(y0, y);
                x1 = std::max(x1, x);
                y1 = std::max(y1, y);
            }
        }
    if (x1 < 0)
        return std::nullopt;
    return InkBox{double(x0) / dpi, double(y0) / dpi, double(x1 + 1) / dpi, double(y1 + 1) / dpi};
}

// One A4 page without margins drawn into a PDF; the display list is kept too.
class PdfPage {
public:
    explicit PdfPage(std::filesystem::path pdf) : m_pdf(std::move(pdf)), m_file(m_pdf, m_metrics.catalog())
    {
        m_file.beginDocument({});
        canvas.setMargins(0, 0, 0, 0);
        canvas.start();
    }
    // Finishes the page and the file; gives the page as the canvas recorded it.
    const canvas::Page& finish()
    {
        canvas.finish();
        m_file.endDocument();
        return m_tee.recorded.pages.at(0);
    }
    const std::filesystem::path& pdf() const noexcept { return m_pdf; }

private:
    // Each page to the file and to the recording.
    struct Tee final : canvas::PageSink {
        explicit Tee(canvas::PageSink& theFile) : file(theFile) {}
        void beginDocument(const canvas::DocumentInfo& info) override { recorded.beginDocument(info); }
        void addPage(const canvas::Page& page) override
        {
            recorded.addPage(page);
            file.addPage(page);
        }
        void endDocument() override { recorded.endDocument(); }
        canvas::PageSink& file;
        canvas::RecordingSink recorded;
    };

    std::filesystem::path m_pdf;
    canvas::PangoFontMetrics m_metrics;
    canvas::PdfSink m_file;
    Tee m_tee{m_file};
    canvas::NullCanvasStatus m_status;

public:
    canvas::ReportCanvas canvas{m_metrics, m_tee, m_status};
};

} // namespace km::test

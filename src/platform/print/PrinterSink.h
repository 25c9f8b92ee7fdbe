// Report pages to a printer: drawn into a temporary PDF document, which goes
// to CUPS as one job when the report is complete.
#pragma once

#include "platform/canvas/Page.h"

#include <filesystem>
#include <memory>
#include <string>

namespace km::canvas {
class FontCatalog;
class PdfSink;
} // namespace km::canvas

namespace km::print {

struct PrintJobSettings {
    std::string printer; // empty or unknown: the default printer
    std::string tray;    // empty: the printer's own choice
};

class PrinterSink final : public canvas::PageSink {
public:
    // Chooses the printer at once: NoPrinterError when there is none, before
    // anything is drawn.
    PrinterSink(PrintJobSettings settings, std::shared_ptr<canvas::FontCatalog> fonts = nullptr);
    ~PrinterSink() override;

    const std::string& printer() const noexcept { return m_printer; }
    // The paper by its CUPS media name (A4 unless set). With `exactSize` the
    // pages go on it exactly as drawn, never scaled to the printable area,
    // as a print onto pre-printed forms needs.
    void setMedia(std::string media, bool exactSize);
    void beginDocument(const canvas::DocumentInfo& info) override;
    void addPage(const canvas::Page& page) override;
    // Submits the job; an Error names the printer and the system's reason.
    void endDocument() override;

private:
    PrintJobSettings m_settings;
    std::string m_printer;
    std::string m_media;
    bool m_exactSize = false;
    std::shared_ptr<canvas::FontCatalog> m_fonts;
    canvas::DocumentInfo m_info;
    std::filesystem::path m_spool;
    std::unique_ptr<canvas::PdfSink> m_pdf;
};

} // namespace km::print

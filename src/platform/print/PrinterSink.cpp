// Spooling a report to CUPS as a PDF job.
#include "platform/print/PrinterSink.h"

#include "platform/Error.h"
#include "platform/canvas/PdfSink.h"
#include "platform/print/CupsHandles.h"
#include "platform/print/Printers.h"

#include <cerrno>
#include <cstdlib>
#include <unistd.h>

namespace km::print {

namespace {

// Options of one job, freed together.
class JobOptions {
public:
    JobOptions() = default;
    // A copy would share the option array and free it twice.
    JobOptions(const JobOptions&) = delete;
    JobOptions& operator=(const JobOptions&) = delete;
    ~JobOptions() { cupsFreeOptions(m_count, m_options); }
    // CUPS copies the name and value and may move the array as it grows, hence the pointer passed
    // by address and the count taken from the result.
    void add(const char* name, const std::string& value) { m_count = cupsAddOption(name, value.c_str(), m_count, &m_options); }
    int count() const noexcept { return m_count; }
    cups_option_t* options() const noexcept { return m_options; }

private:
    int m_count = 0;
    cups_option_t* m_options = nullptr;
};

} // namespace

// The printer is resolved from m_settings because the parameter has already been moved from, so
// m_settings must be initialised before m_printer.
PrinterSink::PrinterSink(PrintJobSettings settings, std::shared_ptr<canvas::FontCatalog> fonts)
    : m_settings(std::move(settings)), m_printer(resolvePrinter(m_settings.printer)), m_fonts(std::move(fonts))
{
}

PrinterSink::~PrinterSink()
{
    // The PDF writer goes first, so it is finished with the spool file before that is removed.
    m_pdf.reset();
    if (!m_spool.empty()) {
        // The error code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ignored;
        std::filesystem::remove(m_spool, ignored);
    }
}

void PrinterSink::setMedia(std::string media, bool exactSize)
{
    m_media = std::move(media);
    m_exactSize = exactSize;
}

void PrinterSink::beginDocument(const canvas::DocumentInfo& info)
{
    m_info = info;
    std::string pattern = (std::filesystem::temp_directory_path() / "kestramark-print-XXXXXX").string();
    // mkstemp creates the file and writes its unique name over the X's in the pattern, which
    // therefore has to be a writable string.
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0)
        throw FileIoError(pattern, "create the print file", errno);
    ::close(fd);
    // Recorded before the PDF writer is made, so the destructor removes the file even if that step
    // throws.
    m_spool = pattern;
    m_pdf = std::make_unique<canvas::PdfSink>(m_spool, m_fonts);
    m_pdf->beginDocument(info);
}

void PrinterSink::addPage(const canvas::Page& page)
{
    // Needs beginDocument() first, which creates m_pdf.
    m_pdf->addPage(page);
}

void PrinterSink::endDocument()
{
    // The PDF has to be complete before CUPS is given the file.
    m_pdf->endDocument();
    JobOptions options;
    // A copy count of 0 or less is sent as 1.
    options.add(CUPS_COPIES, std::to_string(m_info.copies < 1 ? 1 : m_info.copies));
    options.add(CUPS_MEDIA, m_media.empty() ? std::string(CUPS_MEDIA_A4) : m_media);
    if (m_exactSize) {
        options.add("print-scaling", "none");
        options.add("fit-to-page", "false");
    }
    if (!m_settings.tray.empty())
        options.add(CUPS_MEDIA_SOURCE, m_settings.tray);
    const std::string title = m_info.title.empty() ? "Kestramark" : m_info.title;
    const int job = cupsPrintFile2(CUPS_HTTP_DEFAULT, m_printer.c_str(), m_spool.c_str(), title.c_str(),
        options.count(), options.options());
    // CUPS returns the job number, and 0 means that no job was created.
    if (job == 0)
        throw Error("The report cannot be printed on \"" + m_printer + "\": " + cupsLastErrorString());
}

} // namespace km::print

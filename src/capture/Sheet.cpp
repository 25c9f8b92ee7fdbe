// The sheet object's document bookkeeping: the sheet range, completeness,
// the end of a run, the counts and the captured-data file.
#include "capture/Sheet.h"

#include "capture/Scan.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace km {

TSheet::TSheet(const std::filesystem::path& decodeFile, CaptureContext& context) : m_context(context)
{
    if (decodeFile.empty())
        return;
    m_decode = std::make_unique<TDecode>(decodeFile, context);
    m_recordLength = m_decode->RecordLength();
    SetSheetRange(1, m_decode->SheetCount());
    m_record.assign(m_recordLength, ' ');
}

TSheet::~TSheet()
{
    // The driver goes first: it may still hold the decode.
    m_driver.reset();
}

TScanner& TSheet::driver() const
{
    if (!m_driver)
        throw Error("No scanner is attached to the sheet object");
    return *m_driver;
}

void TSheet::AttachScanner(std::unique_ptr<TScanner> driver)
{
    m_driver = std::move(driver);
    if (m_driver && m_driver->NeedsDecode())
        m_driver->SetDecode(m_decode.get());
}

void TSheet::ResetDocument()
{
    m_sheetsRead = 0;
}

void TSheet::SetSheetRange(int first, int count)
{
    m_firstInRange = first;
    m_rangeCount = count;
}

bool TSheet::HasPartialDocument() const
{
    for (int n = m_firstInRange; n < m_firstInRange + m_rangeCount; ++n)
        if (n >= 1 && n <= kMaxSheetRecords && m_seen[static_cast<std::size_t>(n)])
            return true;
    return false;
}

bool TSheet::IsDocumentComplete()
{
    if (SingleSheets) {
        markAllUnseen();
        return true;
    }
    if (!m_decode || m_currentSheet != m_decode->SheetCount())
        return false;
    bool complete = true;
    for (int n = m_firstInRange; n < m_firstInRange + m_rangeCount; ++n) {
        if (n >= 1 && n <= kMaxSheetRecords && m_seen[static_cast<std::size_t>(n)])
            continue;
        if (m_context.messages.show(MessageType::Error,
                                    "Sheet no " + std::to_string(n) + " missing from set,\r\nAccept data?",
                                    {MessageButton::Yes, MessageButton::No}, kNoHelpContext) == mrNo)
            complete = false;
    }
    markAllUnseen();
    return complete;
}

bool TSheet::ConfirmEndOfDocument()
{
    if (!SingleSheets && (HasPartialDocument() || (m_driver && m_driver->AwaitingSecondSide()))) {
        if (m_context.messages.show(MessageType::Warning, "An incomplete document has been read.\r\nAre you sure?",
                                    {MessageButton::Yes, MessageButton::No}, kNoHelpContext) == mrNo)
            return false;
    }
    const int sheets = m_decode ? m_decode->SheetCount() : 0;
    for (int n = 1; n <= sheets; ++n)
        if (m_seen[static_cast<std::size_t>(n)])
            driver().SetRejectedCount(++m_rejected);
    return true;
}

bool TSheet::CheckSheet()
{
    return true;
}

void TSheet::AcceptSheet()
{
    auto& scanner = driver();
    // Mended: the document was counted and sent to the accept output before
    // it was written, so a failed write left an accepted sheet whose data
    // was lost. It is written first; a failure rejects it (scan loop).
    const bool write = m_outputMode != kOutputNone && m_output;
    if (write)
        appendRecord();
    scanner.SetSheetStatus("Sheet Accepted");
    m_accepted += m_sheetsRead;
    scanner.SetAcceptedCount(m_accepted);
    if (write)
        scanner.SetScannerStatus("Writing data");
    else if (m_outputMode != kOutputNone)
        m_context.messages.show(MessageType::Error, "Error.\r\nData file not open.", {MessageButton::OK},
                                kNoHelpContext);
    ResetDocument();
}

void TSheet::RejectSheet()
{
    driver().SetRejectedCount(++m_rejected);
    ResetDocument();
}

void TSheet::OpenOutput(const std::filesystem::path& fileName, int mode)
{
    m_outputMode = mode;
    if (mode == kOutputNone) {
        m_outputOpen = true;
        return;
    }
    if (m_output)
        return;
    int flags = O_WRONLY | O_CLOEXEC;
    if (mode == kOutputCreate)
        flags |= O_CREAT | O_TRUNC;
    else
        flags |= O_APPEND; // a missing file stays unopened; accepting reports it
    UniqueFd fd(::open(fileName.c_str(), flags, 0644));
    if (!fd) {
        if (mode == kOutputCreate || errno != ENOENT)
            throw FileIoError(fileName, "open the captured-data file", errno);
        return;
    }
    m_output = std::move(fd);
    m_outputFile = fileName;
    m_outputOpen = true;
}

void TSheet::CloseOutput()
{
    if (!m_outputOpen)
        return;
    m_output.reset();
    m_outputOpen = false;
}

void TSheet::appendRecord()
{
    // One write per document, record and line end together, so a run that
    // ends early (a reader pulled out) leaves only whole records behind.
    const std::string bytes = m_record + "\n\r";
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::write(m_output.get(), bytes.data() + sent, bytes.size() - sent);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw FileIoError(m_outputFile, "write to the captured-data file", errno);
        sent += static_cast<std::size_t>(n);
    }
}

} // namespace km

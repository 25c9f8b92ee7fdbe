// The Scantron and Scanmark form definition: the ".scn" file beside the
// decode, converted once, then downloaded line by line.
#include "capture/readers/ScantronScan.h"

#include "capture/Decode.h"
#include "foundation/text/StringUtils.h"
#include "foundation/files/TvPaths.h"
#include "platform/ReplacementFile.h"
#include "platform/CaseBlind.h"

namespace km {

std::filesystem::path TScantronScanner::FormFile() const
{
    if (!m_decode)
        return {};
    auto name = m_decode->FileName();
    if (!name.has_parent_path())
        name = GetCommonAppDataFolder(true) / name;
    name.replace_extension(".scn");
    return resolveExisting(name).value_or(name);
}

void TScantronScanner::DownloadDecode()
{
    if (m_decodeLoaded || !m_decode)
        return;
    const auto form = FormFile();
    std::error_code ec;
    if (!std::filesystem::is_regular_file(form, ec)) {
        const std::string decodeName = m_decode->FileName().string();
        if (!resolveExisting(m_decode->FileName())) {
            m_stop = true;
            m_context.messages.show(MessageType::Error, "Decode File '" + decodeName + "'not found.",
                                    {MessageButton::OK, MessageButton::Help}, kNoHelpContext);
            return;
        }
        if (!convertDecode()) {
            m_stop = true;
            m_context.messages.show(MessageType::Error, "Cannot convert decode file '" + decodeName + "'.",
                                    {MessageButton::OK, MessageButton::Help}, kNoHelpContext);
            return;
        }
    }
    SetScannerStatus("Downloading decode....");
    std::vector<std::string> lines;
    try {
        const auto bytes = readFileBytes(form);
        lines = splitLines(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    } catch (const Error& e) {
        m_stop = true;
        m_context.messages.show(MessageType::Error, e.what(), {MessageButton::OK}, kNoHelpContext);
        return;
    }
    int number = 0;
    for (const auto& line : lines) {
        ++number;
        if (line.size() > kScnLineLimit) {
            m_stop = true;
            m_context.messages.show(MessageType::Error, "Decode Line too long.\r\n" + line.substr(0, 20),
                                    {MessageButton::OK}, kNoHelpContext);
            return;
        }
        SetScannerStatus("Downloading decode - Line " + std::to_string(number));
        m_line = line;
        if (SendCommand(kScDefinitionLine, true) == -2) {
            SendCommand(kScStatus, true);
            m_stop = true;
            return;
        }
        // Mended: a stop ends the download with the definition not loaded;
        // the lines left would go out unacknowledged and the reader be taken
        // to hold a definition it may not have.
        if (m_stop)
            return;
    }
    m_decodeLoaded = true;
}

bool TScantronScanner::convertDecode()
{
    SetScannerStatus("Converting decode....");
    try {
        const std::string text = ConvertScantronForm(*m_decode, m_tracks, m_doubleSided, m_context.messages);
        // Written whole or not at all: the file is never rebuilt while it
        // exists, so a partial one would be downloaded by every later run.
        writeFileBytes(FormFile(), std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace km

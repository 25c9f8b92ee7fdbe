// The Axiome reader ("Axiome AXM 900"): one-letter commands, replies ended
// by ETX or EOT, and a reading program converted from the decode and
// downloaded line by line when the reader does not hold it already.
#pragma once

#include "capture/Scan.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace km {

class TDecode;

// The reader program for a decode: lines ending CR LF. `keepGoing` is asked
// before every decode line; when it answers false the conversion ends and
// nothing is returned. A decode line that cannot be converted raises
// DecodeError.
std::optional<std::string> ConvertAxiomeProgram(const TDecode& decode, const std::function<bool()>& keepGoing);
// The program file of a decode: its name with ".aur", beside it.
std::filesystem::path AxiomeProgramPath(const TDecode& decode);

class TAxiomeScanner final : public TScanner {
public:
    // Reply states of the commands: "V", a program line, "L", and "G" after
    // an accepted or a rejected sheet.
    static constexpr std::uint8_t kIdentify = 1;
    static constexpr std::uint8_t kProgramLine = 3;
    static constexpr std::uint8_t kReadSheet = 4;
    static constexpr std::uint8_t kContinueAccepted = 5;
    static constexpr std::uint8_t kContinueRejected = 6;

    TAxiomeScanner(serial::SerialPort* port, CaptureContext& context, CaptureDisplay* display = nullptr);

    void SendString(std::string_view text) override;
    void ReadSheet(bool doubleSidedDocument) override;
    void RequestSheet() override;
    void SetDecode(TDecode* decode) override { m_decode = decode; }
    void DecodeMark(TBufferScanField& field, int sideCode) override;
    void ReadRawField(TBufferBarCodeField& field) override;
    void DataAvailable(std::size_t count) override;
    void TimerExpired() override;
    bool NeedsDecode() const override { return true; }
    void OutputSheet(int destination) override;

    bool InitialiseReader();
    // 0; -1 on a refusal (NAK) of a sheet; -2 on a program line not taken;
    // -3 when the run was stopped; -4 on a sheet reply cut short.
    int SendCommand(std::uint8_t state, bool wait);
    void DownloadDecode();

    const std::string& LoadedProgramName() const noexcept { return m_loadedName; }
    const std::string& LastCommand() const noexcept { return m_lastCommand; }
    bool Initialised() const noexcept { return m_initialised; }
    int CharacterDelay() const noexcept { return m_charDelay; }
    // The sheet record as the reader sent it (record length bytes).
    std::string Record() const;

    // The reader's text for an error code; codes outside 0..24 read as 0.
    static const char* ReaderErrorText(int code);

private:
    int readNextSheet();
    void sendWithDelay(std::string_view bytes);
    bool convertProgram(const std::filesystem::path& program);

    int m_charDelay = 0;
    bool m_initialised = false;
    bool m_errorReply = false;
    bool m_downloadError = false;
    bool m_cutShort = false; // a sheet reply stopped before its end
    bool m_answer = false;
    bool m_unexpectedShown = false;
    TDecode* m_decode = nullptr;
    std::string m_loadedName;
    std::string m_lastCommand;
    std::string m_line; // the program line being sent
};

} // namespace km

// The reader settings: [Scanner] of the reader settings file.
#pragma once

#include "capture/ReaderSettingsFile.h"

#include <cstdint>
#include <string>
#include <vector>

namespace km {

// The reader models, by their number.
enum ReaderModel : std::uint8_t {
    kModelNcs = 0,
    kModelDrs = 1,
    kModelXr5 = 2,
    kModelScanmark = 3,
    kModelAxiome = 4,
    kModelScantron = 5,
};

class TOMRParams {
public:
    // "Scantron iNSIGHT/NCS OpScan" ... "Datascan/Scantron 8X00", by model number.
    static const std::vector<std::string>& ModelList();

    // The file (or, while it does not exist, the key store's "Scanner" key:
    // machine-wide first, every value required, then the user's with defaults).
    void Load();
    void Load(const ReaderSettingsSource& source);
    // Writes [Scanner] in its fixed key order (Config only for model 0).
    // False, after telling the operator, when the file cannot be written.
    bool Save(MessageService& messages);
    bool Save(const ReaderSettingsSource& source, MessageService& messages,
              const WriteAccess& access = defaultWriteAccess);
    // "[Scanner]" and the section's lines as stored; empty without a file.
    std::vector<std::string> GetSettingsText() const;
    std::vector<std::string> GetSettingsText(const ReaderSettingsSource& source) const;

    std::uint8_t Model() const noexcept { return m_model; }
    std::uint8_t Config() const noexcept { return m_config; }
    std::uint8_t Heads() const noexcept { return m_heads; }
    std::uint8_t Tracks() const noexcept { return m_tracks; }
    std::uint8_t ClockTrack() const noexcept { return m_clockTrack; }
    std::uint8_t MinDark() const noexcept { return m_minDark; }
    std::uint8_t MinDiff() const noexcept { return m_minDiff; }
    std::uint8_t MinAdd() const noexcept { return m_minAdd; }
    bool Printer() const noexcept { return m_printer; }
    bool SwapOutput() const noexcept { return m_swapOutput; }
    bool AutoStart() const noexcept { return m_autoStart; }

    // A model number outside the list is taken as 0.
    void SetModel(std::uint8_t model) { m_model = model < ModelList().size() ? model : 0; }
    void SetConfig(std::uint8_t value) { m_config = value; }
    void SetHeads(std::uint8_t value) { m_heads = value; }
    void SetTracks(std::uint8_t value) { m_tracks = value; }
    void SetClockTrack(std::uint8_t value) { m_clockTrack = value; }
    void SetMinDark(std::uint8_t value) { m_minDark = value; }
    void SetMinDiff(std::uint8_t value) { m_minDiff = value; }
    void SetMinAdd(std::uint8_t value) { m_minAdd = value; }
    void SetPrinter(bool value) { m_printer = value; }
    void SetSwapOutput(bool value) { m_swapOutput = value; }
    void SetAutoStart(bool value) { m_autoStart = value; }

private:
    void readSettings(const ini::CustomIniFile& ini);
    void readMachineKey(const folders::KeyStore& machine);
    void readUserKey(const folders::KeyStore& user);
    void setModelByName(const std::string& name);

    std::uint8_t m_model = 0;
    std::uint8_t m_config = 1;
    std::uint8_t m_heads = 1;
    std::uint8_t m_tracks = 40;
    std::uint8_t m_clockTrack = 0;
    std::uint8_t m_minDark = 6;
    std::uint8_t m_minDiff = 5;
    std::uint8_t m_minAdd = 6;
    bool m_printer = false;
    bool m_swapOutput = false;
    bool m_autoStart = false;
};

} // namespace km

// The splash window's hidden sound: a PCM WAVE file from the resource
// bundle, played in a loop on the default sound device by a thread of its own.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace km::qm {

struct PcmSound {
    std::uint16_t channels = 0;
    std::uint32_t rate = 0;
    std::uint16_t bitsPerSample = 0; // 8 (unsigned) or 16 (signed, little-endian)
    std::string samples;             // whole frames only
};

// The samples of a WAVE file holding plain PCM; nullopt for anything else
// (another encoding, a damaged or cut file), which is then not played.
std::optional<PcmSound> ReadPcmWave(std::string_view bytes);

class LoopingSound {
public:
    LoopingSound() = default;
    LoopingSound(const LoopingSound&) = delete;
    LoopingSound& operator=(const LoopingSound&) = delete;
    ~LoopingSound();

    // Stops any sound, then plays these WAVE bytes again and again until
    // stop(). Returns at once. A file it cannot read plays nothing; so does
    // a machine without a sound device, and nothing fails there either.
    void play(std::string_view waveBytes);
    // Stops the sound and waits for its thread (at most one short buffer).
    void stop();
    // A sound was started and not stopped (it may have found no device).
    bool started() const noexcept { return m_thread.joinable(); }

private:
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
};

} // namespace km::qm

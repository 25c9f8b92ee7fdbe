// WAVE reading by fixed offsets within each chunk; playing through ALSA's
// simple interface, in small buffers so that a stop is heard at once.
#include "supportlib/HiddenSound.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <memory>

namespace km::qm {
namespace {

// Reads a PCM WAVE file from memory and plays it in a loop on a thread. LoopingSound::play parses
// the bytes with ReadPcmWave and hands the sound to playLoop, which runs until the shared stop
// flag is set. The parser's limits on channels and sample size are what playLoop relies on for its
// frame arithmetic.
std::uint32_t le32(std::string_view bytes, std::size_t at)
{
    std::uint32_t value = 0;
    // The cast to unsigned char keeps bytes above 127 from being sign-extended into the higher
    // bits.
    for (std::size_t i = 0; i < 4; ++i)
        value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
    return value;
}

std::uint16_t le16(std::string_view bytes, std::size_t at)
{
    // The low byte comes first: 0x44 0xAC reads as 0xAC44, or 44100.
    return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                      static_cast<unsigned char>(bytes[at + 1]) << 8);
}

constexpr std::uint16_t kFormatPcm = 1;
// A four-byte id followed by a four-byte size.
constexpr std::size_t kChunkHeader = 8;
constexpr std::size_t kFormatChunkSize = 16;

// ALSA reports a missing device on stderr besides its result; the result is enough.
void quietAlsa(const char*, int, const char*, int, const char*, ...) {}

struct PcmClose {
    void operator()(snd_pcm_t* pcm) const { snd_pcm_close(pcm); }
};

void playLoop(const PcmSound& sound, const std::atomic<bool>& stopping)
{
    snd_lib_error_set_handler(quietAlsa);
    snd_pcm_t* opened = nullptr;
    if (snd_pcm_open(&opened, "default", SND_PCM_STREAM_PLAYBACK, 0) < 0)
        return; // no sound device: nothing to play
    const std::unique_ptr<snd_pcm_t, PcmClose> pcm(opened);
    const auto format = sound.bitsPerSample == 8 ? SND_PCM_FORMAT_U8 : SND_PCM_FORMAT_S16_LE;
    constexpr unsigned kLatencyMicroseconds = 100000;
    if (snd_pcm_set_params(pcm.get(), format, SND_PCM_ACCESS_RW_INTERLEAVED, sound.channels, sound.rate, 1,
                           kLatencyMicroseconds) < 0)
        return;
    // Two channels of 16 bits make 4 bytes per frame; ReadPcmWave admits no format that would make
    // this 0.
    const std::size_t frameBytes = std::size_t{sound.channels} * sound.bitsPerSample / 8;
    const std::size_t frames = sound.samples.size() / frameBytes;
    // A twentieth of a second of frames, 2205 at a rate of 44100, so the stop flag is looked at
    // between short writes.
    const std::size_t buffer = std::max<std::size_t>(sound.rate / 20, 1);
    while (!stopping) {
        for (std::size_t at = 0; at < frames && !stopping;) {
            const auto count = static_cast<snd_pcm_uframes_t>(std::min(buffer, frames - at));
            auto written = snd_pcm_writei(pcm.get(), sound.samples.data() + at * frameBytes, count);
            if (written < 0) {
                // After a successful recovery the same frames are written again, because the
                // position has not moved.
                if (snd_pcm_recover(pcm.get(), static_cast<int>(written), 1) < 0)
                    return;
                continue;
            }
            // A write may take fewer frames than offered, so the position advances by what was
            // accepted.
            at += static_cast<std::size_t>(written);
        }
    }
    // Discards what is still queued instead of playing it out.
    snd_pcm_drop(pcm.get());
}

} // namespace

std::optional<PcmSound> ReadPcmWave(std::string_view bytes)
{
    if (bytes.size() < 12 || bytes.substr(0, 4) != "RIFF" || bytes.substr(8, 4) != "WAVE")
        return std::nullopt;
    std::optional<PcmSound> sound;
    bool haveFormat = false;
    for (std::size_t at = 12; at + kChunkHeader <= bytes.size();) {
        const auto id = bytes.substr(at, 4);
        const std::size_t size = le32(bytes, at + 4);
        const std::size_t body = at + kChunkHeader;
        // The loop condition guarantees that body is not past the end, so this subtraction cannot
        // wrap.
        if (size > bytes.size() - body)
            return std::nullopt; // cut short
        if (id == "fmt ") {
            if (size < kFormatChunkSize || le16(bytes, body) != kFormatPcm)
                return std::nullopt;
            sound.emplace();
            sound->channels = le16(bytes, body + 2);
            sound->rate = le32(bytes, body + 4);
            sound->bitsPerSample = le16(bytes, body + 14);
            haveFormat = sound->channels >= 1 && sound->channels <= 2 && sound->rate >= 1000 &&
                         sound->rate <= 192000 && (sound->bitsPerSample == 8 || sound->bitsPerSample == 16);
            if (!haveFormat)
                return std::nullopt;
        } else if (id == "data") {
            // The data chunk needs the format's frame size, so it is refused when no format came
            // before it.
            if (!haveFormat)
                return std::nullopt;
            const std::size_t frameBytes = std::size_t{sound->channels} * sound->bitsPerSample / 8;
            // Drops a partial last frame: 10 bytes at 4 per frame keep 8.
            sound->samples.assign(bytes.substr(body, size - size % frameBytes));
            if (sound->samples.empty())
                return std::nullopt;
            return sound;
        }
        // A chunk of 5 bytes is followed by one pad byte, so the next header starts 6 bytes after
        // the body.
        at = body + size + size % 2; // chunks are padded to an even length
    }
    return std::nullopt;
}

LoopingSound::~LoopingSound()
{
    // Destroying a std::thread that is still joinable would terminate the program.
    stop();
}

void LoopingSound::play(std::string_view waveBytes)
{
    stop();
    auto sound = ReadPcmWave(waveBytes);
    if (!sound)
        return;
    // stop() leaves the flag true, so it is lowered again once the old thread has been joined and
    // before the new one starts.
    m_stop = false;
    // The thread owns its samples but reads m_stop through this, so the object has to outlive it.
    m_thread = std::thread([this, pcm = std::move(*sound)] { playLoop(pcm, m_stop); });
}

void LoopingSound::stop()
{
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
}

} // namespace km::qm

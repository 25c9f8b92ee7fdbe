// The hidden sound: which WAVE files are played, and that playing on a
// machine without a sound device neither fails nor hangs.
#include "supportlib/HiddenSound.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace km::qm {
namespace {

std::string le(std::uint32_t value, int bytes)
{
    std::string out;
    for (int i = 0; i < bytes; ++i)
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
    return out;
}

// A WAVE file of `format` (1 = PCM, 49 = GSM 6.10) with `dataBytes` of samples,
// optionally declaring more data than it holds.
std::string wave(std::uint16_t format, std::uint16_t bits, std::uint32_t dataBytes, std::uint32_t declared = 0)
{
    std::string body = "WAVEfmt " + le(16, 4) + le(format, 2) + le(1, 2) + le(22050, 4) + le(44100, 4) +
                       le(2, 2) + le(bits, 2) + "LIST" + le(3, 4) + "abc" + std::string(1, '\0') + "data" +
                       le(declared ? declared : dataBytes, 4) + std::string(dataBytes, '\x10');
    return "RIFF" + le(static_cast<std::uint32_t>(body.size()), 4) + body;
}

TEST(HiddenSound, OnlyPlainPcmWaveFilesArePlayed)
{
    const auto pcm = ReadPcmWave(wave(1, 16, 101));
    ASSERT_TRUE(pcm);
    EXPECT_EQ(pcm->rate, 22050u);
    EXPECT_EQ(pcm->channels, 1);
    EXPECT_EQ(pcm->samples.size(), 100u) << "whole frames only, past an odd-sized chunk";

    const struct {
        const char* what;
        std::string bytes;
    } refused[] = {
        {"GSM 6.10", wave(49, 0, 100)},
        {"24-bit samples", wave(1, 24, 99)},
        {"data cut short", wave(1, 16, 100, 5000)},
        {"no samples", wave(1, 16, 0)},
        {"not RIFF", "RIFX" + wave(1, 16, 100).substr(4)},
        {"header only", wave(1, 16, 100).substr(0, 20)},
        {"empty", ""},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(ReadPcmWave(c.bytes));
    }
}

TEST(HiddenSound, PlaysAndStopsWithOrWithoutASoundDevice)
{
    LoopingSound sound;
    sound.play("not a wave file");
    EXPECT_FALSE(sound.started()) << "nothing to play";

    const auto start = std::chrono::steady_clock::now();
    sound.play(wave(1, 16, 4410));
    EXPECT_TRUE(sound.started());
    sound.play(wave(1, 16, 4410)); // a second start replaces the first
    sound.stop();
    EXPECT_FALSE(sound.started());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << "a stop is heard at once";
}

} // namespace
} // namespace km::qm

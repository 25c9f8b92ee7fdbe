// Writes the hidden sound of the resource bundle: a short rising chime as a
// plain PCM WAVE file (mono, 22,050 Hz, 16 bits), played in a loop.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

void put16(std::string& out, std::uint16_t v)
{
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>(v >> 8);
}

void put32(std::string& out, std::uint32_t v)
{
    put16(out, static_cast<std::uint16_t>(v & 0xFFFF));
    put16(out, static_cast<std::uint16_t>(v >> 16));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.wav\n", argv[0]);
        return 2;
    }
    constexpr std::uint32_t kRate = 22050;
    constexpr double kPi = 3.14159265358979323846;
    // Four notes of a major arpeggio, each fading out, then a short rest.
    const std::vector<double> notes = {523.25, 659.25, 783.99, 1046.50};
    constexpr std::uint32_t kNoteSamples = kRate / 5;
    std::vector<std::int16_t> samples;
    for (const double frequency : notes)
        for (std::uint32_t i = 0; i < kNoteSamples; ++i) {
            const double t = static_cast<double>(i) / kRate;
            const double envelope = std::exp(-6.0 * t) * std::min(1.0, i / 200.0);
            samples.push_back(static_cast<std::int16_t>(9000.0 * envelope * std::sin(2 * kPi * frequency * t)));
        }
    samples.resize(samples.size() + kRate / 10, 0);

    const auto dataBytes = static_cast<std::uint32_t>(samples.size() * 2);
    std::string out = "RIFF";
    put32(out, 36 + dataBytes);
    out += "WAVEfmt ";
    put32(out, 16);
    put16(out, 1); // PCM
    put16(out, 1); // mono
    put32(out, kRate);
    put32(out, kRate * 2);
    put16(out, 2);
    put16(out, 16);
    out += "data";
    put32(out, dataBytes);
    for (const std::int16_t s : samples)
        put16(out, static_cast<std::uint16_t>(s));

    std::FILE* file = std::fopen(argv[1], "wb");
    if (!file || std::fwrite(out.data(), 1, out.size(), file) != out.size() || std::fclose(file) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}

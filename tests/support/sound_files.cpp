// SPDX-License-Identifier: BSD-2-Clause
#include "support/sound_files.h"

#include <cmath>
#include <cstring>

namespace tavp6::test {
namespace {

// Builds MP3 and WAV files in memory by appending bytes to vectors. For MP3, mp3Frames decides the
// padding of each frame, mp3Frame writes header and filler, and mp3File joins the frames and adds
// tags. For WAV, wavFile wraps given sample bytes, such as those of toneSamples, in chunks, and
// fills in the outer size once everything is appended. No state is kept between calls.
void putLittle(std::vector<uint8_t> &out, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(uint8_t(value >> (8 * i)));
}

void putText(std::vector<uint8_t> &out, const char *text) {
    out.insert(out.end(), text, text + std::strlen(text));
}

// The index depends on the version: 128 kbps is 9 for MPEG-1 and 12 for the others. Zero gives
// index 0, free format, and a rate not in the table gives 15.
int bitrateIndex(const Mp3FrameSpec &spec) {
    static const uint32_t kMpeg1[15] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
    static const uint32_t kMpeg2[15] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
    const uint32_t *table = spec.version == 1 ? kMpeg1 : kMpeg2;
    for (int i = 0; i < 15; ++i) {
        if (table[i] == spec.kbps)
            return i;
    }
    return 15;
}

int rateIndex(const Mp3FrameSpec &spec) {
    // Lower versions use halved or quartered rates, so scaling back lets one comparison serve all:
    // 22050 x 2 and 11025 x 4 both give 44100. Other rates yield 3.
    const uint32_t base = spec.sampleRate * (spec.version == 1 ? 1 : spec.version == 2 ? 2 : 4);
    return base == 44100 ? 0 : base == 48000 ? 1 : base == 32000 ? 2 : 3;
}

} // namespace

uint32_t mp3FrameSamples(const Mp3FrameSpec &spec) {
    return spec.version == 1 ? 1152 : 576;
}

uint32_t mp3FrameBytes(const Mp3FrameSpec &spec) {
    // Free format has no bitrate to compute a size from, so a fixed one is used.
    if (spec.kbps == 0)
        return 200;
    // The division rounds down: 144 x 128000 / 44100 is 417.96, giving 417 bytes. Padding makes up
    // the lost fraction.
    return mp3FrameSamples(spec) / 8 * spec.kbps * 1000 / spec.sampleRate;
}

std::vector<uint8_t> mp3Frame(const Mp3FrameSpec &spec, bool padded, uint8_t seed) {
    // MPEG-1 Layer III gives version bits 3 and layer bits 1, so the second header byte is 0xfb.
    const int versionBits = spec.version == 1 ? 3 : spec.version == 2 ? 2 : 0;
    const int layerBits = 4 - spec.layer;
    std::vector<uint8_t> frame = {
        0xff, uint8_t(0xe0 | versionBits << 3 | layerBits << 1 | 1), // no CRC
        uint8_t(bitrateIndex(spec) << 4 | rateIndex(spec) << 2 | int(padded) << 1),
        uint8_t((spec.mono ? 3 : 1) << 6), // joint stereo or mono
    };
    const uint32_t size = mp3FrameBytes(spec) + uint32_t(padded);
    // Starts at 4 because the size includes the header; values wrap at 256.
    for (uint32_t i = 4; i < size; ++i) frame.push_back(uint8_t(seed + i * 7));
    return frame;
}

std::vector<std::vector<uint8_t>> mp3Frames(const Mp3FrameSpec &spec, size_t count, uint8_t seed) {
    std::vector<std::vector<uint8_t>> frames;
    // The exact size in eighths of a byte... as a fraction of the rate.
    const uint64_t exact = uint64_t(mp3FrameSamples(spec) / 8) * spec.kbps * 1000;
    uint64_t remainder = 0;
    for (size_t i = 0; i < count; ++i) {
        // At 128 kbps and 44100 Hz each frame leaves 42300. The first frame is unpadded; the
        // second reaches 84600, is padded and carries 40500 on.
        remainder += spec.kbps == 0 ? 0 : exact % spec.sampleRate;
        const bool padded = remainder >= spec.sampleRate;
        if (padded)
            remainder -= spec.sampleRate;
        frames.push_back(mp3Frame(spec, padded, uint8_t(seed + i)));
    }
    return frames;
}

std::vector<uint8_t> mp3File(const std::vector<std::vector<uint8_t>> &frames, uint32_t id3v2Size, bool id3v1) {
    std::vector<uint8_t> file;
    if (id3v2Size > 0) {
        putText(file, "ID3");
        file.insert(file.end(), {4, 0, 0}); // version 2.4, no flags
        // Seven bits per byte, high part first: 300 becomes 0, 0, 2, 44. The size leaves out the
        // 10-byte header and must fit in 28 bits.
        for (int shift = 21; shift >= 0; shift -= 7) file.push_back(uint8_t((id3v2Size >> shift) & 0x7f));
        file.insert(file.end(), id3v2Size, 0);
    }
    for (const auto &frame : frames) file.insert(file.end(), frame.begin(), frame.end());
    if (id3v1) {
        putText(file, "TAG");
        // Together with the three letters this makes the fixed 128 bytes of the tag.
        file.insert(file.end(), 125, ' ');
    }
    return file;
}

std::vector<uint8_t> wavFile(const WavSpec &spec, const std::vector<uint8_t> &data) {
    const bool extensible = spec.formatTag == 0xfffe;
    std::vector<uint8_t> fmt;
    putLittle(fmt, spec.formatTag, 2);
    putLittle(fmt, spec.channels, 2);
    putLittle(fmt, spec.sampleRate, 4);
    // Bytes of one sample across all channels: 2 x 16 / 8 = 4, so 44100 Hz needs 176400 bytes per
    // second.
    const uint32_t block = uint32_t(spec.channels) * spec.bits / 8;
    putLittle(fmt, uint64_t(spec.sampleRate) * block, 4);
    putLittle(fmt, block, 2);
    putLittle(fmt, spec.bits, 2);
    if (extensible) {
        // Size of the extension that follows: 2 + 4 + 2 + 14 bytes.
        putLittle(fmt, 22, 2);
        putLittle(fmt, spec.bits, 2);       // valid bits
        putLittle(fmt, spec.channels == 1 ? 4 : 3, 4); // channel mask
        putLittle(fmt, spec.subFormat, 2);  // the GUID's first bytes, then the rest of it
        const uint8_t rest[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71};
        fmt.insert(fmt.end(), rest, rest + 14);
    }
    std::vector<uint8_t> file;
    putText(file, "RIFF");
    putLittle(file, 0, 4); // filled below
    putText(file, "WAVE");
    putText(file, "fmt ");
    putLittle(file, fmt.size(), 4);
    file.insert(file.end(), fmt.begin(), fmt.end());
    if (spec.listBeforeData) {
        putText(file, "LIST");
        // Eight letters, a four-byte size and one byte of text make 13; the pad byte is left out
        // of the count.
        putLittle(file, 13, 4);
        putText(file, "INFOISFT");
        file.insert(file.end(), {1, 0, 0, 0, 'x', 0}); // odd: a pad byte follows
    }
    putText(file, "data");
    // A stated size changes only this field; the bytes that follow are still those of data.
    putLittle(file, spec.dataSize < 0 ? data.size() : uint64_t(spec.dataSize), 4);
    file.insert(file.end(), data.begin(), data.end());
    // The RIFF size excludes its own first 8 bytes, and can be taken only after the last chunk is
    // in place.
    const uint64_t riff = file.size() - 8;
    for (int i = 0; i < 4; ++i) file[4 + size_t(i)] = uint8_t(riff >> (8 * i));
    return file;
}

std::vector<uint8_t> toneSamples(uint32_t sampleRate, uint16_t channels, uint16_t bits, size_t frames) {
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < frames; ++i) {
        for (uint16_t channel = 0; channel < channels; ++channel) {
            const double hertz = channel == 0 ? 440.0 : 660.0;
            const double value = 0.6 * std::sin(2 * M_PI * hertz * double(i) / double(sampleRate));
            if (bits == 8) {
                // Eight-bit samples are unsigned around 128, so the tone spans 52 to 204; wider
                // ones are signed around zero.
                bytes.push_back(uint8_t(std::lround(128 + 127 * value)));
            } else {
                const int16_t sample = int16_t(std::lround(32767 * value));
                putLittle(bytes, uint16_t(sample), bits / 8);
            }
        }
    }
    return bytes;
}

} // namespace tavp6::test

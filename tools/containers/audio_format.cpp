// SPDX-License-Identifier: BSD-2-Clause
#include "containers/audio_format.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace tavp6tool {
namespace {

// Reads bits from the most significant end; past the end it reads zeros and
// remembers that it ran out.
struct BitReader {
    const uint8_t *data;
    size_t size;
    size_t position = 0; // in bits
    // Stays set once it is true, so one look after several reads covers them all.
    bool ranOut = false;

    uint32_t read(int bits) {
        uint32_t value = 0;
        for (int i = 0; i < bits; ++i, ++position) {
            const size_t byte = position / 8;
            if (byte >= size) {
                ranOut = true;
                // The zero still takes its place, so the bits already read keep their weight in
                // the value.
                value <<= 1;
                continue;
            }
            value = value << 1 | uint32_t(data[byte] >> (7 - position % 8) & 1);
        }
        return value;
    }
};

// By frequency index. Indices 13 and 14 are reserved, and 15 says that the rate itself follows.
constexpr uint32_t kAacSampleRates[13] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                          22050, 16000, 12000, 11025, 8000,  7350};

uint32_t readAacObjectType(BitReader &bits) {
    // Five bits reach only to 30, as 31 is an escape: six more bits then count from 32, so 31
    // followed by 10 gives type 42.
    const uint32_t type = bits.read(5);
    return type == 31 ? 32 + bits.read(6) : type;
}

// The frequency index, and the rate it stands for (0 for a reserved index).
uint32_t readAacSampleRate(BitReader &bits, uint32_t &index) {
    index = bits.read(4);
    if (index == 15)
        return bits.read(24);
    return index < 13 ? kAacSampleRates[index] : 0;
}

} // namespace

// Each codec with a name of its own returns from the first switch, so formatCode matters only for
// Other.
std::string audioCodecName(AudioCodec codec, uint32_t formatCode) {
    switch (codec) {
    case AudioCodec::None:
        return "none";
    case AudioCodec::PcmPlatformEndian:
        return "PCM platform-endian";
    case AudioCodec::PcmLittleEndian:
        return "PCM little-endian";
    case AudioCodec::Adpcm:
        return "ADPCM";
    case AudioCodec::MsAdpcm:
        return "Microsoft ADPCM";
    case AudioCodec::ImaAdpcm:
        return "IMA ADPCM";
    case AudioCodec::Mp3:
        return "MP3";
    case AudioCodec::Nellymoser16k:
        return "Nellymoser 16 kHz";
    case AudioCodec::Nellymoser8k:
        return "Nellymoser 8 kHz";
    case AudioCodec::Nellymoser:
        return "Nellymoser";
    case AudioCodec::G711ALaw:
        return "G.711 A-law";
    case AudioCodec::G711MuLaw:
        return "G.711 mu-law";
    case AudioCodec::Aac:
        return "AAC";
    case AudioCodec::Speex:
        return "Speex";
    case AudioCodec::DeviceSpecific:
        return "device-specific";
    case AudioCodec::Other:
        break;
    }
    // Format tags of AVI files that are not in the list.
    switch (formatCode) {
    case 0x0003:
        return "PCM floating point";
    case 0x0050:
        return "MPEG audio Layer I or II";
    case 0x0161:
    case 0x0162:
    case 0x0163:
        return "Windows Media Audio";
    case 0x2000:
        return "AC-3";
    default:
        break;
    }
    // The longest text, with eight hexadecimal digits, takes 28 bytes with its terminating zero.
    char text[40];
    std::snprintf(text, sizeof text, "unknown (format 0x%04X)", unsigned(formatCode));
    return text;
}

// The position in the table is the FLV sound format number, so the order must stay. MP3 stands at
// 2 and again at 14, the number for MP3 at 8 kHz.
AudioCodec audioCodecOfFlvFormat(uint32_t flvFormat) {
    static constexpr AudioCodec kCodecs[16] = {
        AudioCodec::PcmPlatformEndian, AudioCodec::Adpcm,         AudioCodec::Mp3,
        AudioCodec::PcmLittleEndian,   AudioCodec::Nellymoser16k, AudioCodec::Nellymoser8k,
        AudioCodec::Nellymoser,        AudioCodec::G711ALaw,      AudioCodec::G711MuLaw,
        AudioCodec::Other,             AudioCodec::Aac,           AudioCodec::Speex,
        AudioCodec::Other,             AudioCodec::Other,         AudioCodec::Mp3,
        AudioCodec::DeviceSpecific,
    };
    return flvFormat < 16 ? kCodecs[flvFormat] : AudioCodec::Other;
}

// These numbers differ from FLV's: 2 is Microsoft ADPCM here but MP3 there, so the two lookups
// cannot stand in for each other.
AudioCodec audioCodecOfFormatTag(uint32_t formatTag) {
    switch (formatTag) {
    case 0x0001:
        return AudioCodec::PcmLittleEndian;
    case 0x0002:
        return AudioCodec::MsAdpcm;
    case 0x0006:
        return AudioCodec::G711ALaw;
    case 0x0007:
        return AudioCodec::G711MuLaw;
    case 0x0011:
        return AudioCodec::ImaAdpcm;
    case 0x0055:
        return AudioCodec::Mp3;
    case 0x00FF:
    case 0x1600: // AAC in ADTS
    case 0x706D:
        return AudioCodec::Aac;
    default:
        return AudioCodec::Other;
    }
}

// Works out a frame's length and duration from its four header bytes; on false, frame is left
// untouched. For FF FB 90 00 the version bits are 3 (MPEG-1), the layer bits 1 (Layer III), the
// bit rate index 9 (128 kbps) and the rate index 0 (44100 Hz), which gives 1152 samples and 144 *
// 128000 / 44100 = 417 bytes.
bool parseMp3FrameHeader(const uint8_t header[4], Mp3FrameHeader &frame) {
    // Kilobits per second by bit rate index: MPEG-1 Layers I, II, III, then
    // MPEG-2 and 2.5 Layer I, then their Layers II and III.
    static constexpr uint16_t kBitrates[5][15] = {
        {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
        {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
        {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
    };
    static constexpr uint32_t kSampleRates[3] = {44100, 48000, 32000}; // MPEG-1; halved, quartered
    // Eleven set bits mark a frame. The twelfth belongs to the version and is clear for MPEG-2.5.
    if (header[0] != 0xFF || (header[1] & 0xE0) != 0xE0)
        return false;
    const uint32_t versionBits = header[1] >> 3 & 3;
    const uint32_t layerBits = header[1] >> 1 & 3;
    const uint32_t bitrateIndex = header[2] >> 4;
    const uint32_t rateIndex = header[2] >> 2 & 3;
    // Refuses reserved values, and bit rate index 0, which gives no rate to compute a length from.
    // The tables have no entry for bit rate index 15 or rate index 3, so this must come before the
    // lookups.
    if (versionBits == 1 || layerBits == 0 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3)
        return false;
    // 25 stands for MPEG-2.5, as the version is kept as a whole number.
    frame.version = versionBits == 3 ? 1 : versionBits == 2 ? 2 : 25;
    frame.layer = int(4 - layerBits);
    const int table = frame.version == 1 ? frame.layer - 1 : frame.layer == 1 ? 3 : 4;
    frame.bitrateKbps = kBitrates[table][bitrateIndex];
    frame.sampleRate = kSampleRates[rateIndex] / (frame.version == 1 ? 1 : frame.version == 2 ? 2 : 4);
    frame.channels = (header[3] >> 6) == 3 ? 1 : 2;
    const uint32_t padding = header[2] >> 1 & 1;
    const uint32_t bitsPerSecond = frame.bitrateKbps * 1000;
    if (frame.layer == 1) {
        frame.samples = 384;
        frame.frameBytes = (12 * bitsPerSecond / frame.sampleRate + padding) * 4;
    } else {
        // Layer III of MPEG-2 and 2.5 has half the samples of a frame.
        frame.samples = frame.layer == 3 && frame.version != 1 ? 576 : 1152;
        frame.frameBytes = frame.samples / 8 * bitsPerSecond / frame.sampleRate + padding;
    }
    return true;
}

// Takes the stream in pieces of any size: the scanner keeps the partial header and the bytes of
// the current frame still to pass, so pieces must come in order. A frame's whole duration is
// counted in the call that completes its header, even when its body arrives later.
double Mp3FrameScanner_add(Mp3FrameScanner &scanner, const uint8_t *data, size_t size) {
    double seconds = 0.0;
    size_t at = 0;
    while (at < size) {
        if (scanner.frameBytesLeft > 0) {
            const size_t passed = std::min<size_t>(scanner.frameBytesLeft, size - at);
            scanner.frameBytesLeft -= uint32_t(passed);
            at += passed;
            continue;
        }
        // Gather four bytes of header, across pieces if need be.
        while (scanner.headerBytes < 4 && at < size)
            scanner.header[scanner.headerBytes++] = data[at++];
        if (scanner.headerBytes < 4)
            break;
        Mp3FrameHeader frame;
        if (!parseMp3FrameHeader(scanner.header, frame)) {
            // Not a frame here: one byte on.
            ++scanner.strayBytes;
            // The last three bytes stay as the start of the next candidate, since a true header
            // may begin in any of them.
            std::memmove(scanner.header, scanner.header + 1, 3);
            scanner.headerBytes = 3;
            continue;
        }
        ++scanner.frames;
        seconds += double(frame.samples) / frame.sampleRate;
        // The header's four bytes are already consumed. The shortest frame the parser accepts has
        // 24 bytes, so the subtraction cannot wrap.
        scanner.frameBytesLeft = frame.frameBytes - 4;
        scanner.headerBytes = 0;
    }
    return seconds;
}

// Reads the fields in their bit order, each read starting where the last one stopped. The bytes 12
// 10 split into 00010, 0100 and 0010: object type 2, index 4 for 44100 Hz, and two channels; the
// next bit, 0, means 1024 samples a frame.
bool parseAacConfig(const uint8_t *data, size_t size, AacConfig &config) {
    config = AacConfig{};
    BitReader bits{data, size};
    config.objectType = readAacObjectType(bits);
    config.sampleRate = readAacSampleRate(bits, config.frequencyIndex);
    config.channelConfiguration = bits.read(4);
    // The fields after these may be cut off (they read as zero).
    const bool complete = !bits.ranOut;
    config.coreObjectType = config.objectType;
    config.outputSampleRate = config.sampleRate;
    // Type 29 adds parametric stereo to the replication of type 5; both carry the same extra
    // fields here.
    if (config.objectType == 5 || config.objectType == 29) {
        // Spectral band replication: the rate it gives, then the core coder.
        uint32_t extensionIndex = 0;
        config.outputSampleRate = readAacSampleRate(bits, extensionIndex);
        config.coreObjectType = readAacObjectType(bits);
    }
    const uint32_t core = config.coreObjectType;
    const bool generalAudio = (core >= 1 && core <= 4) || core == 6 || core == 7 || (core >= 17 && core <= 23);
    // The flag is read only for the core types whose own configuration begins with it. If the data
    // has ended, it reads as zero and gives 1024.
    config.samplesPerFrame = generalAudio && bits.read(1) != 0 ? 960 : 1024;
    static constexpr uint16_t kChannels[8] = {0, 1, 2, 3, 4, 5, 6, 8};
    // Configuration 7 means eight channels. A count of 0 means that the configuration number alone
    // does not tell it.
    config.channels = config.channelConfiguration < 8 ? kChannels[config.channelConfiguration] : 0;
    return complete;
}

} // namespace tavp6tool

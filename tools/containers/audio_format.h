// SPDX-License-Identifier: BSD-2-Clause
// The sound formats FLV and AVI files carry, as the readers report them and
// the writers store them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tavp6tool {

enum class AudioCodec {
    None,
    PcmPlatformEndian, // FLV 0: stored by the writer's platform; little-endian in practice
    PcmLittleEndian,   // FLV 3; AVI WAVE_FORMAT_PCM
    Adpcm,             // FLV 1 (its own ADPCM)
    MsAdpcm,           // AVI 0x0002
    ImaAdpcm,          // AVI 0x0011
    Mp3,               // FLV 2 and 14 (8 kHz); AVI 0x0055
    Nellymoser16k,     // FLV 4
    Nellymoser8k,      // FLV 5
    Nellymoser,        // FLV 6
    G711ALaw,          // FLV 7; AVI 0x0006
    G711MuLaw,         // FLV 8; AVI 0x0007
    Aac,               // FLV 10; AVI 0x00FF
    Speex,             // FLV 11
    DeviceSpecific,    // FLV 15
    Other,             // a value not listed (the FLV format or AVI format tag in formatCode)
};

// The sound track of a file, as its header and first packets say.
struct AudioTrack {
    AudioCodec codec = AudioCodec::None;
    uint32_t formatCode = 0; // FLV sound format (0..15) or AVI format tag
    uint32_t sampleRate = 0; // samples per second (per channel)
    uint16_t channels = 0;
    uint16_t bitsPerSample = 0; // of the stored samples; 0 for compressed formats that have none
    // AAC: the AudioSpecificConfig of the sequence header; AVI: the bytes of
    // the WAVEFORMATEX past its 18-byte base (cbSize).
    std::vector<uint8_t> codecConfig;
};

// The format's name as the tools print it ("MP3", "PCM little-endian",
// "Nellymoser 8 kHz", "G.711 A-law", ...).
std::string audioCodecName(AudioCodec codec, uint32_t formatCode);

// The codec of an FLV sound format (the high four bits of an audio tag's
// first byte), and of an AVI format tag (WAVEFORMATEX wFormatTag).
AudioCodec audioCodecOfFlvFormat(uint32_t flvFormat);
AudioCodec audioCodecOfFormatTag(uint32_t formatTag);

// The frame header of MPEG audio (MP3 is Layer III).
struct Mp3FrameHeader {
    int version;        // 1 MPEG-1, 2 MPEG-2, 25 MPEG-2.5
    int layer;          // 1, 2 or 3
    uint32_t bitrateKbps;
    uint32_t sampleRate;
    uint16_t channels;  // 1 (single channel) or 2
    uint32_t frameBytes; // the whole frame, header included
    uint32_t samples;    // per channel
};
// False unless the four bytes start a frame whose length follows from its
// header (free-format frames, which give no bit rate, are refused).
bool parseMp3FrameHeader(const uint8_t header[4], Mp3FrameHeader &frame);

// Follows the frames of an MPEG audio stream given in pieces of any size (a
// frame may run from one piece into the next).
struct Mp3FrameScanner {
    uint32_t frameBytesLeft = 0; // of the frame in progress, in the pieces to come
    uint8_t header[4]{};         // the start of a header cut by the end of a piece
    uint32_t headerBytes = 0;
    uint64_t frames = 0;
    uint64_t strayBytes = 0; // bytes that are part of no frame
};
// The seconds of sound of the frames that start in this piece.
double Mp3FrameScanner_add(Mp3FrameScanner &scanner, const uint8_t *data, size_t size);

// What an AAC AudioSpecificConfig says.
struct AacConfig {
    uint32_t objectType;        // 2 AAC LC; 5 and 29 carry a core object type
    uint32_t coreObjectType;    // the object type of the core coder (objectType unless 5 or 29)
    uint32_t frequencyIndex;    // of the core coder; 15 when the rate is given explicitly
    uint32_t sampleRate;        // of the core coder
    uint32_t outputSampleRate;  // with spectral band replication, the doubled rate
    uint32_t channelConfiguration; // 0: a program config element says
    uint16_t channels;          // 0 when the configuration does not say
    uint32_t samplesPerFrame;   // of the core coder: 1024 or 960
};
// False when the bytes are too short for a configuration.
bool parseAacConfig(const uint8_t *data, size_t size, AacConfig &config);

} // namespace tavp6tool

// SPDX-License-Identifier: BSD-2-Clause
// The four-byte header of an MP3 frame (MPEG-1, 2 or 2.5 Layer III): what a
// frame holds and how long it is, so that frames can be copied whole.
#pragma once

#include <cstdint>
#include <string>

namespace tavp6tool {

struct Mp3FrameHeader {
    int version = 0;          // 10 for MPEG-1, 20 for MPEG-2, 25 for MPEG-2.5
    uint32_t sampleRate = 0;  // samples per second
    uint32_t bitrateKbps = 0;
    uint16_t channels = 0;    // 1 for mono, else 2 (stereo, joint stereo, dual channel)
    uint32_t samples = 0;     // per channel: 1152 for MPEG-1, 576 for MPEG-2 and 2.5
    uint32_t size = 0;        // of the whole frame, header included
};

// Whether the first two bytes hold a frame's sync pattern (eleven bits set).
inline bool hasMp3Sync(const uint8_t *bytes) {
    return bytes[0] == 0xff && (bytes[1] & 0xe0) == 0xe0;
}

// Reads the header of four bytes; false with `why` set when they are not the
// header of a Layer III frame this can copy ("free-format", "Layer II", ...).
bool parseMp3FrameHeader(const uint8_t *bytes, Mp3FrameHeader &header, std::string &why);

// "MPEG-1", "MPEG-2" or "MPEG-2.5".
const char *mp3VersionName(int version);

} // namespace tavp6tool

// SPDX-License-Identifier: BSD-2-Clause
// The four-byte header of an MP3 frame (MPEG-1, 2 or 2.5 Layer III), read
// with the containers' parser, and why one cannot be copied frame by frame.
#pragma once

#include <cstdint>
#include <string>

#include "containers/audio_format.h"

namespace tavp6tool {

// Whether the first two bytes hold a frame's sync pattern (eleven bits set).
inline bool hasMp3Sync(const uint8_t *bytes) {
    return bytes[0] == 0xff && (bytes[1] & 0xe0) == 0xe0;
}

// Reads the header of four bytes; false with `why` set when they are not the
// header of a Layer III frame whose length it gives ("free-format", "Layer
// II", ...).
bool readLayer3Header(const uint8_t *bytes, Mp3FrameHeader &header, std::string &why);

// "MPEG-1", "MPEG-2" or "MPEG-2.5".
const char *mp3VersionName(int version);

} // namespace tavp6tool

// SPDX-License-Identifier: BSD-2-Clause
#include "sound/mp3_frame.h"

namespace tavp6tool {

// A version that is neither 1 nor 2 comes out as "MPEG-2.5"; nothing here reports an unknown one.
const char *mp3VersionName(int version) {
    return version == 1 ? "MPEG-1" : version == 2 ? "MPEG-2" : "MPEG-2.5";
}

bool readLayer3Header(const uint8_t *bytes, Mp3FrameHeader &header, std::string &why) {
    header = Mp3FrameHeader{};
    if (parseMp3FrameHeader(bytes, header)) {
        // A header of another layer parses too, so `header` stays filled in although the result is
        // false.
        if (header.layer == 3)
            return true;
        why = std::string(mp3VersionName(header.version)) + (header.layer == 1 ? " Layer I" : " Layer II") +
              ", not Layer III (MP3)";
        return false;
    }
    // What the parser refused.
    const int versionBits = (bytes[1] >> 3) & 3, layerBits = (bytes[1] >> 1) & 3;
    // The first reason that fits is given. After ff fb, a third byte of 9c has bitrate index 9 and
    // rate index 3, a reserved sample rate; fc has rate index 3 as well, but its bitrate index 15
    // is named first.
    const int bitrateIndex = bytes[2] >> 4, rateIndex = (bytes[2] >> 2) & 3;
    if (!hasMp3Sync(bytes))
        why = "no frame sync";
    else if (versionBits == 1)
        why = "a reserved MPEG version";
    else if (layerBits == 0)
        why = "a reserved layer";
    else if (bitrateIndex == 0)
        why = "free-format (the header gives no bitrate, so the frames cannot be told apart)";
    else if (bitrateIndex == 15)
        why = "a bitrate index that is not allowed";
    else if (rateIndex == 3)
        why = "a reserved sample rate";
    else
        why = "not a frame header";
    return false;
}

} // namespace tavp6tool

// SPDX-License-Identifier: BSD-2-Clause
#include "sound/mp3_frame.h"

namespace tavp6tool {
namespace {

// Layer III bitrates in kbit/s by the header's index (0: free format, 15:
// not allowed).
constexpr uint32_t kBitratesMpeg1[16] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
constexpr uint32_t kBitratesMpeg2[16] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0};
// Sample rates by the index (3 is reserved), for MPEG-1; MPEG-2 halves them
// and MPEG-2.5 quarters them.
constexpr uint32_t kSampleRatesMpeg1[3] = {44100, 48000, 32000};

} // namespace

const char *mp3VersionName(int version) {
    return version == 10 ? "MPEG-1" : version == 20 ? "MPEG-2" : "MPEG-2.5";
}

bool parseMp3FrameHeader(const uint8_t *bytes, Mp3FrameHeader &header, std::string &why) {
    header = Mp3FrameHeader{};
    if (!hasMp3Sync(bytes)) {
        why = "no frame sync";
        return false;
    }
    const int versionBits = (bytes[1] >> 3) & 3;
    const int layerBits = (bytes[1] >> 1) & 3;
    const int bitrateIndex = bytes[2] >> 4;
    const int rateIndex = (bytes[2] >> 2) & 3;
    const int padding = (bytes[2] >> 1) & 1;
    const int channelMode = bytes[3] >> 6;
    if (versionBits == 1) {
        why = "a reserved MPEG version";
        return false;
    }
    header.version = versionBits == 3 ? 10 : versionBits == 2 ? 20 : 25;
    if (layerBits != 1) {
        why = std::string(mp3VersionName(header.version)) + " " +
              (layerBits == 3 ? "Layer I" : layerBits == 2 ? "Layer II" : "a reserved layer") +
              ", not Layer III (MP3)";
        return false;
    }
    if (bitrateIndex == 0) {
        why = "free-format (the header gives no bitrate, so the frames cannot be told apart)";
        return false;
    }
    if (bitrateIndex == 15 || rateIndex == 3) {
        why = bitrateIndex == 15 ? "a bitrate index that is not allowed" : "a reserved sample rate";
        return false;
    }
    const bool mpeg1 = header.version == 10;
    header.bitrateKbps = (mpeg1 ? kBitratesMpeg1 : kBitratesMpeg2)[bitrateIndex];
    header.sampleRate = kSampleRatesMpeg1[rateIndex] >> (mpeg1 ? 0 : header.version == 20 ? 1 : 2);
    header.channels = channelMode == 3 ? 1 : 2;
    header.samples = mpeg1 ? 1152 : 576;
    // Bytes per frame: the frame's bits / 8, whole slots of one byte.
    header.size = header.samples / 8 * header.bitrateKbps * 1000 / header.sampleRate + uint32_t(padding);
    return true;
}

} // namespace tavp6tool

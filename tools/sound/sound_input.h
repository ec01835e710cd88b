// SPDX-License-Identifier: BSD-2-Clause
// A sound file read front to back, packet by packet, for tavp6enc --audio:
//   MP3   MPEG-1, 2 or 2.5 Layer III frames, one packet each, every header
//         checked.  An ID3v2 tag at the start, and an APE tag and an ID3v1
//         tag at the end, are passed over.  Free-format frames, and frames
//         whose MPEG version, sample rate or mono/stereo differs from the
//         first, are errors.  A last frame cut short is left out, with a
//         warning.
//   WAV   8-bit (unsigned) or 16-bit PCM, mono or stereo (WAVE_FORMAT_PCM,
//         or WAVE_FORMAT_EXTENSIBLE of PCM), in packets of about 1/40 s
//         (a power of two of samples).  Other formats, depths and channel
//         counts are errors that name what is accepted.  A data chunk whose
//         size is 0 or 0xffffffff (as a program writing to a pipe leaves
//         it) runs to the end of the input; one that says more than the
//         input holds gives what is there, with a warning, and so does a
//         last sample frame cut short (left out).
// The kind comes from the first bytes, not from the name.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "containers/audio_format.h"
#include "containers/muxer.h"
#include "files/byte_source.h"
#include "sound/mp3_frame.h"

namespace tavp6tool {

enum class SoundFileKind { Mp3, Wav };

struct SoundInput {
    ByteSource source;
    std::string name; // for messages
    SoundFileKind kind = SoundFileKind::Mp3;
    // The track as the first frame or the fmt chunk gives it: codec Mp3 or
    // PcmLittleEndian, rate, channels, bits (16 for MP3).
    AudioTrack track;
    std::vector<std::string> warnings; // problems that did not stop reading
    bool ended = false;
    // MP3
    Mp3FrameHeader first{};
    int64_t frames = 0;
    uint8_t pending[4]{}; // a header read ahead
    bool hasPending = false;
    // WAV
    uint32_t blockAlign = 0;
    uint32_t packetSamples = 0;
    bool toTheEnd = false; // the data chunk gives no size
    uint64_t dataLeft = 0;
    uint64_t dataDeclared = 0;
    std::vector<uint8_t> storage;
    SoundPacket firstPacket; // read when opening, given by the first read
    bool hasFirstPacket = false;
};

// "-" reads standard input.  Reads the header and the first packet; false
// with error set, naming the file, when they cannot be read (a file without
// a whole frame or a sample is refused too).
bool SoundInput_open(SoundInput &input, const std::string &path, std::string &error);
// The same on a byte source, taken over (closing the input closes its file).
bool SoundInput_openSource(SoundInput &input, const ByteSource &source, const std::string &name,
                           std::string &error);
// The same on bytes in memory, which must outlast the input.
bool SoundInput_openMemory(SoundInput &input, const uint8_t *data, size_t size, const std::string &name,
                           std::string &error);
// 1 with `packet` set (an MP3 frame, or whole PCM sample frames; its bytes
// valid until the next read), 0 at the end, -1 with error set.  New
// warnings are appended to input.warnings.
int SoundInput_read(SoundInput &input, SoundPacket &packet, std::string &error);
void SoundInput_close(SoundInput &input);

} // namespace tavp6tool

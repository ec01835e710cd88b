// SPDX-License-Identifier: BSD-2-Clause
// PCM samples encoded to MP3 frames through libmp3lame (constant bitrate, no
// VBR header frame), when the build has it; the frames come out one at a
// time, split by their headers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "containers/audio_format.h"
#include "sound/sound_input.h"

namespace tavp6tool {

// Whether this build can encode MP3, and the library's name and version
// ("libmp3lame 3.100"; empty without it).
bool mp3EncoderAvailable();
std::string mp3EncoderVersion();

struct Mp3Encoder {
    void *lame = nullptr; // the library's state
    AudioTrack input;     // PCM, 8- or 16-bit
    AudioTrack track;     // the MP3 it makes: rate (MP3's nearest when the input's is none of its), channels
    uint32_t kbps = 0;    // the bitrate chosen
    std::vector<int16_t> samples;
    std::vector<uint8_t> output; // encoded, from `consumed` on not yet given out
    size_t consumed = 0;
    bool finished = false;
};

// `kbps` 0 leaves the bitrate to the library (128 kbit/s at 44.1 kHz
// stereo, less for lower rates and mono).  False with error set when the
// build has no MP3 encoder or it refuses the settings.
bool Mp3Encoder_open(Mp3Encoder &encoder, const AudioTrack &pcm, int32_t kbps, std::string &error);
// Takes PCM samples as the WAV holds them.
bool Mp3Encoder_add(Mp3Encoder &encoder, const SoundPacket &pcm, std::string &error);
// The input has ended: the encoder gives out what it holds back.
bool Mp3Encoder_finish(Mp3Encoder &encoder, std::string &error);
// The next whole frame: 1 with `frame` set (valid until the next add), 0
// when none is ready (none is left, after finish), -1 with error set.
int Mp3Encoder_next(Mp3Encoder &encoder, SoundPacket &frame, std::string &error);
void Mp3Encoder_close(Mp3Encoder &encoder);

} // namespace tavp6tool

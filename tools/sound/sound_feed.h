// SPDX-License-Identifier: BSD-2-Clause
// The sound track tavp6enc writes beside the picture: a sound file's packets
// as they are (MP3 frames copied, PCM samples), or its PCM encoded to MP3,
// shifted against the picture by an offset.  A positive offset delays the
// sound (the container's times start there); a negative one drops the first
// samples: PCM to the sample, MP3 frames whole, the frames that follow
// starting where their first sample falls (a delay of less than a frame).
#pragma once

#include <cstdint>
#include <string>

#include "containers/audio_format.h"
#include "containers/muxer.h"
#include "sound/mp3_encoder.h"
#include "sound/sound_input.h"

namespace tavp6tool {

struct SoundFeedSettings {
    bool encodeMp3 = false; // a WAV's samples encoded to MP3 (an MP3 is copied all the same)
    int32_t kbps = 0;       // of the encoding; 0 the encoder's choice
    int64_t offsetMilliseconds = 0;
};

struct SoundFeed {
    SoundInput input;
    Mp3Encoder encoder;
    bool encoding = false;
    AudioTrack track;          // as it is stored
    int64_t delay = 0;         // samples of the stored track before its first packet
    int64_t toDrop = 0;        // samples still to drop from the input's start
    int64_t dropped = 0;       // samples dropped so far
    SoundPacket pending;       // the input's first packet after the dropped samples
    bool hasPending = false;
    bool inputEnded = false;
};

// False with error set (naming the file) when the file cannot be read or
// encoded as asked.
bool SoundFeed_open(SoundFeed &feed, const std::string &path, const SoundFeedSettings &settings,
                    std::string &error);
// The muxer's feed: 1 with `packet` set, 0 at the end, -1 with error set.
int SoundFeed_next(SoundFeed &feed, SoundPacket &packet, std::string &error);
void SoundFeed_close(SoundFeed &feed);

} // namespace tavp6tool

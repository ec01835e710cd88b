// SPDX-License-Identifier: BSD-2-Clause
#include "sound/sound_feed.h"

namespace tavp6tool {
namespace {

// Samples of `milliseconds` at `rate`, rounded.
int64_t samplesOf(int64_t milliseconds, uint32_t rate) {
    return (milliseconds * int64_t(rate) + 500) / 1000;
}

// The next packet of the input with the samples still to drop cut off
// its start: 1, 0 at the end, -1 with error set.
int nextInputPacket(SoundFeed &feed, SoundPacket &packet, std::string &error) {
    for (;;) {
        const int got = SoundInput_read(feed.input, packet, error);
        if (got <= 0)
            return got;
        if (feed.toDrop == 0)
            return 1;
        if (feed.input.kind == SoundFileKind::Mp3 || feed.toDrop >= int64_t(packet.samples)) {
            // Whole MP3 frames go; the delay gives back the part of a frame
            // dropped past the offset.
            feed.toDrop -= packet.samples;
            feed.dropped += packet.samples;
            if (feed.toDrop < 0) {
                feed.delay = -feed.toDrop;
                feed.toDrop = 0;
            }
            continue;
        }
        const size_t bytes = size_t(feed.toDrop) * feed.input.blockAlign;
        packet.data += bytes;
        packet.size -= bytes;
        packet.samples -= uint32_t(feed.toDrop);
        feed.dropped += feed.toDrop;
        feed.toDrop = 0;
        return 1;
    }
}

} // namespace

bool SoundFeed_open(SoundFeed &feed, const std::string &path, const SoundFeedSettings &settings,
                    std::string &error) {
    feed = SoundFeed{};
    if (!SoundInput_open(feed.input, path, error))
        return false;
    feed.track = feed.input.track;
    feed.encoding = settings.encodeMp3 && feed.input.kind == SoundFileKind::Wav;
    if (feed.encoding) {
        if (!Mp3Encoder_open(feed.encoder, feed.input.track, settings.kbps, error)) {
            error = feed.input.name + ": " + error;
            SoundFeed_close(feed);
            return false;
        }
        feed.track = feed.encoder.track;
    }
    // A positive offset delays the stored track; a negative one drops
    // samples of the input (before any encoding), here, so that the delay
    // the dropping leaves is known before the container's header is written.
    if (settings.offsetMilliseconds >= 0) {
        feed.delay = samplesOf(settings.offsetMilliseconds, feed.track.sampleRate);
        return true;
    }
    feed.toDrop = samplesOf(-settings.offsetMilliseconds, feed.input.track.sampleRate);
    const int got = nextInputPacket(feed, feed.pending, error);
    if (got > 0) {
        feed.hasPending = true;
        return true;
    }
    if (got == 0)
        error = feed.input.name + ": the offset of " + std::to_string(settings.offsetMilliseconds) +
                " ms drops the whole sound track (" + std::to_string(feed.dropped) + " samples)";
    SoundFeed_close(feed);
    return false;
}

int SoundFeed_next(SoundFeed &feed, SoundPacket &packet, std::string &error) {
    // The input's next packet, the one read ahead at the start first.
    const auto nextPacket = [&feed, &error](SoundPacket &sound) {
        if (!feed.hasPending)
            return nextInputPacket(feed, sound, error);
        sound = feed.pending;
        feed.hasPending = false;
        return 1;
    };
    if (!feed.encoding)
        return nextPacket(packet);
    for (;;) {
        const int ready = Mp3Encoder_next(feed.encoder, packet, error);
        if (ready != 0 || feed.encoder.finished)
            return ready;
        SoundPacket samples;
        const int got = feed.inputEnded ? 0 : nextPacket(samples);
        if (got < 0)
            return -1;
        if (got == 0) {
            feed.inputEnded = true;
            if (!Mp3Encoder_finish(feed.encoder, error))
                return -1;
        } else if (!Mp3Encoder_add(feed.encoder, samples, error)) {
            return -1;
        }
    }
}

void SoundFeed_close(SoundFeed &feed) {
    Mp3Encoder_close(feed.encoder);
    SoundInput_close(feed.input);
}

} // namespace tavp6tool

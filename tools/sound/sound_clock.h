// SPDX-License-Identifier: BSD-2-Clause
// The time line of a sound track, packet by packet: how many there are, how
// long the track lasts, and where its timestamps leave gaps.
#pragma once

#include <cstdint>

#include "containers/container.h"

namespace tavp6tool {

// A packet that starts this much later than the one before it ends leaves
// a gap (FLV times are whole milliseconds, so a little is rounding).
inline constexpr int64_t kSoundGapUs = 10000;

struct SoundClock {
    int64_t packets = 0;    // every packet, configurations included
    int64_t soundPackets = 0; // those with sound
    int64_t firstStartUs = -1;
    int64_t lastStartUs = -1;
    int64_t lastDurationUs = -1; // -1 when the format does not tell
    int64_t gaps = 0;
    int64_t gapsUs = 0; // all gaps together
};

// Takes in the next packet; returns the gap before it (0 for none).
int64_t SoundClock_add(SoundClock &clock, const AudioPacket &packet);
// From the start of the first packet to the end of the last; where the
// last packet's length is not known, the mean spacing of the packets
// stands for it.  -1 when no packet has a time.
int64_t SoundClock_durationUs(const SoundClock &clock);

} // namespace tavp6tool

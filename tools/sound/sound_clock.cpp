// SPDX-License-Identifier: BSD-2-Clause
#include "sound/sound_clock.h"

namespace tavp6tool {

int64_t SoundClock_add(SoundClock &clock, const AudioPacket &packet) {
    ++clock.packets;
    // Such a packet is counted but leaves the times alone, so the next gap is still measured from
    // the last sound packet.
    if (packet.isConfig || packet.otherFormat || packet.timestampUs < 0)
        return 0;
    ++clock.soundPackets;
    int64_t gap = 0;
    if (clock.lastStartUs >= 0 && clock.lastDurationUs >= 0) {
        const int64_t expected = clock.lastStartUs + clock.lastDurationUs;
        // After a packet at 0 lasting 20000, one at 35000 leaves a gap of 15000; one at 30000,
        // exactly the limit, leaves none.
        if (packet.timestampUs - expected > kSoundGapUs) {
            gap = packet.timestampUs - expected;
            ++clock.gaps;
            clock.gapsUs += gap;
        }
    }
    if (clock.firstStartUs < 0)
        clock.firstStartUs = packet.timestampUs;
    clock.lastStartUs = packet.timestampUs;
    clock.lastDurationUs = packet.durationUs;
    return gap;
}

int64_t SoundClock_durationUs(const SoundClock &clock) {
    if (clock.firstStartUs < 0)
        return -1;
    // Timestamps that run backwards shorten nothing below zero.
    const int64_t span = clock.lastStartUs > clock.firstStartUs ? clock.lastStartUs - clock.firstStartUs : 0;
    if (clock.lastDurationUs >= 0)
        return span + clock.lastDurationUs;
    // Starts at 0, 20000 and 40000 span 40000 over two spacings, so the result is 60000. A lone
    // packet gives 0.
    return clock.soundPackets > 1 ? span + span / (clock.soundPackets - 1) : span;
}

} // namespace tavp6tool

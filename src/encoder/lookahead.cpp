// SPDX-License-Identifier: BSD-2-Clause
#include "encoder/lookahead.h"

namespace tavp6enc {

void Lookahead_push(Lookahead &queue) {
    queue.previousBeforePush = queue.previous;
    queue.previous = &Lookahead_next(queue).half;
    ++queue.count;
}

void Lookahead_unpush(Lookahead &queue) {
    --queue.count;
    queue.previous = queue.previousBeforePush;
}

void Lookahead_pop(Lookahead &queue) {
    QueuedPicture &oldest = Lookahead_at(queue, 0);
    // The picture given last leaves the queue: its half stays, as the spare,
    // for the measure of the next one.
    if (queue.previous == &oldest.half) {
        const HalfPicture kept = oldest.half;
        oldest.half = queue.spare;
        queue.spare = kept;
        queue.previous = &queue.spare;
    }
    queue.first = (queue.first + 1) % queue.capacity;
    --queue.count;
}

} // namespace tavp6enc

// SPDX-License-Identifier: BSD-2-Clause
// The pictures given but not yet coded, oldest first, each with its measure
// against the picture given before it: the lag's queue (one picture without
// a lag). The planning of a frame reads the measures of the pictures after
// it from here.
#pragma once

#include "encoder/picture_measure.h"

namespace tavp6enc {

// One picture in the decoder's layout: planes at a border inside one block.
struct Picture {
    uint8_t *base;
    uint8_t *planes[3];
};

struct QueuedPicture {
    Picture picture;        // the source at the coded size, edges repeated
    HalfPicture half;
    PictureMeasure measure; // against the picture given before it
    int64_t index;          // presentation index
    bool forceKeyframe;
};

struct Lookahead {
    QueuedPicture *slots; // capacity of them, a ring from `first`
    int32_t capacity;
    int32_t first;
    int32_t count;
    HalfPicture spare;           // the last picture's half once it has left the queue
    const HalfPicture *previous; // the half of the picture given last; null before the first
    const HalfPicture *previousBeforePush; // (so that a push can be taken back)
};

inline QueuedPicture &Lookahead_at(Lookahead &queue, int32_t i) {
    return queue.slots[(queue.first + i) % queue.capacity];
}
inline const QueuedPicture &Lookahead_at(const Lookahead &queue, int32_t i) {
    return queue.slots[(queue.first + i) % queue.capacity];
}
// The slot the next picture goes into (count < capacity).
inline QueuedPicture &Lookahead_next(Lookahead &queue) { return Lookahead_at(queue, queue.count); }

// After the next slot was filled (picture, half, measure, index): it joins the queue.
void Lookahead_push(Lookahead &queue);
// Takes back the last push (its coding failed).
void Lookahead_unpush(Lookahead &queue);
// The oldest picture was coded: it leaves the queue.
void Lookahead_pop(Lookahead &queue);

} // namespace tavp6enc

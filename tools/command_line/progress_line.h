// SPDX-License-Identifier: BSD-2-Clause
// A progress line on standard error, redrawn in place; shown only when
// standard error is a terminal.
#pragma once

#include <chrono>
#include <cstdint>

namespace tavp6tool {

struct ProgressLine {
    bool enabled = false;
    bool shown = false;
    const char *action = "decoding";
    std::chrono::steady_clock::time_point start;
    std::chrono::steady_clock::time_point lastDrawn;
};

void ProgressLine_start(ProgressLine &progress, bool wanted, const char *action = "decoding");
// Redraws at most a few times a second.  The share done is counted in
// frames when their number is known (framesTotal > 0), else in bytes when
// the input's size is known (bytesTotal > 0), and then the time left at
// the pace so far follows.  `detail` (if given) ends the line.
void ProgressLine_update(ProgressLine &progress, int64_t framesDone, int64_t framesTotal,
                         uint64_t bytesDone, uint64_t bytesTotal, const char *detail = nullptr);
// Removes the line, so that other messages start on a clean line.
void ProgressLine_clear(ProgressLine &progress);

} // namespace tavp6tool

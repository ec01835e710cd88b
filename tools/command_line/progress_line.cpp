// SPDX-License-Identifier: BSD-2-Clause
#include "command_line/progress_line.h"

#include <unistd.h>

#include <cstdio>

namespace tavp6tool {
namespace {

constexpr auto kRedrawInterval = std::chrono::milliseconds(200);

} // namespace

void ProgressLine_start(ProgressLine &progress, bool wanted, const char *action) {
    progress = ProgressLine{};
    progress.action = action;
    // Escape codes and carriage returns only make sense on a terminal, so redirected output gets
    // no progress line.
    progress.enabled = wanted && isatty(STDERR_FILENO) == 1;
    progress.start = std::chrono::steady_clock::now();
    // Set one interval back, so that the first update draws at once instead of waiting.
    progress.lastDrawn = progress.start - kRedrawInterval;
}

void ProgressLine_update(ProgressLine &progress, int64_t framesDone, int64_t framesTotal,
                         uint64_t bytesDone, uint64_t bytesTotal, const char *detail) {
    if (!progress.enabled)
        return;
    const auto now = std::chrono::steady_clock::now();
    if (now - progress.lastDrawn < kRedrawInterval)
        return;
    progress.lastDrawn = now;
    const double seconds = std::chrono::duration<double>(now - progress.start).count();
    // The clock may not have advanced since the start, and the rate must not divide by zero.
    const double rate = seconds > 0.0 ? double(framesDone) / seconds : 0.0;
    char done[64];
    double share = 0.0; // of the whole, when it is known
    // A known frame total is preferred, bytes come second, and with neither the share stays 0,
    // which also leaves out the time left.
    if (framesTotal > 0) {
        share = double(framesDone) / double(framesTotal);
        std::snprintf(done, sizeof done, "%lld/%lld frames, %.0f%%", static_cast<long long>(framesDone),
                      static_cast<long long>(framesTotal), 100.0 * share);
    } else if (bytesTotal > 0) {
        share = double(bytesDone) / double(bytesTotal);
        std::snprintf(done, sizeof done, "%lld frames, %.0f%%", static_cast<long long>(framesDone), 100.0 * share);
    } else {
        std::snprintf(done, sizeof done, "%lld frames", static_cast<long long>(framesDone));
    }
    // The time left at the pace so far.
    char left[32] = "";
    if (share > 0.0 && share < 1.0) {
        // The time spent is scaled by the part left over the part done, then rounded: 30 seconds
        // at a share of 0.25 leave 30 * 0.75 / 0.25 = 90, shown as "1:30". The test above keeps a
        // share of 0 out of the division.
        const long long remaining = static_cast<long long>(seconds * (1.0 - share) / share + 0.5);
        if (remaining >= 3600)
            std::snprintf(left, sizeof left, ", eta %lld:%02lld:%02lld", remaining / 3600, remaining / 60 % 60,
                          remaining % 60);
        else
            std::snprintf(left, sizeof left, ", eta %lld:%02lld", remaining / 60, remaining % 60);
    }
    // The carriage return and erase code redraw in place, so a shorter line leaves no tail of a
    // longer one.
    std::fprintf(stderr, "\r\033[K%s: %s, %.1f fps%s%s%s", progress.action, done, rate, left,
                 detail != nullptr ? ", " : "", detail != nullptr ? detail : "");
    std::fflush(stderr);
    progress.shown = true;
}

void ProgressLine_clear(ProgressLine &progress) {
    // Nothing drawn means nothing to erase, which also keeps escape codes out of output that is
    // not a terminal. An update after clearing may draw the line again.
    if (!progress.shown)
        return;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    progress.shown = false;
}

} // namespace tavp6tool

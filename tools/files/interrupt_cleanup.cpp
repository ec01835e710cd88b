// SPDX-License-Identifier: BSD-2-Clause
#include "files/interrupt_cleanup.h"

#include <unistd.h>

#include <csignal>
#include <cstring>
#include <initializer_list>

namespace tavp6tool {
namespace {

constexpr int kSlots = 4;
constexpr size_t kPathBytes = 4096;

// Process-wide by nature: a signal handler can reach nothing else.
char pendingPaths[kSlots][kPathBytes];
volatile sig_atomic_t slotInUse[kSlots];
bool handlersInstalled = false;

void removePendingAndReraise(int signalNumber) {
    for (int i = 0; i < kSlots; ++i) {
        if (slotInUse[i])
            unlink(pendingPaths[i]);
    }
    std::signal(signalNumber, SIG_DFL);
    std::raise(signalNumber);
}

} // namespace

int removeOnInterrupt(const char *path) {
    if (std::strlen(path) >= kPathBytes)
        return -1;
    if (!handlersInstalled) {
        // A signal the caller ignores (nohup, a background job) stays
        // ignored: it must not end the run and remove the file.
        for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
            if (std::signal(signalNumber, removePendingAndReraise) == SIG_IGN)
                std::signal(signalNumber, SIG_IGN);
        }
        handlersInstalled = true;
    }
    for (int i = 0; i < kSlots; ++i) {
        if (!slotInUse[i]) {
            std::memcpy(pendingPaths[i], path, std::strlen(path) + 1);
            slotInUse[i] = 1;
            return i;
        }
    }
    return -1;
}

void forgetOnInterrupt(int slot) {
    if (slot >= 0 && slot < kSlots)
        slotInUse[slot] = 0;
}

} // namespace tavp6tool

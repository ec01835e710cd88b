// SPDX-License-Identifier: BSD-2-Clause
#include "files/interrupt_cleanup.h"

#include <pthread.h>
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
volatile sig_atomic_t stopping = 0;       // stopOnInterrupt was called
volatile sig_atomic_t stopSignal = 0;     // the interrupt that asked the run to stop
bool handlersInstalled = false;

void removePendingAndReraise(int signalNumber) {
    for (int i = 0; i < kSlots; ++i) {
        if (slotInUse[i])
            unlink(pendingPaths[i]);
    }
    std::signal(signalNumber, SIG_DFL);
    std::raise(signalNumber);
}

void onSignal(int signalNumber) {
    if (stopping && signalNumber != SIGPIPE && stopSignal == 0) {
        stopSignal = signalNumber;
        return;
    }
    removePendingAndReraise(signalNumber);
}

void installHandlers() {
    if (handlersInstalled)
        return;
    for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
        // No SA_RESTART: a read the signal cuts short returns, so that a run
        // waiting for its input can stop.
        struct sigaction action;
        std::memset(&action, 0, sizeof action);
        action.sa_handler = onSignal;
        sigemptyset(&action.sa_mask);
        struct sigaction before;
        sigaction(signalNumber, &action, &before);
        // A signal the caller ignores (nohup, a background job) stays
        // ignored: it must not end the run and remove the file.
        if (before.sa_handler == SIG_IGN)
            sigaction(signalNumber, &before, nullptr);
    }
    handlersInstalled = true;
}

} // namespace

int removeOnInterrupt(const char *path) {
    if (std::strlen(path) >= kPathBytes)
        return -1;
    installHandlers();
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

void stopOnInterrupt() {
    stopping = 1;
    installHandlers();
}

int interruptReceived() {
    return stopSignal;
}

InterruptsHeld::InterruptsHeld() {
    sigset_t held;
    sigemptyset(&held);
    for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&held, signalNumber);
    pthread_sigmask(SIG_BLOCK, &held, &previous_);
}

InterruptsHeld::~InterruptsHeld() {
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

} // namespace tavp6tool

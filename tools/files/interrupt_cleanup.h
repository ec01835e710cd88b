// SPDX-License-Identifier: BSD-2-Clause
// Removes unfinished output files the tool created when the run is
// interrupted (SIGINT, SIGTERM, SIGHUP) or its reader goes away (SIGPIPE),
// so that no partial file of its own stays behind.  A run may instead stop
// at the first interrupt and finish what it wrote; a second one ends it at
// once all the same.
#pragma once

#include <signal.h>

namespace tavp6tool {

// Returns a slot number, or -1 when all slots are taken (the file is then
// simply not removed on interruption).
int removeOnInterrupt(const char *path);
// The file is finished or already removed.
void forgetOnInterrupt(int slot);

// From now on the first SIGINT, SIGTERM or SIGHUP only sets what
// interruptReceived gives, and a read it cuts short fails (EINTR), so that
// the run can stop and finish its files; the next one ends the run.
void stopOnInterrupt();
// The signal of the interrupt received since stopOnInterrupt, or 0.
int interruptReceived();

// While it lives, the calling thread holds the interrupts back (threads it
// starts meanwhile hold them back for good, so that only the main thread
// takes them): around writes that an interrupt must not cut short.
class InterruptsHeld {
public:
    InterruptsHeld();
    ~InterruptsHeld();
    InterruptsHeld(const InterruptsHeld &) = delete;
    InterruptsHeld &operator=(const InterruptsHeld &) = delete;

private:
    sigset_t previous_;
};

} // namespace tavp6tool

// SPDX-License-Identifier: BSD-2-Clause
// Removes unfinished output files the tool created when the run is
// interrupted (SIGINT, SIGTERM, SIGHUP) or its reader goes away (SIGPIPE),
// so that no partial file of its own stays behind.
#pragma once

namespace tavp6tool {

// Returns a slot number, or -1 when all slots are taken (the file is then
// simply not removed on interruption).
int removeOnInterrupt(const char *path);
// The file is finished or already removed.
void forgetOnInterrupt(int slot);

} // namespace tavp6tool

// SPDX-License-Identifier: BSD-2-Clause
#include "command_line/tool_main.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace tavp6tool {

// The messages and exit statuses that the tools share. Errors go to standard error, while help and
// version text goes to standard output and is flushed at once, so that a failed write ends in
// kExitFailure and not in success. runTool comes to answerCommandLine for each outcome other than
// Run, and to reportOutOfMemory once it has caught std::bad_alloc.
void printToolError(const char *tool, const std::string &subject, const std::string &reason) {
    std::fprintf(stderr, "%s: %s: %s\n", tool, subject.c_str(), reason.c_str());
}

bool flushStandardOutput(const char *tool) {
    // ferror remembers a write that failed earlier, when the buffer filled; fflush alone may then
    // have nothing left to write and succeed.
    if (std::fflush(stdout) == 0 && std::ferror(stdout) == 0)
        return true;
    printToolError(tool, "standard output", std::string("cannot write: ") + std::strerror(errno));
    return false;
}

int reportOutOfMemory(const char *tool, const std::string &input) {
    // Without allocating: memory has run out.
    std::fprintf(stderr, "%s: %s: out of memory (a larger picture or more threads need more than this process "
                         "may have)\n",
                 tool, input.empty() ? "the command line" : input == "-" ? "standard input" : input.c_str());
    return kExitFailure;
}

int answerCommandLine(const char *tool, CommandLine outcome, const std::string &error, const char *usage,
                      std::string (*version)()) {
    if (outcome == CommandLine::Help) {
        std::fputs(usage, stdout);
        return flushStandardOutput(tool) ? kExitDone : kExitFailure;
    }
    if (outcome == CommandLine::Version) {
        std::printf("%s\n", version().c_str());
        return flushStandardOutput(tool) ? kExitDone : kExitFailure;
    }
    std::fprintf(stderr, "%s: %s\n", tool, error.c_str());
    std::fprintf(stderr, "Try '%s --help'.\n", tool);
    return kExitUsage;
}

} // namespace tavp6tool

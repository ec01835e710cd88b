// SPDX-License-Identifier: BSD-2-Clause
// The main of every tool: it reads the command line, answers --help and
// --version, refuses a wrong command line, or runs the tool.  The exit
// statuses are the same in all of them.
#pragma once

#include <new>
#include <string>

#include "command_line/command_line.h"

namespace tavp6tool {

inline constexpr int kExitDone = 0;
inline constexpr int kExitFailure = 1; // a file could not be read or written, or the work failed
inline constexpr int kExitUsage = 2;   // the command line is wrong

// "tool: subject: reason" on standard error.
void printToolError(const char *tool, const std::string &subject, const std::string &reason);
// Flushes standard output; false, with the error printed, when it could not
// be written.
bool flushStandardOutput(const char *tool);

template <class Settings>
struct Tool {
    const char *name; // begins every message
    const ToolCommandLine<Settings> &commandLine;
    std::string (*version)();             // what --version prints: a line without its newline
    int (*run)(const Settings &settings); // the work, once the command line is right: an exit status
};

// Help, version or a wrong command line (error says why): the exit status.
int answerCommandLine(const char *tool, CommandLine outcome, const std::string &error, const char *usage,
                      std::string (*version)());

// When memory runs out (std::bad_alloc, anywhere in the tool): the message,
// and the exit status 1.  The run's outputs are gone by then: unwinding
// removed the files it created.
int reportOutOfMemory(const char *tool, const std::string &input);

// Settings has the input's name in `input`.
template <class Settings>
int runTool(int argc, char **argv, const Tool<Settings> &tool) {
    Settings settings{};
    try {
        std::string error;
        const CommandLine outcome = parseCommandLine(argc, argv, tool.commandLine, settings, error);
        if (outcome != CommandLine::Run)
            return answerCommandLine(tool.name, outcome, error, tool.commandLine.usage, tool.version);
        return tool.run(settings);
    } catch (const std::bad_alloc &) {
        return reportOutOfMemory(tool.name, settings.input);
    }
}

} // namespace tavp6tool

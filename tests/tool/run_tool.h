// SPDX-License-Identifier: BSD-2-Clause
// Runs the built tavp6dec (or another program of the build) and collects what
// it printed and its exit status.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace tavp6::tooltest {

struct ToolResult {
    int exitStatus = -1; // -1 when the tool did not exit normally
    int signal = 0;      // the signal that ended it
    std::string out;
    std::string err;
};

// Standard output and standard error go to files (so neither can block).
ToolResult runTool(const std::vector<std::string> &arguments);
// The same after the words of `prefix` (such as a command that runs the tool
// as another user).
ToolResult runToolAs(const std::vector<std::string> &prefix, const std::vector<std::string> &arguments);

// A tool started and not yet waited for; with feedInput its standard input
// is a pipe written through inputFd.
struct ToolProcess {
    int pid = -1;
    int inputFd = -1;
    std::filesystem::path outPath;
    std::filesystem::path errPath;
};
ToolProcess startTool(const std::vector<std::string> &prefix, const std::vector<std::string> &arguments,
                      bool feedInput);
// Closes the input, waits for the tool and collects what it printed.
ToolResult finishTool(ToolProcess &process);
// Standard error is a terminal; standard output a file.
ToolResult runToolOnTerminal(const std::vector<std::string> &arguments, const std::string &program = TAVP6DEC_PATH);

// The same for another program.
ToolResult runProgram(const std::string &program, const std::vector<std::string> &arguments);
ToolProcess startProgram(const std::string &program, const std::vector<std::string> &prefix,
                         const std::vector<std::string> &arguments, bool feedInput);

} // namespace tavp6::tooltest

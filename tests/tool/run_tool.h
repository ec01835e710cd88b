// SPDX-License-Identifier: BSD-2-Clause
// Runs the built tavp6dec and collects what it printed and its exit status.
#pragma once

#include <string>
#include <vector>

namespace tavp6::tooltest {

struct ToolResult {
    int exitStatus = -1; // -1 when the tool did not exit normally
    std::string out;
    std::string err;
};

// Standard output and standard error go to files (so neither can block).
ToolResult runTool(const std::vector<std::string> &arguments);
// Standard error is a terminal; standard output a file.
ToolResult runToolOnTerminal(const std::vector<std::string> &arguments);

} // namespace tavp6::tooltest

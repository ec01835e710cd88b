// SPDX-License-Identifier: BSD-2-Clause
// The command line of tavp6dec.
#pragma once

#include <cstdint>
#include <string>

namespace tavp6tool {

struct Options {
    std::string input;
    std::string output;      // -o: a file name, or "-" for standard output
    std::string alphaOutput; // --alpha
    bool md5 = false;
    bool frameMd5 = false;
    bool null = false;
    bool info = false;
    bool summary = false;
    bool quiet = false;
    bool strict = false;
    bool flip = false;
    int32_t cpuMask = -1;
    int64_t limit = -1; // -1: no limit
    int64_t skip = 0;
};

enum class CommandLine {
    Run,
    Help,
    Version,
    Invalid, // error says why
};

CommandLine parseCommandLine(int argc, char **argv, Options &options, std::string &error);

void printUsage(FILE *to);

} // namespace tavp6tool

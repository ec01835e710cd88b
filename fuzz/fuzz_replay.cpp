// SPDX-License-Identifier: BSD-2-Clause
// Runs fuzz inputs (files, or every file of the directories given) through
// both targets' driver outside libFuzzer: for memcheck, for a build without
// the fuzzer runtime, and to replay a crash with a debugger.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz_driver.h"

int main(int argc, char **argv) {
    std::vector<std::filesystem::path> files;
    for (int i = 1; i < argc; ++i) {
        const std::filesystem::path path = argv[i];
        if (std::filesystem::is_directory(path)) {
            for (const auto &entry : std::filesystem::directory_iterator(path))
                if (entry.is_regular_file()) files.push_back(entry.path());
        } else {
            files.push_back(path);
        }
    }
    if (files.empty()) {
        std::fprintf(stderr, "usage: %s INPUT_OR_DIRECTORY...\n", argv[0]);
        return 2;
    }
    for (const auto &file : files) {
        std::ifstream in(file, std::ios::binary);
        const std::vector<uint8_t> input((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        tavp6::fuzz::runFuzzInput(input.data(), input.size(), false);
        tavp6::fuzz::runFuzzInput(input.data(), input.size(), true);
    }
    std::printf("%zu inputs replayed\n", files.size());
    return 0;
}

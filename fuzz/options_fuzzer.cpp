// SPDX-License-Identifier: BSD-2-Clause
// libFuzzer target: the command lines of tavp6dec and tavp6enc.  The first
// byte chooses the tool, the rest is split at zero bytes into the words of
// an argument vector, which the tool's option table reads (without running
// the tool).  Reading must end with an outcome, a refusal must say why, and
// reading the same words again must give the same.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "command_line/command_line.h"
#include "fuzz_check.h"
#include "tavp6dec/options.h"
#include "tavp6enc/options.h"

namespace {

using namespace tavp6tool;

using tavp6::fuzz::check;

template <class Settings>
void readTwice(std::vector<std::string> words, const ToolCommandLine<Settings> &commandLine) {
    std::vector<char *> argv;
    for (std::string &word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    const int argc = int(words.size());
    Settings first{}, second{};
    std::string firstError, secondError;
    const CommandLine outcome = parseCommandLine(argc, argv.data(), commandLine, first, firstError);
    const CommandLine again = parseCommandLine(argc, argv.data(), commandLine, second, secondError);
    check(outcome == again && firstError == secondError, "the same words read differently");
    check(outcome != CommandLine::Invalid || !firstError.empty(), "a refusal without a reason");
    check(outcome != CommandLine::Run || !first.input.empty(), "a command line to run without an input");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0)
        return 0;
    std::vector<std::string> words = {data[0] & 1 ? "tavp6enc" : "tavp6dec"};
    std::string word;
    for (size_t i = 1; i < size; ++i) {
        if (data[i] == 0) {
            words.push_back(word);
            word.clear();
        } else {
            word += char(data[i]);
        }
    }
    words.push_back(word);
    if ((data[0] & 1) != 0)
        readTwice(words, encoderCommandLine());
    else
        readTwice(words, decoderCommandLine());
    return 0;
}

// SPDX-License-Identifier: BSD-2-Clause
// The option tables of tavp6dec and tavp6enc against their --help texts:
// every option in a table has its line in the help, and every option the
// help names is in the table. And tavp6dec's rule for its decoders' threads.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

#include "tavp6dec/options.h"
#ifdef TAVP6ENC_PATH // the encoder tool is built
#include "tavp6enc/options.h"
#endif

namespace tavp6::tooltest {
namespace {

using tavp6tool::ToolCommandLine;

template <class Settings>
void expectHelpMatchesTable(const ToolCommandLine<Settings> &commandLine) {
    const std::string usage = commandLine.usage;
    const std::string synopsis = usage.substr(0, usage.find('\n'));
    std::set<std::string> names = {"help", "version"};
    for (const auto &row : commandLine.options) {
        names.insert(row.longName);
        // Its line, "  -o, --output OUT    ..." or "      --md5           ...",
        // or in the synopsis by its short name: "(or -i FILE".
        const std::string shortName = row.shortName != 0 ? std::string("-") + row.shortName : "";
        const std::string line = "\n  " + (shortName.empty() ? "   " : shortName + ",") + " --" + row.longName + " ";
        const bool inSynopsis = !shortName.empty() && synopsis.find(" " + shortName + " ") != std::string::npos;
        EXPECT_TRUE(usage.find(line) != std::string::npos || inSynopsis) << "no help line" << line;
    }
    for (const char *line : {"\n  -h, --help ", "\n      --version "})
        EXPECT_NE(usage.find(line), std::string::npos) << "no help line" << line;
    const std::regex named("--([a-z][a-z0-9-]*)");
    for (auto word = std::sregex_iterator(usage.begin(), usage.end(), named); word != std::sregex_iterator(); ++word)
        EXPECT_TRUE(names.count((*word)[1].str()) == 1) << "the help names " << word->str() << ", the table does not";
}

TEST(OptionTables, DecoderHelpDescribesEveryOptionOfTheTable) {
    expectHelpMatchesTable(tavp6tool::decoderCommandLine());
}

#ifdef TAVP6ENC_PATH
TEST(OptionTables, EncoderHelpDescribesEveryOptionOfTheTable) {
    expectHelpMatchesTable(tavp6tool::encoderCommandLine());
}
#endif

// --threads where given; else one per processor (0) above 640x480 pixels
// and one thread at that size or below, or when no keyframe tells the size.
TEST(OptionTables, DecoderThreadsFollowTheOptionElseTheFirstPictureSize) {
    struct Case {
        int32_t option; // -1: not given
        int64_t width, height;
        int32_t threads;
    };
    const Case cases[] = {
        {-1, 640, 480, 1}, {-1, 642, 480, 0}, {-1, 480, 642, 0}, {-1, 1920, 1080, 0}, {-1, 0, 0, 1},
        {3, 320, 240, 3},  {0, 176, 144, 0},  {1, 4080, 4080, 1},
    };
    for (const Case &c : cases) {
        tavp6tool::Options options;
        options.threads = c.option;
        EXPECT_EQ(tavp6tool::decoderThreadsFor(options, c.width, c.height), c.threads)
            << "--threads " << c.option << " at " << c.width << "x" << c.height;
    }
}

} // namespace
} // namespace tavp6::tooltest

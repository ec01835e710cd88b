// SPDX-License-Identifier: BSD-2-Clause
// The option tables of tavp6dec and tavp6enc against their --help texts:
// every option in a table has its line in the help, and every option the
// help names is in the table.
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

} // namespace
} // namespace tavp6::tooltest

// SPDX-License-Identifier: BSD-2-Clause
// The command-line conventions the tools share: long options as --name,
// --name=value or --name value, short ones bundled (-qo FILE, -oFILE), "--"
// ending the options, "-" an operand (standard input).  Each tool lists its
// options in a table and applies them one by one.
#pragma once

#include <cstdio>
#include <functional>
#include <span>
#include <string>

namespace tavp6tool {

struct OptionDefinition {
    const char *longName;
    char shortName; // 0 when there is none
    bool takesValue;
};

enum class CommandLine {
    Run,
    Help,
    Version,
    Invalid, // error says why
};

struct CommandLineHandlers {
    // An option and its value (null for a flag); `shown` is how the user wrote its name.
    std::function<bool(const OptionDefinition &, const std::string &shown, const char *value)> option;
    // A word that is not an option.
    std::function<bool(const char *word)> operand;
    // For an option that takes a value: whether it may go without one (it
    // then takes the next word only when this accepts it).  May be empty.
    std::function<bool(const OptionDefinition &, const char *next)> optionalValue;
};

// Handlers that give options to parser.apply(definition, shown, value) and
// operands to parser.setInput(word).
template <class Parser>
CommandLineHandlers handlersFor(Parser &parser) {
    CommandLineHandlers handlers;
    handlers.option = [&parser](const OptionDefinition &definition, const std::string &shown, const char *value) {
        return parser.apply(definition, shown, value);
    };
    handlers.operand = [&parser](const char *word) { return parser.setInput(word); };
    return handlers;
}

// Writes a tool's usage text; false when it could not be written.
bool writeUsage(FILE *to, const char *text);

// Walks the words after argv[0]; "help" and "version" in the table end the
// walk.  The handlers set error when they refuse.
CommandLine walkCommandLine(int argc, char **argv, std::span<const OptionDefinition> options,
                            const CommandLineHandlers &handlers, std::string &error);

// A file name that may be given once (`option` as the user wrote it), and
// the input file; false with error set.
bool setFileName(std::string &target, const std::string &option, const char *value, std::string &error);
bool setInputName(std::string &target, const char *value, std::string &error);

// What the tools' option parsers share: the error they set on refusing, and
// the file names that may be given once.
struct OptionParserBase {
    std::string &error;

    bool fail(const std::string &why) {
        error = why;
        return false;
    }

    bool setName(std::string &target, const std::string &option, const char *value) {
        return setFileName(target, option, value, error);
    }
};

} // namespace tavp6tool

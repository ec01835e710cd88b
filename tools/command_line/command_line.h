// SPDX-License-Identifier: BSD-2-Clause
// The command-line conventions the tools share: long options as --name,
// --name=value or --name value, short ones bundled (-qo FILE, -oFILE), "--"
// ending the options, "-" an operand (standard input), and -h, --help and
// --version in every tool.  Each tool lists its options in a table whose
// rows carry the handler that applies them, so that an option is named in
// one place only and cannot be accepted without an effect.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace tavp6tool {

enum class CommandLine {
    Run,
    Help,
    Version,
    Invalid, // error says why
};

enum class OptionValue {
    None,     // a flag
    Required, // --name=VALUE, --name VALUE, -nVALUE, -n VALUE
    Optional, // --name=VALUE, or the next word when the row's isValue accepts it
};
// Short names for the rows of the tables.
inline constexpr OptionValue kFlag = OptionValue::None;
inline constexpr OptionValue kValue = OptionValue::Required;

// A file name that may be given once (`option` as the user wrote it), and
// the input file; false with error set.
bool setFileName(std::string &target, const std::string &option, const char *value, std::string &error);
bool setInputName(std::string &target, const char *value, std::string &error);

// A decimal number from `lowest` to `highest`, without sign or spaces: for
// values made of numbers (lists, sizes, rates).
bool parseNumber(const char *text, int64_t lowest, int64_t highest, int64_t &number);
// A picture size "WIDTHxHEIGHT", each 1 or more.
bool parseSize(const std::string &text, int32_t &width, int32_t &height);

// One name of a choice and what it stands for.
struct OptionChoice {
    const char *name;
    int32_t value;
};

// An option as the user gave it, and what most handlers do with its value:
// each sets `target`, or refuses with a message that names the option.
struct OptionWord {
    const std::string &shown; // the option's name as the user wrote it: "--output" or "-o"
    const char *value;        // null for a flag, and for an optional value not given
    std::string &error;       // why the handler refused

    bool fail(const std::string &why) {
        error = why;
        return false;
    }
    bool flag(bool &target) {
        target = true;
        return true;
    }
    bool fileName(std::string &target) { return setFileName(target, shown, value, error); }
    bool inputName(std::string &target) { return setInputName(target, value, error); }
    // A count from 0.
    bool count(int64_t &target);
    bool number(int64_t lowest, int64_t highest, int32_t &target);
    // One of the names.
    bool choice(std::span<const OptionChoice> choices, int32_t &target);
    // Processor features: names joined by '+' (sse2+avx2), or a number
    // (decimal, 0x hexadecimal, negative: any 32-bit pattern).
    bool cpuMask(int32_t &target);
};

// What an option's handler is given: the option and the settings it changes.
template <class Settings>
struct OptionCall : OptionWord {
    Settings &settings;
};

// One row of a tool's option table.
template <class Settings>
struct Option {
    const char *longName;
    char shortName; // 0 when there is none
    OptionValue value;
    // Applies the option to the settings; false with call.error set when it refuses.
    bool (*apply)(OptionCall<Settings> &call);
    // OptionValue::Optional: whether the next word is the value (else the option stands alone).
    bool (*isValue)(const char *word) = nullptr;
};

// Whether a table is sound, for a static_assert beside it: every row has a
// handler (and an optional value its test), no name is given twice, and none
// is taken by -h, --help or --version.
template <class Settings, size_t N>
consteval bool isOptionTable(const Option<Settings> (&rows)[N]) {
    auto same = [](const char *a, const char *b) {
        while (*a != '\0' && *a == *b) {
            ++a;
            ++b;
        }
        return *a == *b;
    };
    for (size_t i = 0; i < N; ++i) {
        const Option<Settings> &row = rows[i];
        if (row.apply == nullptr || (row.value == OptionValue::Optional) != (row.isValue != nullptr) ||
            same(row.longName, "") || same(row.longName, "help") || same(row.longName, "version") ||
            row.shortName == 'h')
            return false;
        for (size_t j = i + 1; j < N; ++j) {
            if (same(row.longName, rows[j].longName) || (row.shortName != 0 && row.shortName == rows[j].shortName))
                return false;
        }
    }
    return true;
}

// A tool's command line: its options, what they must say together, and its
// --help text.
template <class Settings>
struct ToolCommandLine {
    std::span<const Option<Settings>> options;
    // Once every word is read: false with error set when the options do not
    // go together or leave something out (no input file).
    bool (*check)(const Settings &settings, std::string &error);
    const char *usage;
};

// ---- the walk over the words, behind parseCommandLine

// What the walk needs of a row.
struct OptionSyntax {
    const char *longName;
    char shortName;
    OptionValue value;
    bool (*isValue)(const char *word);
};

// Walks the words after argv[0], giving each option (its row in `options`,
// its name as written, its value or null) and each operand to the handlers;
// -h, --help and --version end the walk.  The handlers set error when they
// refuse.
CommandLine walkCommandLine(int argc, char **argv, std::span<const OptionSyntax> options,
                            const std::function<bool(size_t row, const std::string &shown, const char *value)> &option,
                            const std::function<bool(const char *word)> &operand, std::string &error);

// Reads the command line into `settings` (its operand, the input file, into
// settings.input), then checks it.
template <class Settings>
CommandLine parseCommandLine(int argc, char **argv, const ToolCommandLine<Settings> &commandLine, Settings &settings,
                             std::string &error) {
    std::vector<OptionSyntax> syntax;
    for (const Option<Settings> &row : commandLine.options)
        syntax.push_back({row.longName, row.shortName, row.value, row.isValue});
    const auto option = [&](size_t row, const std::string &shown, const char *value) {
        OptionCall<Settings> call{{shown, value, error}, settings};
        return commandLine.options[row].apply(call);
    };
    const auto operand = [&](const char *word) { return setInputName(settings.input, word, error); };
    const CommandLine walked = walkCommandLine(argc, argv, syntax, option, operand, error);
    if (walked == CommandLine::Run && !commandLine.check(settings, error))
        return CommandLine::Invalid;
    return walked;
}

} // namespace tavp6tool

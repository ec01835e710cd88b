// SPDX-License-Identifier: BSD-2-Clause
#include "command_line/command_line.h"

#include <cstring>

namespace tavp6tool {
namespace {

// The options every tool has, after its own rows.
constexpr OptionSyntax kHelp{"help", 'h', OptionValue::None, nullptr};
// The short name 0 never matches a letter, since the loop over bundled letters stops at the
// terminating zero.
constexpr OptionSyntax kVersion{"version", 0, OptionValue::None, nullptr};

// A tool's row, or kHelp or kVersion; null when there is none.
template <class Matches>
const OptionSyntax *find(std::span<const OptionSyntax> options, Matches matches) {
    for (const OptionSyntax &row : options) {
        if (matches(row))
            return &row;
    }
    // The shared rows come after the tool's own and are returned by their own address, which is
    // how walkCommandLine tells them from a tool's rows.
    for (const OptionSyntax *row : {&kHelp, &kVersion}) {
        if (matches(*row))
            return row;
    }
    return nullptr;
}

} // namespace

bool setFileName(std::string &target, const std::string &option, const char *value, std::string &error) {
    // A target that is not empty counts as already given, so an empty value has to be refused:
    // stored, it would let a second name pass as the first. The value must not be null here.
    if (!target.empty() || *value == '\0') {
        error = option + (target.empty() ? " needs a file name, not an empty one" : " is given more than once");
        return false;
    }
    target = value;
    return true;
}

bool setInputName(std::string &target, const char *value, std::string &error) {
    if (!target.empty() || *value == '\0') {
        error = target.empty() ? "the input needs a file name, not an empty one" : "more than one input file";
        return false;
    }
    target = value;
    return true;
}

// The handlers run as the words are met, so settings changed by earlier words stay changed when a
// later one is refused. The first word that ends the walk decides the result: "--help --bogus"
// gives Help, "--bogus --help" gives Invalid.
CommandLine walkCommandLine(int argc, char **argv, std::span<const OptionSyntax> options,
                            const std::function<bool(size_t row, const std::string &shown, const char *value)> &option,
                            const std::function<bool(const char *word)> &operand, std::string &error) {
    // Help and version end the walk; the tool's own rows go to its handlers.
    const auto finish = [&](const OptionSyntax *row, const std::string &shown, const char *value) {
        if (row == &kHelp)
            return CommandLine::Help;
        if (row == &kVersion)
            return CommandLine::Version;
        // The subtraction is valid only for a pointer into `options`, so the two shared rows must
        // be ruled out first. The index is the same in the tool's own table, because
        // parseCommandLine copies its rows in order.
        return option(size_t(row - options.data()), shown, value) ? CommandLine::Run : CommandLine::Invalid;
    };
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        // An empty word also lands here, as its first character is not '-'; setInputName then
        // refuses it.
        if (optionsEnded || arg[0] != '-' || std::strcmp(arg, "-") == 0) {
            if (!operand(arg))
                return CommandLine::Invalid;
            continue;
        }
        if (std::strcmp(arg, "--") == 0) {
            optionsEnded = true;
            continue;
        }
        if (arg[1] == '-') {
            // --name, --name=value, --name value
            const char *equals = std::strchr(arg, '=');
            // The split is at the first '=', so --name=a=b has the name "name" and the value
            // "a=b".
            const std::string name = equals != nullptr ? std::string(arg + 2, equals) : std::string(arg + 2);
            const OptionSyntax *row = find(options, [&name](const OptionSyntax &r) { return name == r.longName; });
            if (row == nullptr) {
                error = "unknown option --" + name;
                return CommandLine::Invalid;
            }
            const std::string shown = "--" + name;
            const char *value = equals != nullptr ? equals + 1 : nullptr;
            // This comes before finish, so --help=x is an error and not a request for help.
            if (row->value == OptionValue::None && value != nullptr) {
                error = shown + " takes no value";
                return CommandLine::Invalid;
            }
            if (row->value != OptionValue::None && value == nullptr) {
                const char *next = i + 1 < argc ? argv[i + 1] : nullptr;
                const bool optional = row->value == OptionValue::Optional;
                // A required value takes the next word whatever it looks like: in "--output -q"
                // the value is "-q". An optional one takes it only if isValue agrees; otherwise
                // value stays null and the word is read in its turn. Advancing i keeps a consumed
                // word from being read again.
                if (next != nullptr && (!optional || row->isValue(next)))
                    value = argv[++i];
                else if (!optional) {
                    error = shown + " needs a value";
                    return CommandLine::Invalid;
                }
            }
            if (const CommandLine outcome = finish(row, shown, value); outcome != CommandLine::Run)
                return outcome;
            continue;
        }
        // Bundled short options: -qo FILE, -oFILE.
        for (const char *c = arg + 1; *c != '\0'; ++c) {
            const OptionSyntax *row = find(options, [c](const OptionSyntax &r) { return r.shortName == *c; });
            const std::string shown = std::string("-") + *c;
            if (row == nullptr) {
                error = "unknown option " + shown;
                return CommandLine::Invalid;
            }
            const char *value = nullptr;
            if (row->value != OptionValue::None) {
                // The rest of the word wins over the next word. If o takes a value, "-oq" gives it
                // "q", while in "-qo FILE" nothing follows the o and FILE is consumed from argv.
                if (c[1] != '\0')
                    value = c + 1;
                else if (i + 1 < argc)
                    value = argv[++i];
                else {
                    error = shown + " needs a value";
                    return CommandLine::Invalid;
                }
            }
            if (const CommandLine outcome = finish(row, shown, value); outcome != CommandLine::Run)
                return outcome;
            // The value used up the rest of this word or the word after it, so no letters are left
            // to read as options.
            if (row->value != OptionValue::None)
                break;
        }
    }
    return CommandLine::Run;
}

} // namespace tavp6tool

// SPDX-License-Identifier: BSD-2-Clause
#include "command_line/command_line.h"

#include <cstring>

namespace tavp6tool {
namespace {

const OptionDefinition *findLong(std::span<const OptionDefinition> options, const std::string &name) {
    for (const OptionDefinition &definition : options) {
        if (name == definition.longName)
            return &definition;
    }
    return nullptr;
}

const OptionDefinition *findShort(std::span<const OptionDefinition> options, char name) {
    for (const OptionDefinition &definition : options) {
        if (definition.shortName == name)
            return &definition;
    }
    return nullptr;
}

} // namespace

bool writeUsage(FILE *to, const char *text) {
    std::fputs(text, to);
    return std::fflush(to) == 0 && std::ferror(to) == 0;
}

bool setFileName(std::string &target, const std::string &option, const char *value, std::string &error) {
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

CommandLine walkCommandLine(int argc, char **argv, std::span<const OptionDefinition> options,
                            const CommandLineHandlers &handlers, std::string &error) {
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        if (optionsEnded || arg[0] != '-' || std::strcmp(arg, "-") == 0) {
            if (!handlers.operand(arg))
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
            const std::string name = equals != nullptr ? std::string(arg + 2, equals) : std::string(arg + 2);
            const OptionDefinition *definition = findLong(options, name);
            if (definition == nullptr) {
                error = "unknown option --" + name;
                return CommandLine::Invalid;
            }
            const std::string shown = "--" + name;
            const char *value = equals != nullptr ? equals + 1 : nullptr;
            if (!definition->takesValue && value != nullptr) {
                error = shown + " takes no value";
                return CommandLine::Invalid;
            }
            if (definition->takesValue && value == nullptr) {
                const char *next = i + 1 < argc ? argv[i + 1] : nullptr;
                const bool optional = handlers.optionalValue && handlers.optionalValue(*definition, nullptr);
                if (next != nullptr && (!optional || handlers.optionalValue(*definition, next)))
                    value = argv[++i];
                else if (!optional) {
                    error = shown + " needs a value";
                    return CommandLine::Invalid;
                }
            }
            if (name == "help")
                return CommandLine::Help;
            if (name == "version")
                return CommandLine::Version;
            if (!handlers.option(*definition, shown, value))
                return CommandLine::Invalid;
            continue;
        }
        // Bundled short options: -qo FILE, -oFILE.
        for (const char *c = arg + 1; *c != '\0'; ++c) {
            const OptionDefinition *definition = findShort(options, *c);
            const std::string shown = std::string("-") + *c;
            if (definition == nullptr) {
                error = "unknown option " + shown;
                return CommandLine::Invalid;
            }
            if (std::strcmp(definition->longName, "help") == 0)
                return CommandLine::Help;
            const char *value = nullptr;
            if (definition->takesValue) {
                if (c[1] != '\0')
                    value = c + 1;
                else if (i + 1 < argc)
                    value = argv[++i];
                else {
                    error = shown + " needs a value";
                    return CommandLine::Invalid;
                }
            }
            if (!handlers.option(*definition, shown, value))
                return CommandLine::Invalid;
            if (definition->takesValue)
                break;
        }
    }
    return CommandLine::Run;
}

} // namespace tavp6tool

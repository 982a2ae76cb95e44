// How the viewer and the runner split a command line: options with their
// values, positional arguments in their order, help, and the first fault.
#include <gtest/gtest.h>

#include "command_line.h"

namespace {

// The split as one line: "--name=value" for an option, "<argument>" for a
// positional one, then "help" and "! error" when there are.
std::string shown(const CommandLine& line) {
    std::string text;
    for (const Argument& argument : line.arguments)
        text += (text.empty() ? "" : " ") + (argument.name.empty() ? "<" + argument.value + ">"
                                                                   : argument.name + "=" + argument.value);
    if (line.help) text += (text.empty() ? "" : " ") + std::string("help");
    if (!line.error.empty()) text += (text.empty() ? "! " : " ! ") + line.error;
    return text;
}

struct SplitCase {
    const char* why;
    std::vector<std::string> arguments;
    const char* split;
};

TEST(CommandLine, SplitsEachKindOfArgument) {
    const SplitCase cases[] = {
        {"nothing", {}, ""},
        {"a value after =", {"--rate=44100"}, "--rate=44100"},
        {"a value as the next argument", {"--rate", "44100"}, "--rate=44100"},
        {"only the first = splits", {"--out=a=b.html"}, "--out=a=b.html"},
        {"an empty value after =", {"--out="}, "--out="},
        {"the next argument is the value whatever it looks like", {"--window", "-3", "--out", "--"},
         "--window=-3 --out=--"},
        {"positional arguments keep their place among the options", {"a", "--rate", "1", "-", "b"},
         "<a> --rate=1 <-> <b>"},
        {"an empty argument is positional", {""}, "<>"},
        {"-- ends the options, once", {"--", "--rate", "-h", "--"}, "<--rate> <-h> <-->"},
        {"--help", {"--help"}, "help"},
        {"-h, anywhere before --", {"a", "-h", "--rate", "1"}, "<a> --rate=1 help"},
        {"an unknown option", {"--colour"}, "! unknown option --colour"},
        {"an unknown option is named without its value", {"-x=1"}, "! unknown option -x"},
        {"a long name needs two dashes", {"-rate", "1"}, "! unknown option -rate"},
        {"help takes no value", {"--help=yes"}, "! unknown option --help"},
        {"a value missing at the end", {"--rate"}, "! --rate needs a value"},
        {"the split stops at the first fault", {"a", "--colour", "--rate", "--help"}, "<a> ! unknown option --colour"},
        {"a flag takes no value, not even the next argument", {"--wav", "a.txt"}, "--wav= <a.txt>"},
        {"a flag given a value", {"--wav=yes"}, "! --wav takes no value"},
    };
    for (const SplitCase& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(shown(splitCommandLine(c.arguments, {"--rate", "--window", "--out"}, {"--wav"})), c.split);
    }
}

}  // namespace

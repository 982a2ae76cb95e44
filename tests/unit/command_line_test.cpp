// How the viewer and the runner split a command line: options with their
// values, positional arguments in their order, help, and the first fault;
// and how a whole number and --rate are read.
#include <gtest/gtest.h>

#include <cstdint>

#include "command_line.h"

namespace {

// The split as one line: "--name=value" for an option, "<argument>" for a
// positional one, then "help" and "! error" when there are.
std::string shown(const CommandLine& line) {
    // The text grows as space-separated parts, in the form the table's split column uses.
    std::string text;
    for (const Argument& argument : line.arguments)
        text += (text.empty() ? "" : " ") + (argument.name.empty() ? "<" + argument.value + ">"
                                                                   : argument.name + "=" + argument.value);
    if (line.help) text += (text.empty() ? "" : " ") + std::string("help");
    // The error's "!" is preceded by a space only when something has been shown before it.
    if (!line.error.empty()) text += (text.empty() ? "! " : " ! ") + line.error;
    return text;
}

// why labels the trace, arguments is the command line without the program name, and split is the
// expected shown() text.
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
    // Every case uses the same lists: --rate, --window and --out take a value, and --wav is a
    // flag. The expectations rest on these lists, so "--wav" alone shows as "--wav=" with its
    // empty value.
    for (const SplitCase& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(shown(splitCommandLine(c.arguments, {"--rate", "--window", "--out"}, {"--wav"})), c.split);
    }
}

// largest is the inclusive limit. read and tooLarge are the expected results, and value is the
// expected number when read is true.
struct DigitsCase {
    const char* text;
    uint64_t largest;
    bool read;
    bool tooLarge;
    uint64_t value;
};

// Digits alone, up to a limit, and past it "too large" however many digits
// there are, without wrapping on the way.
TEST(WholeNumber, ReadsDigitsAloneAndSaysWhenTooLarge) {
    // Each limit is tried at its edge and one past it. "184467440737095516150" is ten times the
    // 64-bit maximum, so a reader that wrapped on the way would accept it. "999...x" is unreadable
    // rather than too large, since the non-digit decides.
    const DigitsCase cases[] = {
        {"0", 10, true, false, 0},
        {"007", 10, true, false, 7},
        {"10", 10, true, false, 10},
        {"11", 10, false, true, 0},
        {"5", 4, false, true, 0},
        {"4294967295", UINT32_MAX, true, false, UINT32_MAX},
        {"4294967296", UINT32_MAX, false, true, 0},
        {"18446744073709551615", UINT64_MAX, true, false, UINT64_MAX},
        {"18446744073709551616", UINT64_MAX, false, true, 0},
        {"184467440737095516150", UINT64_MAX, false, true, 0},
        {"99999999999999999999999999999999", 65536, false, true, 0},
        {"99999999999999999999999999999999x", 65536, false, false, 0},
        {"", 10, false, false, 0},
        {"+5", 10, false, false, 0},
        {"-5", 10, false, false, 0},
        {" 5", 10, false, false, 0},
        {"5 ", 10, false, false, 0},
        {"5.0", 10, false, false, 0},
        {"1e3", 10000, false, false, 0},
    };
    for (const DigitsCase& c : cases) {
        SCOPED_TRACE(c.text);
        // The value and the flag start opposite to what is expected, so that a reader which never
        // writes tooLarge fails, and a failed read must leave 12345 as it was.
        uint64_t value = 12345;
        bool tooLarge = !c.tooLarge;
        EXPECT_EQ(readDigits(c.text, c.largest, value, tooLarge), c.read);
        EXPECT_EQ(tooLarge, c.tooLarge);
        EXPECT_EQ(value, c.read ? c.value : 12345u);
    }
    // readWhole takes the inclusive range 1 to 1000000. After the two rejected texts, window still
    // holds 1000000 from the accepted read.
    int64_t window = 7;
    EXPECT_TRUE(readWhole<int64_t>("1000000", 1, 1000000, window));
    EXPECT_EQ(window, 1000000);
    EXPECT_FALSE(readWhole<int64_t>("0", 1, 1000000, window));
    EXPECT_FALSE(readWhole<int64_t>("-3", 1, 1000000, window));
    EXPECT_EQ(window, 1000000);
}

TEST(WholeNumber, RateTakesTheLimitsOfEverySetting) {
    uint32_t rate = 0;
    std::string error;
    EXPECT_TRUE(readRate(std::to_string(kLowestRate), rate, error));
    EXPECT_EQ(rate, kLowestRate);
    EXPECT_TRUE(readRate(std::to_string(kHighestRate), rate, error));
    EXPECT_EQ(rate, kHighestRate);
    // Both neighbours of the range and the empty text are refused with the same message quoting
    // the text. The message spells out 4000 and 768000, which must agree with kLowestRate and
    // kHighestRate.
    for (const std::string& text : {std::to_string(kLowestRate - 1), std::to_string(kHighestRate + 1), std::string()}) {
        EXPECT_FALSE(readRate(text, rate, error)) << text;
        EXPECT_EQ(error, "--rate takes the device's sample rate in Hz (hertz), a whole number from 4000 to 768000, "
                         "such as 48000 for 48 kHz; not '" + text + "'");
    }
}

}  // namespace

// The runner's help and the reading of its command line.
#include "options.h"

#include <iostream>

#include "child.h"
#include "command_line.h"
#include "program_folder.h"

namespace {

// The options, their defaults and limits, and how a series ends.
void printOptions(const std::string& program) {
    // The limits and defaults shown here are streamed from the same constants the parser and
    // runner use (kLargestRuns, kDefaultTimeout, kLowestRate, kHighestRate, kDefaultRate,
    // kGraceMilliseconds), so changing a constant changes the help with it; kGraceMilliseconds /
    // 1000 is integer division, so a grace of 2500 ms would print as 2 s.
    std::cout << "  --runs N        how many runs, 1 to "
              << kLargestRuns
              << " [5]\n"
                 "  --device D      the device to choose when asioloop asks, as it does when\n"
                 "                  there are several (its list shows their numbers)\n"
                 "  --seconds S     how long each run records [2]\n"
                 "  --timeout S     how long a run may take beyond the seconds it records,\n"
                 "                  counted from asioloop's start; 0 waits without a limit ["
              << kDefaultTimeout
              << ":\n"
                 "                  15 minutes, for the driver's settings panel and for the\n"
                 "                  largest report asioloop writes, on a slow disk]\n"
                 "  --rate HZ       the device's sample rate in Hz, "
              << kLowestRate << " to " << kHighestRate
              << ", for\n"
                 "                  milliseconds [told by the first whole recording: the\n"
                 "                  common rate its samples in S seconds fit; else "
              << kDefaultRate
              << ",\n"
                 "                  assumed]\n"
                 "  --settings LIST the buffer sizes to measure at, in order, --runs runs at\n"
                 "                  each: 64,128,256; a setting may carry its rate, which\n"
                 "                  stands over --rate: 44100/128,96000/256. Before each\n"
                 "                  setting's first run the runner says what to choose in the\n"
                 "                  driver's settings panel, which asioloop shows at every run.\n"
                 "                  The page and summary add a table of the settings\n"
                 "                  (index.csv too) and, at a rate with two buffer sizes or\n"
                 "                  more, the loop's fit: round trip = k x buffer + c, the\n"
                 "                  buffers the driver keeps in the loop and the samples the\n"
                 "                  interface adds of its own\n"
                 "  --stated LIST   the round trip the driver states, as the DAW's audio\n"
                 "                  settings show it: input + output (288+320, 5.6ms+6.3ms) or\n"
                 "                  a total (608, 11.9ms); with --settings one for each setting,\n"
                 "                  in the same order (288+320,544+576). Each input is measured\n"
                 "                  against it: how late or early recordings land, and the\n"
                 "                  recording offset that mends it. Milliseconds need the rate:\n"
                 "                  the setting's, or --rate\n"
                 "  --out FOLDER    where the runs go, a new or empty folder [asioloop-runs]\n"
                 "  --program PATH  the asioloop to run ["
              << program
              << "]\n"
                 "  --wav           also write each input of each run as a WAV file in the\n"
                 "                  run's folder: \"ASIO PCM input 0.wav\", ...\n"
                 "  --open          open the page in the browser once it is written: the\n"
                 "                  program $BROWSER names, given the page's path, where it is\n"
                 "                  set; else the default browser (xdg-open on Linux)\n"
                 "  --guided        ask for what the options above would give, one question\n"
                 "                  a line, each with the answer Enter takes: the rate [48000],\n"
                 "                  the buffer sizes [the one the driver is set to], the DAW's\n"
                 "                  stated latency at each [none] and the runs at each [3];\n"
                 "                  options given stand, and theirs are not asked. Which device,\n"
                 "                  where asioloop offers several, is asked once from its list.\n"
                 "                  The runs go to asioloop-runs/YYYY-MM-DD HH.MM beside the\n"
                 "                  runner, or under Documents where that cannot be written\n"
                 "                  (--out stands); the page opens, and the runner waits for\n"
                 "                  Enter before it ends. On Windows a double-click, which\n"
                 "                  starts it with no arguments in a console of its own, does\n"
                 "                  the same; on Linux only --guided\n"
                 "  --help          this text\n"
                 "\n"
                 "asioloop writes its files in "
              << platformPath(kProgramFolder)
              << "; each run's are moved from there.\n"
                 "CTRL+C ends the series with the current run, which asioloop completes as\n"
                 "usual, and says which run it cut; the runs done are kept and summarised, as\n"
                 "they are when a run fails. A second CTRL+C ends asioloop at once, as the\n"
                 "time limit does a run that goes on past --timeout: CTRL+C to it, then, if\n"
                 "it is still there "
              << kGraceMilliseconds / 1000
              << " s later, the end for good. Such a run is not kept,\n"
                 "and the series ends there: a driver that hung once will likely hang again.\n"
                 "SIGTERM and SIGHUP end the series as a second CTRL+C does. A run not kept\n"
                 "keeps its folder with what asioloop printed, listed with why on the page.\n"
                 "\n"
                 "Exit status: 0 every run done, 1 a run failed and ended the series (with\n"
                 "--settings its setting alone, and the others ran), 2 wrong command line,\n"
                 "a FOLDER that is not empty, several devices and no --device, or (--guided)\n"
                 "input that ended before a question was answered,\n"
                 "3 asioloop could not be started, 4 a run's files or the summary could not be\n"
                 "written, 5 a run went on past --timeout and was ended, 129 SIGHUP (on\n"
                 "Windows a closed console), 130 CTRL+C ended the series or cut its last run\n"
                 "short, 143 SIGTERM.\n";
}

}  // namespace

// Writes the usage and the description to std::cout, then the option list from printOptions;
// program is the path runRepeat settled on (--program's, or the asioloop beside the runner), so
// the help's default shows where this runner will look.
void printHelp(const std::string& program) {
    // The synopsis is aligned by hand under the program's name: an option added to the parser
    // belongs here and in printOptions too.
    std::cout << "Usage: asioloop-repeat [--runs N] [--device D] [--seconds S] [--timeout S] [--rate HZ]\n"
                 "                       [--settings LIST] [--stated LIST] [--out FOLDER] [--program PATH]\n"
                 "                       [--wav] [--open] [--guided]\n"
                 "\n"
                 "Runs asioloop N times in a row, answering its questions, and keeps each run's\n"
                 "report, capture files and transcript (what asioloop printed, with the answers)\n"
                 "in FOLDER/run-01, FOLDER/run-02, ... After each run it prints every input's\n"
                 "sub-sample latency with its 95 % interval (where none holds, under 24 dB\n"
                 "over the noise or clipped, its whole sample), milliseconds at a rate given or\n"
                 "found, its verdict unless it is ok, or \"no signal\" where nothing arrived\n"
                 "above the noise, and any mains hum on it within 20 dB of its noise floor\n"
                 "(\"hum 50.0 Hz at -62.0 dBFS\"); under it any line of asioloop's that says a\n"
                 "file is incomplete or memory ran out, and under the first run with hum what\n"
                 "to check.\n"
                 "At the end it writes FOLDER/index.html and FOLDER/index.json, asioloop-view's\n"
                 "page and summary of all the runs. Each run shows the driver's settings panel\n"
                 "and waits for it. The figures come from each input's capture file at its full\n"
                 "16, 24 or 32 bits, or from the report's 16 bits, with a warning, where the\n"
                 "capture cannot be used.\n"
                 "\n";
    printOptions(program);
}

// The tests are separate ifs, not else-ifs: --out and --program meet the empty check first and
// their assignment last. A name none of them matches, such as a flag, falls through untouched to
// true, which lets parseCommandLine pass every argument through here.
bool applyOption(const std::string& name, const std::string& value, Options& options, std::string& error) {
    if (name == "--runs") {
        // The message names the range 1 to kLargestRuns, so the bounds given to readWhole and the
        // words must change together.
        if (!readWhole<uint32_t>(value, 1, kLargestRuns, options.runs)) {
            error = "--runs takes a whole number from 1 to " + std::to_string(kLargestRuns) + ", not '" + value + "'";
            return false;
        }
        // Set only once the value has been read; it is what makes the guide leave out its question
        // about runs.
        options.runsGiven = true;
    }
    if (name == "--device") {
        // Any whole number is taken, 0 included: whether the device exists is known only from
        // asioloop's list at run time.
        if (!readWhole<uint32_t>(value, 0, UINT32_MAX, options.device)) {
            error = "--device takes a device's number from asioloop's list, not '" + value + "'";
            return false;
        }
        options.hasDevice = true;
    }
    // 0 seconds is accepted; the top, 4294967 s, is 4,294,967,000 ms, just under the 4,294,967,295
    // a uint32_t can hold.
    if (name == "--seconds" && !readWhole<uint32_t>(value, 0, kLargestSeconds, options.seconds)) {
        error = "--seconds takes a whole number from 0 to " + std::to_string(kLargestSeconds) + ", not '" + value + "'";
        return false;
    }
    // 0 means no limit: runOnce then passes 0. With both at their largest, runOnce's (seconds +
    // timeout) x 1000 is about 8.6e9 ms, held in an int64_t.
    if (name == "--timeout" && !readWhole<uint32_t>(value, 0, kLargestTimeout, options.timeout)) {
        error = "--timeout takes a whole number of seconds from 0 to " + std::to_string(kLargestTimeout) + ", not '" +
                value + "'";
        return false;
    }
    // readRate writes its own message into error; rateGiven is what lets run lines show
    // milliseconds and checkStatedOptions receive the rate.
    if (name == "--rate") {
        if (!readRate(value, options.rate, error)) return false;
        options.rateGiven = true;
    }
    // Checked before the assignments below, so an empty value neither replaces the default folder
    // nor empties program, which would mean the asioloop beside the runner.
    if ((name == "--out" || name == "--program") && value.empty()) {
        error = name + " needs a name";
        return false;
    }
    // parseSettings fills error with its own reason, which is then prefixed, giving "--settings: "
    // followed by that reason.
    if (name == "--settings" && !parseSettings(value, options.settings, error)) {
        error = "--settings: " + error;
        return false;
    }
    // Only the list's own form is read here; its count against the settings and the rate its
    // milliseconds need are checked later, since --settings and --rate may come after it on the
    // line.
    if (name == "--stated" && !parseStatedList(value, options.stated, error)) {
        error = "--stated: " + error;
        return false;
    }
    // folderGiven keeps runGuided from making a dated folder of its own.
    if (name == "--out") {
        options.folder = value;
        options.folderGiven = true;
    }
    if (name == "--program") options.program = value;
    return true;
}

// An empty list passes at once. A rate is passed only where the user gave one, else 0, so
// checkStated has only the settings' own rates to turn milliseconds into samples.
bool checkStatedOptions(const Options& options, std::string& error) {
    return options.stated.empty() ||
           checkStated(options.stated, options.settings, options.rateGiven ? options.rate : 0, error);
}

// Arguments are applied in the order given, so an option that takes a value and is repeated keeps
// its last value; the first value that cannot be taken ends the parse with its message.
bool parseCommandLine(const std::vector<std::string>& arguments, Options& options, std::string& error) {
    // The first list names the options that take a value, the second the flags; the splitter is
    // left to pair each name with its value and to notice --help.
    const CommandLine line =
        splitCommandLine(arguments,
                         {"--runs", "--device", "--seconds", "--timeout", "--rate", "--settings", "--stated", "--out",
                          "--program"},
                         {"--wav", "--guided", "--open"});
    for (const Argument& argument : line.arguments) {
        // An argument without a name is a bare word the splitter tied to no option.
        if (argument.name.empty()) {
            error = "unexpected argument " + argument.value;
            return false;
        }
        // Flags pass through applyOption too, which ignores them, and are then set by name below.
        if (!applyOption(argument.name, argument.value, options, error)) return false;
        if (argument.name == "--wav") options.wav = true;
        if (argument.name == "--guided") options.guided = true;
        if (argument.name == "--open") options.open = true;
    }
    // The splitter's own error replaces error only here, after the loop, so a bad value that
    // applyOption reports wins over it.
    error = line.error;
    options.help = line.help;
    // Guided, the check waits: the guide may still supply the rate and the settings the stated
    // round trips are held against. Its outcome is taken from error, not from its return value.
    if (error.empty() && !options.guided) checkStatedOptions(options, error);
    return error.empty();
}

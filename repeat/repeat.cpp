// The runner's command line and the order of its work: start the program,
// answer its questions as it asks them, move each run's files into a folder
// of its own, and summarise the runs through the viewer. Paths are UTF-8
// strings, made fs::path only through pathFromUtf8.
#include "repeat.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <system_error>

#include "child.h"
#include "command_line.h"
#include "measure.h"
#include "output.h"
#include "page.h"
#include "program_folder.h"
#include "summary.h"
#include "utf8_path.h"
#include "verdicts.h"
#include "wav.h"
#include "words.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kLargestRuns = 999;
constexpr uint32_t kLargestSeconds = 4294967;  // the longest wait the program makes
// A run's time beyond the seconds it records: the settings panel, which a
// user may leave open a while, and the report, which for a long run of many
// inputs is gigabytes of text (minutes on a slow disk).
constexpr uint32_t kDefaultTimeout = 900;
constexpr uint32_t kLargestTimeout = kLargestSeconds;

// What the program prints, as it prints it.
const std::string kDeviceHeader = "ID\tDevice Name";
const std::string kDevicePrompt = "Select device to use: ";
const std::string kSecondsPrompt = "How many seconds to run for? (CTRL+C terminates early)";
const std::string kNoAudio = " Could not initialise audio";
const std::string kOpenedCapture = "Opened output file for output channel ";
// Lines that say a run's files fall short of what was recorded: a report or
// a capture file cut (a full disk), or values no longer kept (memory).
const std::string kReportIncomplete = "Sample report is incomplete";
const std::string kCaptureIncomplete[] = {"Capture file for input channel ", " is incomplete"};
const std::string kValuesOutOfMemory[] = {"Recorded values for input channel ", ": out of memory"};

const char kTranscriptName[] = "transcript.txt";

struct Options {
    uint32_t runs = 5;
    bool hasDevice = false;
    uint32_t device = 0;
    uint32_t seconds = 2;
    uint32_t timeout = kDefaultTimeout;  // 0: none
    uint32_t rate = kDefaultRate;
    bool rateGiven = false;  // the run lines give milliseconds only at a rate the user stated
    std::string folder = "asioloop-runs";
    std::string program;  // empty: asioloop beside the runner
    bool wav = false;     // each run's inputs as WAV files in its folder too
    bool help = false;
};

// The series as it goes: where its runs go and what they have left there.
struct Series {
    Options options;
    std::string program;               // the asioloop to run
    fs::path folder;                   // where the runs go
    bool madeFolder = false;           // made for the series: removed again if it keeps nothing
    std::string reportPath;            // where asioloop writes its report, on this platform
    std::vector<RunFigures> runs;      // each run kept, its report in its run's folder
    uint32_t cutRun = 0;               // the run CTRL+C came during, if one did
    bool cutStopped = false;           // that run was ended by a second CTRL+C
    bool humAdvised = false;           // the hum's warnings, with what to check, went under a run's line
};

// One start of the program: what it printed, with our answers where it read
// them, and how it ended.
struct Run {
    std::string transcript;
    bool started = false;
    bool deviceUnanswered = false;  // it asked which device, and we had none to give
    ChildEnd end;                   // end.stopped: we ended it
};

void printHelp(const std::string& program) {
    std::cout << "Usage: asioloop-repeat [--runs N] [--device D] [--seconds S] [--timeout S] [--rate HZ]\n"
                 "                       [--out FOLDER] [--program PATH] [--wav]\n"
                 "\n"
                 "Runs asioloop N times in a row, answering its questions, and keeps each run's\n"
                 "report, capture files and transcript (what asioloop printed, with the answers)\n"
                 "in FOLDER/run-01, FOLDER/run-02, ... After each run it prints every input's\n"
                 "sub-sample latency with its 95 % interval (\"no interval\" where none holds:\n"
                 "under 24 dB over the noise, or clipped), and milliseconds with --rate, its\n"
                 "verdict unless it is ok, or \"no signal\" where nothing arrived above the\n"
                 "noise, and any mains hum on it within 20 dB of its noise floor (\"hum 50.0 Hz\n"
                 "at -62.0 dBFS\"); under it any line of asioloop's that says a file is\n"
                 "incomplete or memory ran out, and under the first run with hum what to check.\n"
                 "At the end it writes FOLDER/index.html and FOLDER/index.json, asioloop-view's\n"
                 "page and summary of all the runs. Each run shows the driver's settings panel\n"
                 "and waits for it. The figures come from each input's capture file at its full\n"
                 "16, 24 or 32 bits, or from the report's 16 bits, with a warning, where the\n"
                 "capture cannot be used.\n"
                 "\n"
                 "  --runs N        how many runs, 1 to "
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
                 "  --rate HZ       the device's sample rate in Hz, 4000 or more, for\n"
                 "                  milliseconds ["
              << kDefaultRate
              << "]\n"
                 "  --out FOLDER    where the runs go, a new or empty folder [asioloop-runs]\n"
                 "  --program PATH  the asioloop to run ["
              << program
              << "]\n"
                 "  --wav           also write each input of each run as a WAV file in the\n"
                 "                  run's folder: \"ASIO PCM input 0.wav\", ...\n"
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
                 "\n"
                 "Exit status: 0 every run done, 1 a run failed and ended the series, 2 wrong\n"
                 "command line, a FOLDER that is not empty, or several devices and no --device,\n"
                 "3 asioloop could not be started, 4 a run's files or the summary could not be\n"
                 "written, 5 a run went on past --timeout and was ended, 130 CTRL+C ended the\n"
                 "series or cut its last run short.\n";
}

bool parseCommandLine(const std::vector<std::string>& arguments, Options& options, std::string& error) {
    const CommandLine line =
        splitCommandLine(arguments, {"--runs", "--device", "--seconds", "--timeout", "--rate", "--out", "--program"},
                         {"--wav"});
    for (const Argument& argument : line.arguments) {
        const std::string& value = argument.value;
        if (argument.name.empty()) {
            error = "unexpected argument " + value;
            return false;
        }
        if (argument.name == "--runs" && !readWhole<uint32_t>(value, 1, kLargestRuns, options.runs)) {
            error = "--runs takes a whole number from 1 to " + std::to_string(kLargestRuns) + ", not '" + value + "'";
            return false;
        }
        if (argument.name == "--device") {
            if (!readWhole<uint32_t>(value, 0, UINT32_MAX, options.device)) {
                error = "--device takes a device's number from asioloop's list, not '" + value + "'";
                return false;
            }
            options.hasDevice = true;
        }
        if (argument.name == "--seconds" && !readWhole<uint32_t>(value, 0, kLargestSeconds, options.seconds)) {
            error = "--seconds takes a whole number from 0 to " + std::to_string(kLargestSeconds) + ", not '" +
                    value + "'";
            return false;
        }
        if (argument.name == "--timeout" && !readWhole<uint32_t>(value, 0, kLargestTimeout, options.timeout)) {
            error = "--timeout takes a whole number of seconds from 0 to " + std::to_string(kLargestTimeout) +
                    ", not '" + value + "'";
            return false;
        }
        if (argument.name == "--rate") {
            if (!readRate(value, options.rate, error)) return false;
            options.rateGiven = true;
        }
        if ((argument.name == "--out" || argument.name == "--program") && value.empty()) {
            error = argument.name + " needs a name";
            return false;
        }
        if (argument.name == "--wav") options.wav = true;
        if (argument.name == "--out") options.folder = value;
        if (argument.name == "--program") options.program = value;
    }
    error = line.error;
    options.help = line.help;
    return error.empty();
}

bool endsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

bool startsWith(const std::string& text, const std::string& head) {
    return text.rfind(head, 0) == 0;
}

// The transcript's lines without their ends (CR LF from a Windows console).
std::vector<std::string> linesOf(const std::string& transcript) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < transcript.size()) {
        size_t end = transcript.find('\n', start);
        if (end == std::string::npos) end = transcript.size();
        std::string line = transcript.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

std::string lastLineOf(const std::string& transcript) {
    const std::vector<std::string> lines = linesOf(transcript);
    for (size_t k = lines.size(); k > 0; --k)
        if (!lines[k - 1].empty()) return lines[k - 1];
    return "";
}

// The devices the program listed, as "0 Name, 1 Name".
std::string deviceListOf(const std::string& transcript) {
    std::string list;
    bool inList = false;
    for (const std::string& line : linesOf(transcript)) {
        const size_t tab = line.find('\t');
        if (line == kDeviceHeader) {
            inList = true;
        } else if (inList && tab != std::string::npos && tab > 0) {
            list += (list.empty() ? "" : ", ") + line.substr(0, tab) + " " + line.substr(tab + 1);
        } else {
            inList = false;
        }
    }
    return list;
}

// The inputs whose capture files the program says it opened.
std::vector<uint32_t> openedCaptures(const std::string& transcript) {
    std::vector<uint32_t> channels;
    for (const std::string& line : linesOf(transcript)) {
        if (line.rfind(kOpenedCapture, 0) != 0) continue;
        uint32_t channel = 0;
        if (readWhole<uint32_t>(line.substr(kOpenedCapture.size()), 0, UINT32_MAX, channel)) channels.push_back(channel);
    }
    return channels;
}

// The lines that say the run's files fall short.
std::vector<std::string> warningsOf(const std::string& transcript) {
    std::vector<std::string> warnings;
    for (const std::string& line : linesOf(transcript)) {
        if (line == kReportIncomplete ||
            (startsWith(line, kCaptureIncomplete[0]) && endsWith(line, kCaptureIncomplete[1])) ||
            (startsWith(line, kValuesOutOfMemory[0]) && endsWith(line, kValuesOutOfMemory[1])))
            warnings.push_back(line);
    }
    return warnings;
}

// Gives the program an answer, and writes it into the transcript as a
// console shows it: after the question, ended as the program ends its lines.
void answer(Child& child, Run& run, const std::string& text) {
    writeToChild(child, text + "\n");
    run.transcript += text + (run.transcript.find("\r\n") != std::string::npos ? "\r\n" : "\n");
}

// Answers the program's questions as they come, from its output: the device
// question comes only when there are several devices. Returns once the
// program has ended.
void converse(Child& child, const Options& options, Run& run) {
    bool deviceAsked = false;
    bool secondsAsked = false;
    while (readFromChild(child, run.transcript)) {
        // A question ends the output until it is answered, so the end of
        // what has come so far shows it whole.
        if (!deviceAsked && endsWith(run.transcript, kDevicePrompt)) {
            deviceAsked = true;
            if (options.hasDevice) {
                answer(child, run, std::to_string(options.device));
            } else {
                // With its input at an end it chooses nothing and stops by
                // itself, before opening any device.
                run.deviceUnanswered = true;
                closeChildInput(child);
            }
        } else if (!secondsAsked && endsWith(run.transcript, kSecondsPrompt)) {
            secondsAsked = true;
            answer(child, run, std::to_string(options.seconds));
            closeChildInput(child);
        }
    }
    run.end = waitForChild(child);
}

// Why the run failed, or empty if it did not: the report is missing, the
// program could not start the device, or it did not end normally, or how it
// ended was lost: a run is done only when it is known to be.
std::string failureOf(const Run& run, const std::string& reportPath) {
    std::string reason;
    std::error_code ignored;
    if (run.end.unknown) {
        reason = "how asioloop ended is unknown, its exit status lost";
    } else if (!run.end.exited) {
        reason = "asioloop ended by signal " + std::to_string(run.end.status);
    } else if (run.end.status != 0) {
        reason = "asioloop ended with status " + std::to_string(run.end.status);
    } else {
        for (const std::string& line : linesOf(run.transcript))
            if (line == kNoAudio) reason = "asioloop could not start the device";
        if (reason.empty() && !fs::is_regular_file(pathFromUtf8(reportPath), ignored))
            reason = "asioloop wrote no report at " + reportPath;
    }
    if (reason.empty()) return reason;
    return reason + "; its last line: \"" + lastLineOf(run.transcript) + "\"";
}

// Moves a file, copying it where a rename cannot go (the program's folder
// is often on another file system).
bool moveFile(const fs::path& from, const fs::path& to, std::string& error) {
    std::error_code failure;
    fs::rename(from, to, failure);
    if (!failure) return true;
    fs::copy_file(from, to, fs::copy_options::overwrite_existing, failure);
    if (!failure) fs::remove(from, failure);
    if (!failure) return true;
    error = "cannot move " + utf8FromPath(from) + " to " + utf8FromPath(to) + ": " + failure.message();
    return false;
}

std::string runFolderName(uint32_t run) {
    char name[16];
    std::snprintf(name, sizeof name, "run-%02u", static_cast<unsigned>(run));
    return name;
}

// Each input's sub-sample peak with its interval (and in milliseconds when
// --rate gave the device's rate), its verdict unless ok, or that nothing
// arrived above the noise; then any mains hum on it that matters.
std::string runLine(uint32_t run, uint32_t runs, const ReportFigures& summary, bool withMs) {
    std::string line = "run " + std::to_string(run) + " of " + std::to_string(runs) + ":";
    for (size_t k = 0; k < summary.channels.size(); ++k) {
        const InputFigures& channel = summary.channels[k];
        line += (k == 0 ? " input " : ", input ") + std::to_string(channel.input);
        const std::string hum = humMatters(channel) ? " (hum " + humFigures(channel) + ")" : "";
        if (!channel.signal) {
            line += " " + noSignalWords(channel) + hum;
            continue;
        }
        line += " " + latencyWords(channel, withMs);
        if (channel.verdict != "ok") line += " (" + channel.verdict + ")";
        line += hum;
    }
    return line;
}

// The run's warnings as they go under its line. The hum's say what to
// check, the same for every run: they go under the first run with a hum
// that matters, and the runs after give the hum on their lines alone.
std::vector<std::string> warningsUnderLine(const RunFigures& run, bool& humAdvised) {
    std::vector<std::string> hum;
    for (const InputFigures& channel : run.figures.channels)
        if (humMatters(channel)) hum.push_back(humWarning(channel));
    std::vector<std::string> shown;
    for (const std::string& warning : run.warnings)
        if (!humAdvised || std::find(hum.begin(), hum.end(), warning) == hum.end()) shown.push_back(warning);
    if (!hum.empty()) humAdvised = true;
    return shown;
}

void reportError(const std::string& message) {
    std::cerr << "asioloop-repeat: " << message << std::endl;
}

// The folder the runs go to: a new one, or one that is empty.
int prepareFolder(Series& series) {
    const std::string& name = series.options.folder;
    std::error_code failure;
    if (fs::exists(series.folder, failure)) {
        if (!fs::is_directory(series.folder, failure)) {
            reportError(name + " is not a folder");
            return kRepeatBadCommand;
        }
        if (!fs::is_empty(series.folder, failure) || failure) {
            reportError(name + " is not empty: a series goes into a new or empty folder");
            return kRepeatBadCommand;
        }
        return kRepeatDone;
    }
    if (!fs::create_directories(series.folder, failure)) {
        reportError("cannot make the folder " + name + ": " + failure.message());
        return kRepeatNotWritten;
    }
    series.madeFolder = true;
    return kRepeatDone;
}

// The run's report measured where the program left it: kRepeatDone, or the
// status that ends the series.
int measureLastRun(const Series& series, const std::string& of, RunFigures& measured, WavFiles& wavs) {
    std::string error;
    // Of several runs each keeps, as the viewer's page of several does, its
    // figures and a short window around each peak: memory does not grow
    // with the runs beyond that.
    const bool several = series.options.runs > 1;
    MeasureOptions measure;
    measure.rate = series.options.rate;
    measure.window = windowFor(several);
    measure.keepOverview = !several;
    // The WAV files are made in the series' folder, and go to the run's
    // folder with its other files.
    wavs.besidePath = utf8FromPath(series.folder / "index.html");
    wavs.reportPath = series.reportPath;
    const SampleSink sink = wavSink(wavs);
    if (series.options.wav) measure.sink = &sink;
    const ReportStatus status = measureRun(series.reportPath, measure, measured, error);
    if (status == ReportStatus::sinkFailed) {
        reportError("run " + of + ": " + error);
        return kRepeatNotWritten;
    }
    if (status != ReportStatus::read) {
        reportError("run " + of + " failed: " + error);
        return kRepeatRunFailed;
    }
    return kRepeatDone;
}

// Run k, from the program's start to its report read: kRepeatDone, or the
// status that ends the series.
int runOnce(const Series& series, uint32_t k, Run& run, RunFigures& measured, WavFiles& wavs) {
    if (interrupted()) return kRepeatInterrupted;
    // A report left from before must not pass for this run's.
    std::error_code ignored;
    fs::remove(pathFromUtf8(series.reportPath), ignored);

    // Counted from the start, the limit covers a hang anywhere: the driver's
    // start-up, the run, its release.
    const Options& options = series.options;
    const int64_t limit = options.timeout == 0 ? 0 : (int64_t{options.seconds} + options.timeout) * 1000;
    Child child;
    std::string error;
    if (!startChild(series.program, limit, child, error)) {
        reportError("cannot start " + series.program + ": " + error);
        return kRepeatNoProgram;
    }
    run.started = true;
    converse(child, series.options, run);
    if (run.deviceUnanswered) {
        reportError("asioloop offers several devices (" + deviceListOf(run.transcript) + "): choose one with --device");
        return kRepeatBadCommand;
    }
    const std::string of = std::to_string(k) + " of " + std::to_string(series.options.runs);
    // A second CTRL+C is told of with the series' end.
    if (run.end.stopped && interruptCount() >= 2) return kRepeatInterrupted;
    if (run.end.stopped) {
        reportError("run " + of + " did not end within " + std::to_string(options.seconds) +
                    " s of recording and --timeout " + std::to_string(options.timeout) +
                    " s, and was ended; the series ends with " + std::to_string(series.runs.size()) + " of " +
                    std::to_string(options.runs) + " runs kept");
        return kRepeatTimedOut;
    }
    const std::string reason = failureOf(run, series.reportPath);
    if (!reason.empty() && interrupted()) return kRepeatInterrupted;
    if (!reason.empty()) {
        reportError("run " + of + " failed: " + reason);
        return kRepeatRunFailed;
    }
    return measureLastRun(series, of, measured, wavs);
}

// Moves run k's report and capture files from the program's folder into a
// folder of the run's own, beside its transcript; once they are all there,
// the run is kept.
int keepRunFiles(Series& series, uint32_t k, const Run& run, RunFigures& measured, std::vector<WavWriter>& wavs) {
    const fs::path runFolder = series.folder / runFolderName(k);
    std::error_code failure;
    if (!fs::create_directory(runFolder, failure)) {
        reportError("cannot make the folder " + utf8FromPath(runFolder) + ": " + failure.message());
        return kRepeatNotWritten;
    }
    std::string error;
    if (!writeOutput(utf8FromPath(runFolder / kTranscriptName), run.transcript, error)) {
        reportError(error);
        return kRepeatNotWritten;
    }
    for (WavWriter& wav : wavs) wav.path = utf8FromPath(runFolder / pathFromUtf8(wav.path).filename());
    if (!placeWavs(wavs, error)) {
        reportError(error);
        return kRepeatNotWritten;
    }
    std::vector<std::string> files{kReportPath};
    for (uint32_t channel : openedCaptures(run.transcript)) files.push_back(capturePath(channel));
    for (const std::string& windowsPath : files) {
        const fs::path from = pathFromUtf8(platformPath(windowsPath));
        if (!moveFile(from, runFolder / from.filename(), error)) {
            reportError(error);
            return kRepeatNotWritten;
        }
    }
    RunFigures kept;
    kept.report = utf8FromPath(runFolder / pathFromUtf8(series.reportPath).filename());
    kept.figures = std::move(measured.figures);
    kept.warnings = warningsOf(run.transcript);
    // The measurement's warnings name the captures where they were read,
    // which are now in the run's folder.
    const std::string programFolder = utf8FromPath(pathFromUtf8(series.reportPath).parent_path());
    for (std::string warning : measured.warnings) {
        if (startsWith(warning, programFolder))
            warning = utf8FromPath(runFolder) + warning.substr(programFolder.size());
        kept.warnings.push_back(warning);
    }
    series.runs.push_back(std::move(kept));
    return kRepeatDone;
}

// The line that says where CTRL+C ended the series: the run it came during,
// which the program completed (kept) or not, or none, between runs.
std::string interruptLine(const Series& series) {
    const std::string of = " of " + std::to_string(series.options.runs);
    const std::string kept = "the series ends with " + std::to_string(series.runs.size()) + of + " runs kept";
    if (series.cutRun == 0) return "CTRL+C: " + kept;
    if (series.cutStopped)
        return "CTRL+C twice ended run " + std::to_string(series.cutRun) + of + ", which is not kept; " + kept;
    const std::string run = "CTRL+C cut run " + std::to_string(series.cutRun) + of;
    if (series.runs.size() == series.cutRun) return run + " short; " + kept;
    return run + ", which is not kept; " + kept;
}

// The viewer's page and summary of the runs kept, however the series ended;
// with none kept, no page, and no folder if the series made it. Gives the
// series' exit status.
int summarise(const Series& series, int status) {
    if (status == kRepeatInterrupted) reportError(interruptLine(series));
    if (series.runs.empty()) {
        std::error_code ignored;
        if (series.madeFolder) fs::remove(series.folder, ignored);  // only if nothing is in it
        return status;
    }
    const std::string pagePath = utf8FromPath(series.folder / "index.html");
    const std::string jsonPath = utf8FromPath(series.folder / "index.json");
    std::string error;
    if (!writeOutputs(pagePath, pageHtml(series.options.rate, series.runs), jsonPath,
                      summaryJson(series.options.rate, series.runs), error)) {
        reportError(error);
        return status == kRepeatDone ? kRepeatNotWritten : status;
    }
    std::cout << "Wrote " << pagePath << " and " << jsonPath << std::endl;
    return status;
}

}  // namespace

int runRepeat(const std::vector<std::string>& arguments, const std::string& invokedAs) {
    settleInheritedState();
    Series series;
    std::string error;
    if (!parseCommandLine(arguments, series.options, error)) {
        reportError(error + " (see asioloop-repeat --help)");
        return kRepeatBadCommand;
    }
    series.program =
        series.options.program.empty() ? ownFolder(invokedAs) + kAsioloopExecutable : series.options.program;
    if (series.options.help) {
        printHelp(series.program);
        return kRepeatDone;
    }
    std::error_code failure;
    if (!fs::is_regular_file(pathFromUtf8(series.program), failure)) {
        reportError("no asioloop at " + series.program + " (see --program)");
        return kRepeatNoProgram;
    }
    series.folder = pathFromUtf8(series.options.folder);
    int status = prepareFolder(series);
    if (status != kRepeatDone) return status;

    noteInterrupts();
    series.reportPath = platformPath(kReportPath);
    for (uint32_t k = 1; k <= series.options.runs && status == kRepeatDone; ++k) {
        Run run;
        RunFigures measured;
        WavFiles wavs;
        status = runOnce(series, k, run, measured, wavs);
        if (status == kRepeatDone) status = keepRunFiles(series, k, run, measured, wavs.wavs);
        discardWavs(wavs.wavs);  // those not moved into place
        if (status == kRepeatDone) {
            std::cout << runLine(k, series.options.runs, series.runs.back().figures, series.options.rateGiven) << "\n";
            for (const std::string& warning : warningsUnderLine(series.runs.back(), series.humAdvised))
                std::cout << "  " << warning << "\n";
            std::cout << std::flush;
        }
        // The program takes CTRL+C as the end of its wait and completes the
        // run, the last one too: the series still ends there, and says so.
        if (run.started && interrupted()) {
            series.cutRun = k;
            series.cutStopped = run.end.stopped;
            if (status == kRepeatDone) status = kRepeatInterrupted;
        }
    }
    return summarise(series, status);
}

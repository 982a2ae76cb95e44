// The runner's command line and the order of its work: start the program,
// have its questions answered (console.h), move each run's files into a
// folder of its own, and summarise the runs through the viewer. Paths are UTF-8
// strings, made fs::path only through pathFromUtf8.
#include "repeat.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <system_error>
#include <utility>
#include <vector>

#include "answer.h"
#include "child.h"
#include "console.h"
#include "command_line.h"
#include "guide.h"
#include "measure.h"
#include "open_page.h"
#include "options.h"
#include "output.h"
#include "page.h"
#include "recorded_rate.h"
#include "program_folder.h"
#include "run_files.h"
#include "summary.h"
#include "utf8_path.h"
#include "verdicts.h"
#include "wav.h"
#include "words.h"

namespace fs = std::filesystem;

namespace {

const char kInputEnded[] = "the input ended before every question was answered; nothing was run";

// The setting the runs go at now: with --settings, one of them; else
// whatever the driver is set to. Its rate is the one given (--rate, or the
// setting's own), else the one its first whole recording tells, else the
// default, assumed.
struct Current {
    uint32_t rate = kDefaultRate;
    RateFrom from = RateFrom::given;
    bool rateOpen = false;    // no rate given, and no run has told it yet
    bool rateChecked = false; // a given rate was held against a recording
    std::string rateWords;    // how a rate not given was found: "44100 Hz, from 88,192 samples in 2 s"
    bool rateToSay = false;   // the rate was found in this run: said under its line
    uint32_t bufferSamples = 0;  // the setting's; 0 without --settings
    bool hasStated = false;
    double statedSamples = 0;
    std::string label;        // after "run k of n" on each line: " (128 samples)"; empty without --settings
};

// The series as it goes: where its runs go and what they have left there.
struct Series {
    Options options;
    uint32_t total = 0;                // runs in all: --runs at each setting
    Current current;
    std::vector<Current> entered;      // each setting as it ended, or the one without --settings
    std::vector<SettingRuns> settings; // with --settings, each as it was run
    bool settingFailed = false;        // a run failed and ended its setting
    std::string program;               // the asioloop to run
    fs::path folder;                   // where the runs go
    bool madeFolder = false;           // made for the series: removed again if it keeps nothing
    std::string madeParent;            // the guide's asioloop-runs, where it made it: removed likewise
    std::string reportPath;            // where asioloop writes its report, on this platform
    std::vector<RunFigures> runs;      // each run kept, its report in its run's folder
    std::vector<FailedRun> failed;     // each run started and not kept, its folder kept
    uint32_t cutRun = 0;               // the run CTRL+C came during, if one did
    bool cutStopped = false;           // that run was ended by a second CTRL+C
    bool cutKept = false;              // that run was completed and kept
    uint32_t endedRun = 0;             // the run a request to end the runner came during, if one did
    bool endedKept = false;            // that run was completed and kept
    bool humAdvised = false;           // the hum's warnings, with what to check, went under a run's line
    std::vector<std::pair<size_t, int>> stepsSaid;  // setting and input whose buffer step went under a run's line
};

// Why the run failed, in words that follow "asioloop" or "run 3", or empty
// if it did not: it did not end normally, or how it ended was lost (a run
// is done only when it is known to be), the program could not start the
// device, or it wrote no report.
std::string failureOf(const Run& run, const std::string& reportPath) {
    if (run.end.unknown) return "ended, but how is unknown: its exit status was lost";
    if (!run.end.exited) return "ended by signal " + std::to_string(run.end.status);
    if (run.end.status != 0) return "ended with status " + std::to_string(run.end.status);
    for (const std::string& line : linesOf(run.transcript))
        if (line == kNoAudio) return "could not start the device";
    std::error_code unknown;
    const fs::path report = pathFromUtf8(reportPath);
    if (fs::is_regular_file(report, unknown)) return "";
    // The program makes no folder of its own: without it, nothing it writes
    // opens.
    if (!fs::is_directory(report.parent_path(), unknown)) {
        std::string folder = platformPath(kProgramFolder);
        if (folder.size() > 1) folder.pop_back();
        return "wrote no report: does " + folder + " exist?";
    }
    return "wrote no report at " + reportPath;
}

// The reason, then the program's own line that says what went wrong, or
// else its last line.
std::string withProgramLine(const std::string& reason, const std::string& transcript) {
    const std::string trouble = firstTroubleOf(transcript);
    const std::string said = trouble.empty() ? "its last line: \"" + lastLineOf(transcript) + "\""
                                             : "it said \"" + trouble + "\"";
    if (!reason.empty() && reason.back() == '?') return reason + " I" + said.substr(1);
    return reason + "; " + said;
}

// Each input's sub-sample peak with its interval (and in milliseconds when
// --rate gave the device's rate), its verdict unless ok, or that nothing
// arrived above the noise; then any mains hum on it that matters.
std::string runLine(uint32_t run, const Series& series, const ReportFigures& summary) {
    // Milliseconds only at a rate given or found, never at one assumed.
    const bool withMs = series.current.from != RateFrom::assumed;
    std::string line = "run " + std::to_string(run) + " of " + std::to_string(series.total) + series.current.label + ":";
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

// The status a request to end gives the runner, as a shell gives a
// program its signal ended; and the request in words.
int endStatus(EndRequest request) {
    return request == EndRequest::terminate ? kRepeatTerminated : kRepeatHungUp;
}

std::string endWords(EndRequest request) {
    switch (request) {
        case EndRequest::terminate: return "SIGTERM";
        case EndRequest::hangUp: return "SIGHUP (the terminal closed)";
        case EndRequest::consoleClosed: return "the console's closing";
        case EndRequest::none: break;
    }
    return "";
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

// The driver's stated round trip at setting s, in samples at its rate.
void setStated(Series& series, size_t s) {
    const Options& options = series.options;
    if (options.stated.empty()) return;
    Current& current = series.current;
    current.hasStated = true;
    current.statedSamples = statedSamples(options.stated[s], current.rate);
    if (!series.settings.empty()) {
        series.settings.back().hasStated = true;
        series.settings.back().statedSamples = current.statedSamples;
    }
}

// The run's report measured where the program left it, at the rate given:
// kRepeatDone, or the status that ends the series, with the reason the run
// is not kept.
int measureAt(const Series& series, uint32_t rate, const std::string& of, RunFigures& measured, WavFiles& wavs,
              std::string& reason) {
    std::string error;
    // Of several runs each keeps, as the viewer's page of several does, its
    // figures and a short window around each peak: memory does not grow
    // with the runs beyond that.
    const bool several = series.total > 1;
    MeasureOptions measure;
    measure.rate = rate;
    measure.hasStated = series.current.hasStated;
    measure.statedSamples = series.current.statedSamples;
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
        reason = "could not be written as WAV files: " + error;
        reportError("run " + of + ": " + error);
        return kRepeatNotWritten;
    }
    if (status != ReportStatus::read) {
        reason = "wrote a report that cannot be used: " + error;
        reportError("run " + of + " failed: " + error);
        return kRepeatRunFailed;
    }
    return kRepeatDone;
}

// Whether the run recorded for the whole time it was told: not cut short by
// CTRL+C, nor by a file or memory that ran out.
bool recordedWhole(const Run& run) {
    return run.secondsAnswered && !interrupted() && warningsOf(run.transcript).empty();
}

// Holds the current setting's rate against the run's recording. Where none
// was given, the first whole recording decides it: the common rate its
// length fits, else the default, assumed; where one was given and the
// recording tells another, the run warns. Gives the rate the run is to be
// measured at.
uint32_t rateFromRun(Series& series, const Run& run, RunFigures& measured) {
    Current& current = series.current;
    if (!recordedWhole(run) || (!current.rateOpen && current.rateChecked)) return current.rate;
    const uint32_t seconds = series.options.seconds;
    const std::string recorded = recordedWords(measured.figures.rows, seconds);
    const uint32_t told = rateFromRecording(measured.figures.rows, seconds, current.bufferSamples);
    if (!current.rateOpen) {
        current.rateChecked = true;
        if (told != 0 && told != current.rate)
            measured.warnings.insert(measured.warnings.begin(),
                                     "the recording holds " + recorded + ", as at " + std::to_string(told) +
                                         " Hz, not the " + std::to_string(current.rate) + " Hz given (" +
                                         (current.from == RateFrom::setting ? "--settings" : "--rate") +
                                         "): check the device's rate");
        return current.rate;
    }
    current.rateOpen = false;
    current.rateToSay = true;
    if (told == 0) {
        current.rateWords = std::to_string(current.rate) + " Hz, assumed: " + recorded + " tell no common rate";
        return current.rate;
    }
    current.rate = told;
    current.from = RateFrom::recording;
    current.rateWords = std::to_string(told) + " Hz, from " + recorded;
    if (!series.settings.empty()) series.settings.back().rate = told;
    setStated(series, series.settings.empty() ? 0 : series.settings.size() - 1);
    return told;
}

// The run's report measured, and measured again where its recording told a
// rate other than the one it was measured at: the hum, the delay at 1 kHz
// and every millisecond follow the rate.
int measureCurrentRun(Series& series, const Run& run, const std::string& of, RunFigures& measured, WavFiles& wavs,
                      std::string& reason) {
    const uint32_t guess = series.current.rate;
    int status = measureAt(series, guess, of, measured, wavs, reason);
    if (status != kRepeatDone) return status;
    const uint32_t rate = rateFromRun(series, run, measured);
    if (rate == guess) return status;
    discardWavs(wavs.wavs);
    wavs = WavFiles{};
    return measureAt(series, rate, of, measured, wavs, reason);
}

// The program started, and its questions answered until it ends; false,
// said, where it cannot be started.
bool startAndConverse(const Series& series, int64_t limit, Run& run) {
    Child child;
    std::string error;
    if (!startChild(series.program, limit, child, error)) {
        reportError("cannot start " + series.program + ": " + error);
        return false;
    }
    run.started = true;
    converse(child, series.options, run);
    return true;
}

// What the user can do about a failed run, where the program's words show
// the cause: the driver held by another program, or the program's folder
// missing or not writable. Empty where they show none.
std::string causeOf(const Run& run, const std::string& reportPath) {
    const std::string trouble = firstTroubleOf(run.transcript);
    if (trouble == kNoAudio)
        return "another program may hold the driver: close the DAW or any program using it, and check the "
               "device's number in asioloop's list";
    std::error_code unknown;
    if (trouble.rfind(kNoCapture, 0) != 0 || fs::is_regular_file(pathFromUtf8(reportPath), unknown)) return "";
    std::string folder = platformPath(kProgramFolder);
    if (folder.size() > 1) folder.pop_back();
    if (!fs::is_directory(pathFromUtf8(folder), unknown))
        return "asioloop could not open its files: create the folder " + folder + ", where it writes them";
    return "asioloop could not open its files in " + folder + ": check that the folder can be written";
}

// Run k, from the program's start to its report read: kRepeatDone, or the
// status that ends its setting or the series, with the reason it was not
// kept.
int runOnce(Series& series, uint32_t k, Run& run, RunFigures& measured, WavFiles& wavs, std::string& reason) {
    // A report left from before must not pass for this run's.
    std::error_code ignored;
    fs::remove(pathFromUtf8(series.reportPath), ignored);

    // Counted from the start, the limit covers a hang anywhere: the driver's
    // start-up, the run, its release.
    const Options& options = series.options;
    const int64_t limit = options.timeout == 0 ? 0 : (int64_t{options.seconds} + options.timeout) * 1000;
    if (!startAndConverse(series, limit, run)) return kRepeatNoProgram;
    // Guided, the device is asked once, from the program's own list, and
    // the run starts again with it: the program stopped before it opened any.
    if (run.deviceUnanswered && series.options.guided) {
        if (!askForDevice(run.transcript, std::cin, series.options.device)) {
            reportError(kInputEnded);
            return kRepeatBadCommand;
        }
        series.options.hasDevice = true;
        run = Run{};
        if (!startAndConverse(series, limit, run)) return kRepeatNoProgram;
    }
    if (run.deviceUnanswered) {
        reportError("asioloop offers several devices (" + deviceListOf(run.transcript) + "): choose one with --device");
        return kRepeatBadCommand;
    }
    const std::string of = std::to_string(k) + " of " + std::to_string(series.total) + series.current.label;
    // An end requested, or a second CTRL+C, is told of with the series' end.
    if (run.end.stopped && endRequested() != EndRequest::none) {
        reason = "was ended with the runner: " + endWords(endRequested());
        return endStatus(endRequested());
    }
    if (run.end.stopped && interruptCount() >= 2) {
        reason = "was ended by a second CTRL+C";
        return kRepeatInterrupted;
    }
    if (run.end.stopped) {
        reason = "ended after --timeout " + std::to_string(options.timeout) + " s";
        reportError("run " + of + " did not end within " + std::to_string(options.seconds) +
                    " s of recording and --timeout " + std::to_string(options.timeout) +
                    " s, and was ended; the series ends with " + std::to_string(series.runs.size()) + " of " +
                    std::to_string(series.total) + " runs kept");
        return kRepeatTimedOut;
    }
    reason = failureOf(run, series.reportPath);
    if (!reason.empty()) {
        reason = withProgramLine(reason, run.transcript);
        if (interrupted()) {
            reason = "was cut by CTRL+C and " + reason;
            return kRepeatInterrupted;
        }
        reportError("run " + of + " failed: asioloop " + reason);
        const std::string cause = causeOf(run, series.reportPath);
        if (!cause.empty()) reportError(cause);
        return kRepeatRunFailed;
    }
    return measureCurrentRun(series, run, of, measured, wavs, reason);
}

// Moves run k's report and capture files from the program's folder into
// its folder, beside its transcript; once they are all there, the run is
// kept.
int keepRunFiles(Series& series, uint32_t k, const Run& run, RunFigures& measured, std::vector<WavWriter>& wavs) {
    const fs::path runFolder = series.folder / runFolderName(k);
    std::string error;
    if (!writeTranscript(runFolder, run.transcript, error)) {
        reportError(error);
        return kRepeatNotWritten;
    }
    for (WavWriter& wav : wavs) wav.path = utf8FromPath(runFolder / pathFromUtf8(wav.path).filename());
    if (!placeWavs(wavs, error) || !moveProgramFiles(runFolder, run.transcript, false, error)) {
        reportError(error);
        return kRepeatNotWritten;
    }
    RunFigures kept;
    kept.report = utf8FromPath(runFolder / pathFromUtf8(series.reportPath).filename());
    kept.run = k;
    kept.rate = measured.rate;
    kept.figures = std::move(measured.figures);
    kept.hasStated = measured.hasStated;
    kept.statedSamples = measured.statedSamples;
    kept.warnings = warningsOf(run.transcript);
    // The measurement's warnings name the captures where they were read,
    // which are now in the run's folder.
    const std::string programFolder = utf8FromPath(pathFromUtf8(series.reportPath).parent_path());
    for (std::string warning : measured.warnings) {
        if (warning.rfind(programFolder, 0) == 0)
            warning = utf8FromPath(runFolder) + warning.substr(programFolder.size());
        kept.warnings.push_back(warning);
    }
    series.runs.push_back(std::move(kept));
    return kRepeatDone;
}

// A run that was started and not kept keeps its folder all the same, with
// what the program printed and any files it left, and is listed with its
// reason. What cannot be written there is said, and the run's own status
// stands.
void keepFailedRun(Series& series, uint32_t k, const Run& run, const std::string& reason) {
    const fs::path runFolder = series.folder / runFolderName(k);
    std::string error;
    if (!writeTranscript(runFolder, run.transcript, error) || !moveProgramFiles(runFolder, run.transcript, true, error))
        reportError(error);
    FailedRun failed;
    failed.run = k;
    failed.folder = utf8FromPath(runFolder);
    failed.reason = reason;
    failed.setting = series.settings.empty() ? 0 : series.settings.size() - 1;
    series.failed.push_back(failed);
}

// Makes setting s the current one and, with --settings, says what to choose
// in the driver's settings panel before its first run.
void enterSetting(Series& series, size_t s) {
    const Options& options = series.options;
    Current current;
    current.rate = options.rate;
    current.from = options.rateGiven ? RateFrom::given : RateFrom::assumed;
    if (!options.settings.empty()) {
        const Setting& setting = options.settings[s];
        if (setting.rate != 0) {
            current.rate = setting.rate;
            current.from = RateFrom::setting;
        }
        current.bufferSamples = setting.bufferSamples;
        const std::string buffer = std::to_string(setting.bufferSamples) + " samples";
        const std::string rate = setting.rate != 0 ? std::to_string(setting.rate) + " Hz" : "";
        current.label = " (" + (rate.empty() ? buffer : rate + ", " + buffer) + ")";
        std::cout << "Setting " << s + 1 << " of " << options.settings.size() << ": choose a buffer size of " << buffer
                  << (rate.empty() ? "" : " at " + rate)
                  << " in the driver's settings panel when asioloop shows it" << std::endl;
        SettingRuns runs;
        runs.rate = current.rate;
        runs.bufferSamples = setting.bufferSamples;
        series.settings.push_back(runs);
    }
    current.rateOpen = current.from == RateFrom::assumed;
    series.current = current;
    setStated(series, s);
}

// Of a series across settings, each input of the current setting whose runs
// have just come to differ by whole buffers: how, in words, once.
std::vector<std::string> newBufferSteps(Series& series) {
    std::vector<std::string> steps;
    if (series.settings.empty()) return steps;
    // Every setting of the series, those still to come without runs, so
    // that a step is told in the series' sizes as the summary tells it.
    std::vector<SettingRuns> all = series.settings;
    for (size_t s = all.size(); s < series.options.settings.size(); ++s) {
        SettingRuns later;
        later.bufferSamples = series.options.settings[s].bufferSamples;
        all.push_back(later);
    }
    const std::vector<SettingSummary> summary = summariseSettings(series.runs, all);
    for (const SettingInput& input : summary[series.settings.size() - 1].inputs) {
        if (input.startToStart != StartToStart::bufferStep) continue;
        const std::pair<size_t, int> said{series.settings.size() - 1, input.input};
        if (std::find(series.stepsSaid.begin(), series.stepsSaid.end(), said) != series.stepsSaid.end()) continue;
        series.stepsSaid.push_back(said);
        steps.push_back("input " + std::to_string(input.input) + ": " + input.startToStartWords);
    }
    return steps;
}

// The kept run's line, each input's stated round trip against the measured
// one under it, then its warnings.
void printRunLines(Series& series, uint32_t k) {
    const RunFigures& run = series.runs.back();
    std::cout << runLine(k, series, run.figures) << "\n";
    if (series.current.rateToSay)
        std::cout << "  the device's rate: " << series.current.rateWords << "; give --rate to set it\n";
    series.current.rateToSay = false;
    for (const InputFigures& channel : run.figures.channels)
        if (channel.hasUnreported)
            std::cout << "  input " << channel.input << ": " << unreportedWords(channel.unreported) << "\n";
    for (const std::string& warning : warningsUnderLine(run, series.humAdvised)) std::cout << "  " << warning << "\n";
    for (const std::string& step : newBufferSteps(series)) std::cout << "  " << step << "\n";
    std::cout << std::flush;
}

// Run k, from the program's start to its line: kRepeatDone, or the status
// that ends its setting or the series. Its folder is made first: a series
// folder that cannot be written stops the series before a device opens.
int runAndReport(Series& series, uint32_t k) {
    if (endRequested() != EndRequest::none) return endStatus(endRequested());
    if (interrupted()) return kRepeatInterrupted;
    const fs::path runFolder = series.folder / runFolderName(k);
    std::string error;
    if (!makeRunFolder(runFolder, error)) {
        reportError(error);
        return kRepeatNotWritten;
    }
    Run run;
    RunFigures measured;
    WavFiles wavs;
    std::string reason;
    int status = runOnce(series, k, run, measured, wavs, reason);
    if (status == kRepeatDone) status = keepRunFiles(series, k, run, measured, wavs.wavs);
    discardWavs(wavs.wavs);  // those not moved into place
    if (status == kRepeatDone) {
        if (!series.settings.empty()) series.settings.back().runs.push_back(series.runs.size() - 1);
        printRunLines(series, k);
    } else if (!reason.empty()) {
        keepFailedRun(series, k, run, reason);
    } else if (!run.started || run.deviceUnanswered) {
        std::error_code ignored;
        fs::remove(runFolder, ignored);  // a command that cannot run: no run to keep
    }
    // The program takes CTRL+C as the end of its wait and completes the
    // run, the last one too: the series still ends there, and says so.
    if (run.started && interrupted()) {
        series.cutRun = k;
        series.cutStopped = run.end.stopped;
        series.cutKept = status == kRepeatDone;
        if (status == kRepeatDone) status = kRepeatInterrupted;
    }
    if (run.started && endRequested() != EndRequest::none) {
        series.endedRun = k;
        series.endedKept = status == kRepeatDone;
        if (status == kRepeatDone) status = endStatus(endRequested());
    }
    return status;
}

// The line that says where a request to end the runner ended the series.
std::string endLine(const Series& series) {
    const std::string of = " of " + std::to_string(series.total);
    const std::string kept = "the series ends with " + std::to_string(series.runs.size()) + of + " runs kept";
    const std::string request = endWords(endRequested());
    if (series.endedRun == 0 || series.endedKept) return request + ": " + kept;
    return request + " ended run " + std::to_string(series.endedRun) + of + ", which is not kept; " + kept;
}

// The line that says where CTRL+C ended the series: the run it came during,
// which the program completed (kept) or not, or none, between runs.
std::string interruptLine(const Series& series) {
    const std::string of = " of " + std::to_string(series.total);
    const std::string kept = "the series ends with " + std::to_string(series.runs.size()) + of + " runs kept";
    if (series.cutRun == 0) return "CTRL+C: " + kept;
    if (series.cutStopped)
        return "CTRL+C twice ended run " + std::to_string(series.cutRun) + of + ", which is not kept; " + kept;
    const std::string run = "CTRL+C cut run " + std::to_string(series.cutRun) + of;
    if (series.cutKept) return run + " short; " + kept;
    return run + ", which is not kept; " + kept;
}

// Where the series' rate came from, as its page and summary say it: the one
// rate every setting ran at (0 where they differ), the least sure of their
// sources, and how each rate that was not given was found.
void rateFacts(const Series& series, SeriesFacts& facts) {
    facts.rate = series.entered.empty() ? series.current.rate : series.entered[0].rate;
    facts.rateFrom = RateFrom::given;
    std::vector<std::string> found;
    for (const Current& setting : series.entered) {
        if (setting.rate != facts.rate) facts.rate = 0;
        // The sources run from the surest (given) to the least (assumed).
        if (setting.from > facts.rateFrom) facts.rateFrom = setting.from;
        std::string words = setting.rateWords;
        if (setting.rateOpen) words = std::to_string(setting.rate) + " Hz, assumed: no run recorded its whole time";
        if (!words.empty() && series.entered.size() > 1)
            words = setting.label.substr(2, setting.label.size() - 3) + ": " + words;
        if (!words.empty()) found.push_back(words);
    }
    for (const std::string& words : found) facts.rateWords += (facts.rateWords.empty() ? "" : "; ") + words;
    if (!facts.rateWords.empty()) facts.rateWords += "; give --rate to set it";
}

// The viewer's page and summary of the runs kept, however the series ended,
// and the answer as the console's closing lines; with none kept, no page,
// and no folder if the series made it. Gives the series' exit status.
int summarise(const Series& series, int status) {
    if (status == kRepeatInterrupted) reportError(interruptLine(series));
    if (status == kRepeatHungUp || status == kRepeatTerminated) reportError(endLine(series));
    if (series.runs.empty()) {
        std::error_code ignored;
        if (series.madeFolder) fs::remove(series.folder, ignored);  // only if nothing is in it
        return status;
    }
    const std::string pagePath = utf8FromPath(series.folder / "index.html");
    const std::string jsonPath = utf8FromPath(series.folder / "index.json");
    const std::string csvPath = utf8FromPath(series.folder / "index.csv");
    SeriesSettings settings;
    settings.settings = summariseSettings(series.runs, series.settings);
    settings.fits = fitSettings(settings.settings);
    const SeriesSettings* across = series.settings.empty() ? nullptr : &settings;
    SeriesFacts facts;
    rateFacts(series, facts);
    facts.failed = series.failed;
    facts.settings = across;
    std::string error;
    if (!writeOutputs(pagePath, pageHtml(facts, series.runs), jsonPath, summaryJson(facts, series.runs), error) ||
        (across != nullptr && !writeOutput(csvPath, settingsCsv(settings), error))) {
        reportError(error);
        return status == kRepeatDone ? kRepeatNotWritten : status;
    }
    std::cout << "Wrote " << pagePath << " and " << jsonPath << (across != nullptr ? " and " + csvPath : "")
              << std::endl;
    // The console closes on the answer, as the page opens on it.
    std::cout << "\n";
    for (const std::string& line : answerLines(answerOf(facts, series.runs))) std::cout << line << "\n";
    std::cout << std::flush;
    return status;
}

// The runs at each setting in turn, into the series' folder, and their
// summary; the page opened where asked.
int runSeries(Series& series) {
    series.folder = pathFromUtf8(series.options.folder);
    int status = prepareFolder(series);
    if (status != kRepeatDone) return status;
    if (series.options.guided) {
        std::error_code unknown;
        const fs::path shown = fs::absolute(series.folder, unknown);
        std::cout << "The runs go to " << utf8FromPath(unknown ? series.folder : shown) << std::endl;
    }

    noteInterrupts();
    series.reportPath = platformPath(kReportPath);
    const size_t settingCount = std::max<size_t>(series.options.settings.size(), 1);
    series.total = series.options.runs * static_cast<uint32_t>(settingCount);
    for (size_t s = 0; s < settingCount && status == kRepeatDone; ++s) {
        enterSetting(series, s);
        for (uint32_t r = 1; r <= series.options.runs && status == kRepeatDone; ++r) {
            if (!series.settings.empty()) ++series.settings.back().attempted;
            status = runAndReport(series, static_cast<uint32_t>(s) * series.options.runs + r);
        }
        series.entered.push_back(series.current);
        // A failed run ends its setting alone: the driver may take the next.
        if (status == kRepeatRunFailed && !series.settings.empty()) {
            series.settings.back().failed = true;
            series.settingFailed = true;
            status = kRepeatDone;
        }
    }
    if (status == kRepeatDone && series.settingFailed) status = kRepeatRunFailed;
    status = summarise(series, status);
    // The page is there where a run was kept and it could be written; the
    // browser, whatever it does, changes nothing of the series.
    const fs::path page = series.folder / "index.html";
    std::error_code unknown;
    std::string error;
    if ((series.options.open || series.options.guided) && !series.runs.empty() && fs::is_regular_file(page, unknown) &&
        !openPage(utf8FromPath(page), error))
        reportError("could not open the page: " + error);
    return status;
}

// The guided series: the questions for what the options do not give, the
// folder the runs go to unless --out names one, and the series.
int runGuided(Series& series, const std::string& invokedAs) {
    std::string error;
    const Asked asked = askForSeries(series.options, std::cin, error);
    if (asked == Asked::inputEnded) {
        reportError(kInputEnded);
        return kRepeatBadCommand;
    }
    if (asked == Asked::refused) {
        reportError(error + " (see asioloop-repeat --help)");
        return kRepeatBadCommand;
    }
    // A folder made here is the series' own, removed again if it keeps nothing.
    if (!series.options.folderGiven) {
        if (!makeGuidedFolder(ownFolder(invokedAs), series.options.folder, series.madeParent, error)) {
            reportError("no folder for the runs: " + error);
            return kRepeatNotWritten;
        }
        series.madeFolder = true;
    }
    const int status = runSeries(series);
    // With no run kept the series' folder has gone, and so does the
    // asioloop-runs made for it, where nothing else is in it.
    std::error_code ignored;
    if (series.runs.empty() && !series.madeParent.empty()) fs::remove(pathFromUtf8(series.madeParent), ignored);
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
    series.options.guided = series.options.guided || startedByDoubleClick(arguments);
    int status = kRepeatDone;
    std::error_code failure;
    if (!fs::is_regular_file(pathFromUtf8(series.program), failure)) {
        reportError("no asioloop at " + series.program + " (see --program)");
        status = kRepeatNoProgram;
    } else {
        status = series.options.guided ? runGuided(series, invokedAs) : runSeries(series);
    }
    // A double-click's window closes with the runner: it stays until read.
    if (series.options.guided) waitForEnter(std::cin);
    return status;
}

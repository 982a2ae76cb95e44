// The viewer's command line and the order of its work: read and analyse the
// report, then write the page and its summary, or nothing.
#include "view.h"

#include <cstdint>
#include <iostream>

#include "command_line.h"
#include "files.h"
#include "measure.h"
#include "open_page.h"
#include "output.h"
#include "page.h"
#include "program_folder.h"
#include "settings.h"
#include "summary.h"
#include "utf8_path.h"
#include "wav.h"
#include "wildcards.h"

namespace {

// The largest --window that parseCommandLine accepts. A run therefore keeps at most a million
// samples on each side of each peak.
constexpr int64_t kLargestWindow = 1000000;

// The command line as parseCommandLine leaves it. resolvePaths then settles reports and page
// before measureReports and writeAll read them.
struct Options {
    // Used for milliseconds and for measuring even when --rate is absent; rateGiven is what tells
    // a stated rate from the assumed default.
    uint32_t rate = kDefaultRate;
    bool rateGiven = false;            // --rate; else the default is assumed, and said to be
    int64_t window = 0;                // 0: the default for one report or several
    std::string page;                  // empty: beside the report, or asioloop-runs.html for several
    std::vector<std::string> reports;  // none: where the program writes it
    bool help = false;
    bool wav = false;                  // each input as a WAV file too
    bool open = false;                 // the page in the browser once written
    bool hasStated = false;            // --stated: the driver's stated round trip
    // Read only when hasStated is set. Its text, as typed, is quoted back in the milliseconds
    // error.
    StatedLatency stated;
};

// Written to standard output. The default path, rate limits and window sizes come from the same
// constants the parsing and measuring use, so the text cannot drift from them.
void printHelp() {
    std::cout << "Usage: asioloop-view [--rate HZ] [--window N] [--out PAGE] [--wav] [--stated LATENCY]\n"
                 "                     [--open] [REPORT...]\n"
                 "\n"
                 "Reads asioloop's sample report and writes an HTML page that plots each input\n"
                 "around its peak and over the whole run, with its latency, sub-sample peak and\n"
                 "delay at 1 kHz (each with its 95 % interval), onset, noise floor and a verdict,\n"
                 "and beside the page a JSON summary of the same figures (the page's name with\n"
                 ".json). An input where nothing arrived above the noise gets no figures. Mains\n"
                 "hum on an input is measured and taken out of the samples before the figures\n"
                 "are measured, and where it comes within 20 dB of the noise floor, named with\n"
                 "what to check. The page needs\n"
                 "nothing but a browser. Given several reports, one per run, it shows every\n"
                 "run's figures, each input's smallest, median and largest latency over the runs\n"
                 "with a signal, and those runs around the peak one over the other (without the\n"
                 "whole run).\n"
                 "\n"
                 "Each input is measured from its capture file beside the report\n"
                 "(ASIO.Channel(Output).N.pcm) at its full 16, 24 or 32 bits; without one that\n"
                 "holds the report's samples, from the report's 16 bits, with a warning.\n"
                 "\n"
                 "  REPORT...    the sample reports ["
              << platformPath(kReportPath)
              << "]; * and ? in a report's name\n"
                 "               match the files of its folder, in their names' order\n"
                 "  --rate HZ    the device's sample rate in Hz, "
              << kLowestRate << " to " << kHighestRate
              << ", for\n"
                 "               milliseconds ["
              << kDefaultRate
              << "]\n"
                 "  --window N   samples kept on each side of a peak ["
              << kDefaultWindow << "; " << kRunsWindow
              << " with several reports]\n"
                 "  --out PAGE   the page to write [the report's name with .html; for several\n"
                 "               reports asioloop-runs.html in the current folder]\n"
                 "  --wav        also write each input as a WAV file beside the page (of several\n"
                 "               reports, beside each), named after the report: \"ASIO PCM input\n"
                 "               0.wav\"; at the capture's width, or 16 bits without one\n"
                 "  --stated LATENCY\n"
                 "               the round trip the driver states, as the DAW's audio settings\n"
                 "               show it: input + output (288+320, 5.6ms+6.3ms) or a total (608,\n"
                 "               11.9ms); each input is then measured against it: how late or\n"
                 "               early recordings land, and the recording offset that mends it;\n"
                 "               milliseconds need --rate\n"
                 "  --open       open the page in the browser once it is written: the program\n"
                 "               $BROWSER names, given the page's path, where it is set; else\n"
                 "               the default browser (xdg-open on Linux). A browser that cannot\n"
                 "               be started is said, and the status stays 0\n"
                 "  --help       this text\n"
                 "\n"
                 "Exit status: 0 written, 1 a report missing, damaged, not a report or without\n"
                 "samples, 2 wrong command line, 3 a report without input columns, 4 the\n"
                 "outputs could not be written.\n"
                 "Nothing is written unless the status is 0.\n";
}

// Arguments are checked in order, and the first bad value returns false at once, leaving options
// half filled; runView then discards them. A repeated option keeps its last value, while report
// names accumulate.
bool parseCommandLine(const std::vector<std::string>& arguments, Options& options, std::string& error) {
    // Options in the first list take a value and those in the second do not; whatever else
    // splitCommandLine meets shows up only in its error and help flag, read after the loop.
    const CommandLine line = splitCommandLine(arguments, {"--rate", "--window", "--out", "--stated"}, {"--wav", "--open"});
    for (const Argument& argument : line.arguments) {
        const std::string& value = argument.value;
        // A nameless argument is a report path. An empty one is refused here rather than handed to
        // wildcard expansion.
        if (argument.name.empty()) {
            if (value.empty()) {
                error = "an empty report name";
                return false;
            }
            options.reports.push_back(value);
        }
        if (argument.name == "--rate") {
            if (!readRate(value, options.rate, error)) return false;
            options.rateGiven = true;
        }
        // readWhole fails both on text that is not a whole number and on one outside 1 to
        // kLargestWindow. So 0, which Options keeps to mean the default, can never be given.
        if (argument.name == "--window" && !readWhole<int64_t>(value, 1, kLargestWindow, options.window)) {
            error = "--window takes a whole number of samples from 1 to " + std::to_string(kLargestWindow) + ", not '" +
                    value + "'";
            return false;
        }
        if (argument.name == "--wav") options.wav = true;
        if (argument.name == "--open") options.open = true;
        if (argument.name == "--stated") {
            if (!parseStated(value, options.stated, error)) {
                error = "--stated: " + error;
                return false;
            }
            options.hasStated = true;
        }
        if (argument.name == "--out") {
            if (value.empty()) {
                error = "--out needs a file name";
                return false;
            }
            options.page = value;
        }
    }
    // The splitter's own error surfaces only when every named argument parsed cleanly, since any
    // earlier failure has already returned.
    error = line.error;
    options.help = line.help;
    // Milliseconds at an assumed rate would give an offset that is wrong
    // by as much as the rates differ.
    if (error.empty() && options.hasStated && !options.rateGiven && statedInMilliseconds(options.stated))
        error = "--stated " + options.stated.text + " is in milliseconds: give the device's rate with --rate";
    // True only when neither the splitter nor the milliseconds check found a fault. help may be
    // set as well, and runView checks it afterwards.
    return error.empty();
}

// The reports named, their wildcards expanded, and the page's and the
// summary's paths. False, with the status, where they do not add up.
bool resolvePaths(Options& options, std::string& jsonPath, int& status) {
    std::string error;
    // With no report named, the default report path is used, so expansion always receives at least
    // one name.
    if (options.reports.empty()) options.reports.push_back(platformPath(kReportPath));
    std::vector<std::string> reports;
    if (!expandWildcards(options.reports, reports, error)) {
        std::cerr << "asioloop-view: " << error << std::endl;
        status = kExitBadReport;
        return false;
    }
    // The expanded list replaces what was typed. reports.size() below therefore counts matched
    // files: one wildcard matching three reports makes a series of three runs.
    options.reports = reports;
    if (options.page.empty())
        options.page = options.reports.size() > 1 ? std::string("asioloop-runs.html")
                                                  : withExtension(options.reports[0], ".html");
    jsonPath = withExtension(options.page, ".json");
    // Only a page already named with .json gives the same path for its summary: --out x.json
    // yields x.json twice. This is refused as a command-line error, status 2, before any report is
    // read.
    if (jsonPath == options.page) {
        std::cerr << "asioloop-view: the page " << options.page << " would be overwritten by its own summary"
                  << std::endl;
        status = kExitBadCommand;
        return false;
    }
    return true;
}

// unusable leaves the switch and falls to kExitBadReport, as would any status the switch does not
// list.
int exitFor(ReportStatus status) {
    switch (status) {
        case ReportStatus::read: return kExitWritten;
        case ReportStatus::noInputs: return kExitNoInputs;
        case ReportStatus::sinkFailed: return kExitNotWritten;
        case ReportStatus::unusable: break;
    }
    return kExitBadReport;
}

// One report at a time: each run keeps only its figures and plot data, and
// of several runs no overview. Every report's WAV files stay whole under
// temporary names until all are read.
int measureReports(const Options& options, std::vector<RunFigures>& runs, std::vector<WavWriter>& wavs) {
    // Whether there are several reports decides the default window, whether the whole-run overview
    // is kept, and where the WAV files go.
    const bool several = options.reports.size() > 1;
    MeasureOptions measure;
    measure.rate = options.rate;
    // 0 means --window was not given, so windowFor picks the one-report or the several-reports
    // default.
    measure.window = options.window != 0 ? options.window : windowFor(several);
    measure.keepOverview = !several;
    measure.hasStated = options.hasStated;
    // The stated latency is converted to samples once, at options.rate, and used for every report.
    // If it is in milliseconds, parseCommandLine has already insisted that this rate was given.
    if (options.hasStated) measure.statedSamples = statedSamples(options.stated, options.rate);
    for (const std::string& report : options.reports) {
        WavFiles files;
        // A single report's WAV files go beside the page; with several reports, each report's
        // files go beside that report.
        files.besidePath = several ? report : options.page;
        files.reportPath = report;
        const SampleSink sink = wavSink(files);
        // A sink is made afresh for each report and handed to measuring only when --wav was given.
        measure.sink = options.wav ? &sink : nullptr;
        RunFigures run;
        std::string error;
        const ReportStatus status = measureRun(report, measure, run, error);
        // The writers are moved into wavs before the status is checked, so discardWavs below
        // removes this report's files along with every earlier report's.
        for (WavWriter& wav : files.wavs) wavs.push_back(std::move(wav));
        // The first report that fails ends the whole series: runs already measured are dropped, no
        // output is written, and its status becomes the exit status.
        if (status != ReportStatus::read) {
            discardWavs(wavs);
            std::cerr << "asioloop-view: " << error << std::endl;
            return exitFor(status);
        }
        runs.push_back(std::move(run));
    }
    return kExitWritten;
}

// The WAV files first, so that the page never stands without them.
int writeAll(const Options& options, const std::string& jsonPath, const std::vector<RunFigures>& runs,
             std::vector<WavWriter>& wavs) {
    std::string error;
    // Nothing else is written if the WAV files cannot be placed.
    if (!placeWavs(wavs, error)) {
        std::cerr << "asioloop-view: " << error << std::endl;
        return kExitNotWritten;
    }
    SeriesFacts facts;
    facts.rate = options.rate;
    // The assumed-rate wording goes into facts, so the page and the summary both say the rate was
    // not given.
    if (!options.rateGiven) {
        facts.rateFrom = RateFrom::assumed;
        facts.rateWords = std::to_string(options.rate) + " Hz, assumed: the report does not state it; give --rate to "
                          "set it";
    }
    // The page and its summary are written in one call. If that fails, the WAV files just placed
    // are removed, so a failure leaves neither the page nor its WAV files.
    if (!writeOutputs(options.page, pageHtml(facts, runs), jsonPath, summaryJson(facts, runs), error)) {
        removePlacedWavs(wavs);
        std::cerr << "asioloop-view: " << error << std::endl;
        return kExitNotWritten;
    }
    std::cout << "Wrote " << options.page << " and " << jsonPath << std::endl;
    // Only reached after every output was written, so each line names a file that exists.
    for (const WavWriter& wav : wavs) std::cout << "Wrote " << wav.path << std::endl;
    return kExitWritten;
}

}  // namespace

// The steps run strictly in order: parse, help, resolve paths, measure every report, then write.
// Each one returns its status early, so a later step never sees a failed earlier one.
int runView(const std::vector<std::string>& arguments) {
    Options options;
    std::string error;
    if (!parseCommandLine(arguments, options, error)) {
        std::cerr << "asioloop-view: " << error << " (see asioloop-view --help)" << std::endl;
        return kExitBadCommand;
    }
    // Help is printed only after a clean parse. Nothing is read or written, and the status is 0.
    if (options.help) {
        printHelp();
        return kExitWritten;
    }
    std::string jsonPath;
    int status = kExitWritten;
    if (!resolvePaths(options, jsonPath, status)) return status;
    std::vector<RunFigures> runs;
    std::vector<WavWriter> wavs;
    status = measureReports(options, runs, wavs);
    if (status != kExitWritten) return status;
    status = writeAll(options, jsonPath, runs, wavs);
    // The page stands whatever the browser does.
    if (status == kExitWritten && options.open && !openPage(options.page, error))
        std::cerr << "asioloop-view: could not open the page: " << error << std::endl;
    // A failure to open the browser is reported but leaves the status at kExitWritten.
    return status;
}

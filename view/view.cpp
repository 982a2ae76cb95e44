// The viewer's command line and the order of its work: read and analyse the
// report, then write the page and its summary, or nothing.
#include "view.h"

#include <cstdint>
#include <iostream>

#include "command_line.h"
#include "files.h"
#include "output.h"
#include "page.h"
#include "program_folder.h"
#include "report_reader.h"
#include "summary.h"
#include "utf8_path.h"

namespace {

constexpr int64_t kLargestWindow = 1000000;

struct Options {
    uint32_t rate = kViewDefaultRate;
    int64_t window = 0;                // 0: the default for one report or several
    std::string page;                  // empty: beside the report, or asioloop-runs.html for several
    std::vector<std::string> reports;  // none: where the program writes it
    bool help = false;
};

void printHelp() {
    std::cout << "Usage: asioloop-view [--rate HZ] [--window N] [--out PAGE] [REPORT...]\n"
                 "\n"
                 "Reads asioloop's sample report and writes an HTML page that plots each input\n"
                 "around its peak and over the whole run, with its latency, sub-sample peak and\n"
                 "delay at 1 kHz (each with its 95 % interval), onset, noise floor and a verdict,\n"
                 "and beside the page a JSON summary of the same figures (the page's name with\n"
                 ".json). An input where nothing arrived above the noise gets no figures. Mains\n"
                 "hum on an input is named with its frequency and level and what to check, and\n"
                 "taken out of the samples before the figures are measured. The page needs\n"
                 "nothing but a browser. Given several reports, one per run, it shows every\n"
                 "run's figures, each input's smallest, median and largest latency over the runs\n"
                 "with a signal, and those runs around the peak one over the other (without the\n"
                 "whole run).\n"
                 "\n"
                 "  REPORT...    the sample reports ["
              << platformPath(kReportPath)
              << "]\n"
                 "  --rate HZ    the device's sample rate in Hz, 4000 or more, for milliseconds\n"
                 "               ["
              << kViewDefaultRate
              << "]\n"
                 "  --window N   samples kept on each side of a peak ["
              << kViewDefaultWindow << "; " << kViewRunsWindow
              << " with several reports]\n"
                 "  --out PAGE   the page to write [the report's name with .html; for several\n"
                 "               reports asioloop-runs.html in the current folder]\n"
                 "  --help       this text\n"
                 "\n"
                 "Exit status: 0 written, 1 a report missing, damaged, not a report or without\n"
                 "samples, 2 wrong command line, 3 a report without input columns, 4 the\n"
                 "outputs could not be written.\n"
                 "Nothing is written unless the status is 0.\n";
}

bool parseCommandLine(const std::vector<std::string>& arguments, Options& options, std::string& error) {
    const CommandLine line = splitCommandLine(arguments, {"--rate", "--window", "--out"});
    for (const Argument& argument : line.arguments) {
        const std::string& value = argument.value;
        if (argument.name.empty()) {
            if (value.empty()) {
                error = "an empty report name";
                return false;
            }
            options.reports.push_back(value);
        }
        if (argument.name == "--rate" && !readRate(value, options.rate, error)) return false;
        if (argument.name == "--window" && !readWhole<int64_t>(value, 1, kLargestWindow, options.window)) {
            error = "--window takes a whole number of samples from 1 to " + std::to_string(kLargestWindow) + ", not '" +
                    value + "'";
            return false;
        }
        if (argument.name == "--out") {
            if (value.empty()) {
                error = "--out needs a file name";
                return false;
            }
            options.page = value;
        }
    }
    error = line.error;
    options.help = line.help;
    return error.empty();
}

}  // namespace

int runView(const std::vector<std::string>& arguments) {
    Options options;
    std::string error;
    if (!parseCommandLine(arguments, options, error)) {
        std::cerr << "asioloop-view: " << error << " (see asioloop-view --help)" << std::endl;
        return kExitBadCommand;
    }
    if (options.help) {
        printHelp();
        return kExitWritten;
    }
    if (options.reports.empty()) options.reports.push_back(platformPath(kReportPath));
    if (options.page.empty())
        options.page = options.reports.size() > 1
                           ? std::string("asioloop-runs.html")
                           : withExtension(options.reports[0], ".html");
    const std::string jsonPath = withExtension(options.page, ".json");
    if (jsonPath == options.page) {
        std::cerr << "asioloop-view: the page " << options.page << " would be overwritten by its own summary"
                  << std::endl;
        return kExitBadCommand;
    }

    // One report at a time: each run keeps only its figures and plot data,
    // and of several runs no overview.
    const bool several = options.reports.size() > 1;
    if (options.window == 0) options.window = viewWindowFor(several);
    std::vector<RunFigures> runs;
    for (const std::string& report : options.reports) {
        RunFigures run;
        run.report = report;
        switch (readReport(report, options.window, options.rate, run.figures, error, !several)) {
            case ReportStatus::read:
                break;
            case ReportStatus::unusable:
                std::cerr << "asioloop-view: " << error << std::endl;
                return kExitBadReport;
            case ReportStatus::noInputs:
                std::cerr << "asioloop-view: " << error << std::endl;
                return kExitNoInputs;
        }
        addHumWarnings(run);
        runs.push_back(std::move(run));
    }

    const std::string page = pageHtml(options.rate, runs);
    const std::string json = summaryJson(options.rate, runs);
    if (!writeOutputs(options.page, page, jsonPath, json, error)) {
        std::cerr << "asioloop-view: " << error << std::endl;
        return kExitNotWritten;
    }
    std::cout << "Wrote " << options.page << " and " << jsonPath << std::endl;
    return kExitWritten;
}

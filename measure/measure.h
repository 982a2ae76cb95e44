// The measurement of a run, as the viewer and the runner both take it: a
// sample report (and the captures beside it) in, each input's figures and
// the run's warnings out. It writes nothing; the samples go to a sink the
// caller hands in, where it wants them written.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "figures.h"
#include "report_reader.h"
#include "sink.h"

// The sample rate and the samples kept on each side of a peak where the
// user names none. Of several runs each keeps a short window only, for the
// page's overlay, so that memory and the page grow with the runs by their
// figures alone.
constexpr uint32_t kDefaultRate = 48000;
constexpr int64_t kDefaultWindow = 1024;
constexpr int64_t kRunsWindow = 64;
constexpr int64_t windowFor(bool severalRuns) { return severalRuns ? kRunsWindow : kDefaultWindow; }

struct MeasureOptions {
    uint32_t rate = kDefaultRate;
    int64_t window = kDefaultWindow;
    bool keepOverview = true;  // false for one of several runs: no plot of the whole run
    const SampleSink* sink = nullptr;
    // The driver's stated round trip, in samples at the rate, where the
    // user gave it: each input with a signal is measured against it.
    bool hasStated = false;
    double statedSamples = 0;
};

// One report's measurement: one run of the program.
struct RunFigures {
    std::string report;
    // The number of its folder in a series; 0 for a report the viewer was
    // given, which is numbered by its place.
    uint32_t run = 0;
    uint32_t rate = kDefaultRate;  // the rate its milliseconds and physics are at
    ReportFigures figures;
    // What the run's files fall short in, and a line for each input whose
    // mains hum matters. A caller that knows more of the run (the runner,
    // from the program's own lines) puts its warnings first.
    std::vector<std::string> warnings;
    bool hasStated = false;  // each input with a signal has its unreported latency
    double statedSamples = 0;
};

// The number a run goes by: its folder's in a series, else its place.
inline uint32_t runNumberOf(const std::vector<RunFigures>& runs, size_t place) {
    return runs[place].run != 0 ? runs[place].run : static_cast<uint32_t>(place + 1);
}

ReportStatus measureRun(const std::string& report, const MeasureOptions& options, RunFigures& run,
                        std::string& error);

// The run's warnings: those of its reading, then each input's hum that
// matters, after any already there.
void addWarnings(RunFigures& run);

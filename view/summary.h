// The JSON summary of one run or several, and the figures over the runs that
// both it and the page show.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "analysis.h"

// The version of the JSON summary's layout. Keys added to it (delay1k,
// delay1kMs, response, humHz, humDbfs) leave it as it is: a reader of
// version 2 finds every key it knows where it was.
constexpr int kSummaryVersion = 2;

// One report's analysis: one run of the program.
struct RunFigures {
    std::string report;
    ReportFigures figures;
    // The program's lines that say the run's files fall short, and a line
    // for each input with mains hum.
    std::vector<std::string> warnings;
};

// An input's hum as the runner's line and the warning give it, such as
// "50 Hz -62 dBFS" (with a true minus sign): the frequency to a tenth, a
// whole one without it, and the level to a dB.
std::string humFigures(const InputFigures& channel);

// A 95 % half-width as the page and the runner's line show it at
// `decimals` places: rounded up, and never under one unit of the last
// place, so the interval shown is never narrower than the one worked out.
// NaN where there is no width to show (NaN, infinite or negative): the
// figure then stands without an interval.
double halfWidthShown(double half, int decimals);

// The words that stand in place of an interval that does not hold.
constexpr const char* kNoInterval = "no interval";

// What the user is told of an input's hum: the input, the hum, and what to
// check.
std::string humWarning(const InputFigures& channel);

// Adds a warning for each input of the run with mains hum.
void addHumWarnings(RunFigures& run);

// An input's figures over the runs that have it with a signal: runs where
// it is silent or weak count in its verdicts alone.
struct Spread {
    double min = 0;
    double median = 0;  // of an even count, the mean of the middle two
    double max = 0;
};
struct InputSpread {
    int input = 0;
    int runs = 0;           // the runs with a signal on it, whose figures count
    int runsWithInput = 0;  // the runs that have the input at all
    int delay1kRuns = 0;    // of those with a signal, the runs whose path passes 1 kHz
    Spread latencySamples;
    Spread subsample;
    Spread delay1k;
    Spread onset;           // for the page's overlay, which opens on the runs' median onset
    std::vector<std::pair<std::string, int>> verdicts;  // in the order they first occur
};

std::vector<InputSpread> spreadOverRuns(const std::vector<RunFigures>& runs);

std::string summaryJson(uint32_t rate, const std::vector<RunFigures>& runs);

// The page's data, on one line: the summary with each run's plot data
// added (the resting level, the window around each peak and the overview),
// and with the frequencies of each input's response given once, in the
// first run that has them, since they are the same in every run.
std::string pageDataJson(uint32_t rate, const std::vector<RunFigures>& runs, const std::vector<InputSpread>& spreads);

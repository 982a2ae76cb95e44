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
    // for each input whose mains hum matters.
    std::vector<std::string> warnings;
};

// An input's hum as every text gives it (the warning, the runner's line,
// the page's column and its hum line), such as "50.3 Hz at -53.6 dBFS" with
// a true minus sign: the frequency to a tenth of a hertz and the level to a
// tenth of a dB, as the noise floor beside it.
std::string humFigures(double hz, double dbfs);
std::string humFigures(const InputFigures& channel);

// A hum is warned of where it comes within this many dB of the input's noise
// floor (both in dBFS, AES17). Mains hum and its first harmonics lie where
// hearing sorts sound into bands of about 100 Hz: in white noise over the
// 20 kHz audio band such a band holds the noise's total less 23 dB, so a
// hum 20 dB under the noise floor already carries more than the noise
// around it, and is heard or seen through it.
constexpr double kHumMattersWithinDb = 20.0;

// Whether an input's hum matters to the user: it was found, and it comes
// within kHumMattersWithinDb of the noise floor, or the input has no noise
// at all. The warning, the page's hum line and the runner's "(hum ...)"
// are given where it does; the figures wherever a hum was found.
bool humMatters(const InputFigures& channel);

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

// Adds a warning for each input of the run whose hum matters.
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

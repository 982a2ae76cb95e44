// What a series of runs adds to each run's figures: each input's spread
// over the runs that have it with a signal.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "measure.h"

// The smallest, median and largest of a figure over the runs.
struct Spread {
    double min = 0;
    double median = 0;  // of an even count, the mean of the middle two
    double max = 0;
};

// An input's figures over the runs that have it with a signal: runs where
// it is silent or weak count in its verdicts alone.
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

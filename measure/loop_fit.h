// What a series over settings tells beyond each run's figures: how far the
// measured round trip lies from the one the driver states (the latency it
// leaves unreported, which a recording offset makes up), and the loop's
// make-up across buffer sizes at one rate: round trip = k × buffer + c, the
// buffers the driver keeps in the loop and the samples the interface adds
// of its own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "figures.h"

// From a figure, its half-width (has95 false: none) and the stated round
// trip in samples at the rate (above 0).
Unreported unreportedOf(double measured, double half95, bool has95, bool fromDelay1k, double stated, uint32_t rate);

// An input's round trip as a series compares it with the driver's: the delay
// at 1 kHz where the path passes it (what a recording's timing is heard by),
// else the sub-sample peak; with its 95 % half-width where one holds.
struct RoundTrip {
    double samples = 0;
    bool fromDelay1k = false;
    bool has95 = false;
    double half95 = 0;
};

// Of an input with a signal.
RoundTrip roundTripOf(const InputFigures& channel);

// From an input's figures: the delay at 1 kHz where the path passes it (it
// is what a recording's timing is heard by), else the sub-sample peak.
// False for an input without a signal.
bool unreportedLatency(const InputFigures& channel, double stated, uint32_t rate, Unreported& result);

// One setting's point in the fit: the median round trip of one input over
// its runs, in samples, and that median's 95 % half-width where one holds.
struct FitPoint {
    uint32_t bufferSamples = 0;
    double roundTrip = 0;
    bool has95 = false;
    double half95 = 0;
};

// The loop at one rate for one input. A half-width that does not hold is
// NaN with its flag false.
struct LoopFit {
    uint32_t rate = 0;
    int input = 0;
    int points = 0;
    double perBuffer = 0;  // k: buffers in the loop
    bool hasPerBuffer95 = false;
    double perBuffer95 = 0;
    double fixedSamples = 0;  // c: what the interface adds, whatever the buffer
    bool hasFixedSamples95 = false;
    double fixedSamples95 = 0;
    double fixedMs = 0;
    double fixedMs95 = 0;
};

// Student's t at 0.975 for `df` degrees of freedom (1 or more).
double tQuantile975(int df);

// χ² at 0.95 for `df` degrees of freedom (1 or more).
double chiSquare95(int df);

// Fits round trip = k × buffer + c by least squares over the points, all at
// `rate`. The 95 % half-widths of k and c come from the points' own
// half-widths carried through the fit, where every point has one and the
// residuals agree with them (their χ² in units of each point's σ within its
// 95 % quantile): a line that passes its points closely claims no more than
// they are known to. Else, from 3 points, they come from the residuals'
// scatter (Student's t, n − 2 degrees of freedom): the points vary from
// setting to setting more than their widths say, or carry none. With 2
// points and not both with a width there is none. False, with the reason,
// with fewer than 2 points or fewer than 2 buffer sizes among them.
bool fitLoop(const std::vector<FitPoint>& points, uint32_t rate, int input, LoopFit& fit, std::string& reason);

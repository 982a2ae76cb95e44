// The loop's make-up across buffer sizes at one rate: round trip = k ×
// buffer + c, the buffers the driver keeps in the loop and the samples the
// interface adds of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "figures.h"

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
    // The round trip did not change with the buffer size: two settings at
    // the rate agree within their intervals, or k lies within its interval
    // of 0 or under 1. The driver then most likely ran at one size
    // throughout, and k and c mean nothing. The settings named are indices
    // into the series' settings, with their buffer sizes.
    bool sizeNotTaken = false;
    std::vector<size_t> notTakenSettings;
    std::vector<uint32_t> notTakenBuffers;
    // The settings at the rate left out of the fit: their runs stepped by
    // whole buffers from one start to the next.
    std::vector<size_t> leftOutSettings;
    std::vector<uint32_t> leftOutBuffers;
};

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

// The loop's delay and gain across the audible band, from its response to
// the test impulse: the sums of the response times e^(-jωn) at 1/12-octave
// steps through 1 kHz.
#pragma once

#include <cstdint>
#include <vector>

// The grid: 1000 × 2^(k/12) Hz, from the first at or above kLowestHz to the
// last at or below kHighestShare of the rate.
constexpr double kLowestHz = 20.0;
constexpr double kHighestShare = 0.45;

// The path passes a frequency whose gain is no more than this many dB under
// the highest on the grid, and whose sum stands this many times over the
// noise in it.
constexpr double kPassWithinDb = 60.0;
constexpr double kPassOverNoise = 4.0;

// Gain in dB of full scale (the test impulse), and the phase and group
// delays in samples from the start of the report, at each frequency; NaN
// at a frequency the path does not pass, where none of them means anything.
// magnitude is the length of each sum, in steps of the report's values.
struct Response {
    std::vector<double> hz;
    std::vector<double> gainDb;
    std::vector<double> phaseDelay;
    std::vector<double> groupDelay;
    std::vector<double> magnitude;
};

std::vector<double> responseGrid(uint32_t rate);

// The response of `values` (sample k at first + k, measured from the signal's
// resting level; nothing outside counts), whose sums carry noise of RMS
// length `noise`. The phase is unwrapped step by step, each step led by the
// group delay, within segments of the band between its nulls: frequencies it
// does not pass, or where it changes sign. Each segment's phase delay is
// anchored at 1 kHz, or where the segment's gain is highest, on the whole
// cycle nearest its group delay there, or on the whole-sample `latency`
// where noise leaves the group delay unsure; so nothing at the ends of the
// band moves the delay at 1 kHz by a cycle, and two arrivals of like size
// are anchored between them, not on the first. A polarity of -1 is taken
// out, so an inverted path is as late as the same path upright.
Response measureResponse(const std::vector<double>& values, int64_t first, int64_t latency, int polarity, double noise,
                         uint32_t rate);

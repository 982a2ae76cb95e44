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

// Gain in dB of full scale (the test impulse), and the phase and group
// delays in samples from the start of the report, at each frequency.
struct Response {
    std::vector<double> hz;
    std::vector<double> gainDb;
    std::vector<double> phaseDelay;
    std::vector<double> groupDelay;
};

std::vector<double> responseGrid(uint32_t rate);

// The response of `values` (sample k at first + k, measured from the signal's
// resting level; nothing outside counts). The phase is taken from the whole
// sample `latency` and unwrapped from the lowest frequency up, so a path of
// a plain whole delay has that delay at every frequency; a polarity of -1 is
// taken out, so an inverted path is as late as the same path upright.
Response measureResponse(const std::vector<double>& values, int64_t first, int64_t latency, int polarity,
                         uint32_t rate);

// How far the measured round trip lies from the one the driver states: the
// latency it leaves unreported, which a recording offset makes up. Its
// words are in words.h with the others.
#pragma once

#include <cstdint>

#include "figures.h"

// From a figure, its half-width (has95 false: none) and the stated round
// trip in samples at the rate (above 0).
Unreported unreportedOf(double measured, double half95, bool has95, bool fromDelay1k, double stated, uint32_t rate);

// An input's round trip as a series compares it with the driver's: the delay
// at 1 kHz where the path passes it (what a recording's timing is heard by),
// else the sub-sample peak; with its 95 % half-width where one holds.
struct RoundTrip {
    bool has = false;  // the figure stands: neither is shown without its interval
    double samples = 0;
    bool fromDelay1k = false;
    bool has95 = false;
    double half95 = 0;
};

// Of an input with a signal: the delay at 1 kHz where it has one, or where
// `delay1k` is false the sub-sample peak whatever it has (so that every run
// of a setting gives a figure of one kind). Neither, where the figure has
// no interval (a clipped or flat peak, or one too near the noise).
RoundTrip roundTripOf(const InputFigures& channel, bool delay1k = true);

// From an input's figures: the delay at 1 kHz where the path passes it (it
// is what a recording's timing is heard by), else the sub-sample peak.
// False for an input without a signal, or without either figure.
bool unreportedLatency(const InputFigures& channel, double stated, uint32_t rate, Unreported& result);

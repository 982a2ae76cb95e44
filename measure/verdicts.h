// What each input's figures add up to: a verdict (silent, clipped,
// ambiguous, weak, inverted or ok), and whether its hum matters.
#pragma once

#include "figures.h"
#include "pulse.h"
#include "scan.h"

// Whether a second arrival stands beside the peak, as strong as it within
// kAmbiguousWithinDb and out of the noise: the latency is then a guess.
bool isAmbiguous(const ChannelScan& channel, const Rest& rest, const InputFigures& result);

const char* verdictOf(const InputFigures& figures, bool clipped, bool ambiguous);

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

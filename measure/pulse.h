// Finding the pulse in the samples kept around a column's peak, with the
// fitted hum taken out: the resting level everything is measured from, the
// noise around it, and where the response stands out of that noise.
#pragma once

#include <cstdint>

#include "figures.h"
#include "scan.h"

// What the pulse is measured against: the resting level, and what stands
// out of the noise there.
struct Rest {
    double mean = 0;         // the lead-in's mean: the resting level
    double median = 0;       // the lead-in's median, which a few outliers do not move
    double threshold = 0.5;  // a sample further than this from the median is part of the pulse
};

// Where the pulse lies, as indices into `near`.
struct Pulse {
    int64_t start = 0;
    int64_t end = 0;
};

// A kept sample, the fitted hum taken out.
inline double valueAt(const ChannelScan& channel, int64_t index) { return channel.clean[static_cast<size_t>(index)]; }

// The resting level and the noise around it, the polarity, the onset and
// the peak-to-noise ratio of a column that is not silent. The resting level
// is first taken from the samples well before the peak, then from the
// lead-in once the pulse's start is known.
Pulse findPulse(const ChannelScan& channel, Rest& rest, InputFigures& result);

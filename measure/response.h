// The loop's response across the band, measured from the pulse: gain and
// delays on the grid (band_response.h), the delay at 1 kHz, and its 95 % interval.
#pragma once

#include <cstdint>
#include <vector>

#include "figures.h"
#include "pulse.h"
#include "scan.h"

// Samples over which the sums for the response fade out each side.
constexpr int64_t kTaper = 8;

// The stretch of kept samples the response is measured over, as indices
// into `near`: the pulse from its start through its slow tail (a DC
// blocker's decay or a subsonic filter's swing, under the noise sample by
// sample but not on average), whole, and faded out over kTaper samples each
// side. The hum's fit leaves out just this stretch, and the sums take it.
struct Stretch {
    int64_t start = 0;       // the pulse's first sample
    int64_t end = 0;         // its last, the slow tail's where one follows it
    bool tailEnds = false;   // a slow tail set `end`
    double tailLevel = 0.0;  // the size of the mean of what follows the tail: what is left out
    int64_t first = 0;       // the first sample with a weight
    int64_t last = 0;        // the last
};

Stretch responseStretch(const ChannelScan& channel, const Pulse& pulse, const Rest& rest);

// The response, the delay at 1 kHz and its interval. The sums take the
// stretch, faded out each side: a band-limited response rings on under the
// noise with alternating signs, which a cut would leave out whole and a fade
// sums to nearly what it is, while each faded sample adds only part of its
// noise. `values` are the kept samples with the hum taken out, measured from
// the resting level.
void measureAcrossBand(const ChannelScan& channel, const std::vector<double>& values, const Pulse& pulse,
                       const Rest& rest, uint32_t rate, InputFigures& result);

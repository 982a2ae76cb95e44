// Taking the fitted mains hum out of a column, so that every figure is
// measured without it.
#pragma once

#include <cstdint>
#include <vector>

#include "pulse.h"
#include "scan.h"

// The pulse and the resting level, found with the mains hum taken out. The
// response is left out of the hum's estimate: first the stretch it takes in
// the samples as they are, where a loud hum hides its quiet ends, then,
// once that hum is out, the stretch it takes without it, which those ends
// now join, and the hum is fitted again. A hum that no longer stands out
// with the whole response left out was the response's, and stays in. Sets
// the channel's `clean` samples and the input's hum figures.
Pulse findPulseWithoutHum(ChannelScan& channel, Rest& rest, InputFigures& result);

// The plotted window with the fitted hum taken out, to the nearest step.
void takeHumOutOfWindow(std::vector<int16_t>& window, int64_t start, const HumFit& fit);

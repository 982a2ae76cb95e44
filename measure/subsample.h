// The sub-sample peak of a column with a signal, and its 95 % interval.
#pragma once

#include <cstdint>
#include <vector>

#include "figures.h"
#include "pulse.h"
#include "scan.h"

// `values` are the kept samples with the hum taken out, measured from the
// resting level. Sets subsample, subsample95 and whether it holds, each
// also in milliseconds at the rate.
void measurePeak(const ChannelScan& channel, const std::vector<double>& values, const Rest& rest, uint32_t rate,
                 InputFigures& result);

// What the 95 % intervals beside the sub-sample peak and the delay at 1 kHz
// share: the noise they are worked out from, how a standard deviation
// becomes a half-width, and where an interval may be shown at all.
#pragma once

#include "figures.h"

// The noise each sample carries, for the intervals: the measured noise, and
// no less than the rounding of the values to whole steps of their
// resolution where the noise lies under one step, as on a path without
// noise.
double noiseForIntervals(double noiseRms, double step);

// The 95 % half-width from a standard deviation of a figure, with a floor
// for what the method itself may be off by without any noise at all.
double halfWidth95(double deviation, double floor);

// Whether a 95 % interval worked out as `half` can be shown: it is a number
// (a flat top gives none), the peak did not clip (what restoring it does
// to the noise is not in the interval), and the input's peak-to-noise ratio
// lies where the intervals were checked against the truth (docs/figures.md):
// from `fromDb` up, or anywhere where no noise was measured and the values'
// rounding stands in for it.
bool intervalHolds(double half, const InputFigures& result, double fromDb);

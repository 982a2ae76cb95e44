// The intervals' shared rules.
#include "interval.h"

#include <algorithm>
#include <cmath>

// Rounding to whole steps errs evenly within half a step, a standard deviation of step/√12: with a
// step of 1 that is about 0.289, which replaces any quieter measured noise.
double noiseForIntervals(double noiseRms, double step) {
    const double rounding = step / std::sqrt(12.0);
    return std::max(noiseRms, rounding);
}

// The two add in quadrature: a deviation of 1 and a floor of 0.5 give √(1.96² + 0.5²) ≈ 2.02.
double halfWidth95(double deviation, double floor) {
    const double noise = 1.96 * deviation;
    return std::sqrt(noise * noise + floor * floor);
}

// Without a measured ratio, any finite half-width of an unclipped peak holds.
bool intervalHolds(double half, const InputFigures& result, double fromDb) {
    if (!std::isfinite(half) || result.verdict == "clipped") return false;
    return !result.hasRatio || result.peakToNoiseDb >= fromDb;
}

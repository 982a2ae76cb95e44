// The pulse in a column's kept samples: where it starts and ends, the
// resting level and the noise before it, its polarity, onset and
// peak-to-noise ratio.
#include "pulse.h"

#include <algorithm>
#include <cmath>

#include "numbers.h"

namespace {

// Where the signal, walking away from the peak by `step` samples at a time
// (-1 back to the rise, +1 on to the fall), first comes under half the
// peak's height above the resting level, interpolated between that sample
// and the one before it on the walk; -1 when it stays over half through the
// samples kept.
double halfHeightCrossing(const ChannelScan& channel, double level, int polarity, double height, int64_t step) {
    const double half = height / 2.0;
    const auto size = static_cast<int64_t>(channel.near.size());
    for (int64_t k = channel.headerPosition - channel.nearStart + step; k >= 0 && k < size; k += step) {
        const double below = polarity * (valueAt(channel, k) - level);
        if (below < half) {
            const double above = polarity * (valueAt(channel, k - step) - level);
            return static_cast<double>(channel.nearStart + k) - static_cast<double>(step) * (half - below) / (above - below);
        }
    }
    return -1;
}

// Walking from index `from` by `step`, the last sample that stands out of
// the noise before kGap quiet samples in a row; `from` when none does.
int64_t lastStandingOut(const ChannelScan& channel, int64_t from, int64_t step, const Rest& rest) {
    constexpr int64_t kGap = 16;
    const auto size = static_cast<int64_t>(channel.near.size());
    int64_t last = from;
    int64_t quiet = 0;
    for (int64_t k = from + step; k >= 0 && k < size && quiet < kGap; k += step) {
        if (std::fabs(valueAt(channel, k) - rest.median) > rest.threshold) {
            last = k;
            quiet = 0;
        } else {
            ++quiet;
        }
    }
    return last;
}

// Whether the lead-in, the kept samples before `end` and those before them,
// holds one value throughout.
bool constantBefore(const ChannelScan& channel, int64_t end) {
    // The hum taken out leaves values between the steps.
    if (channel.humFit.found) return false;
    if (end == 0 && channel.farCount == 0) return false;
    const Sample first = channel.farCount > 0 ? channel.farMin : channel.near[0];
    if (channel.farCount > 0 && channel.farMax != first) return false;
    for (int64_t k = 0; k < end; ++k)
        if (channel.near[static_cast<size_t>(k)] != first) return false;
    return true;
}

// A lead-in shorter than this (a pulse at the start of the report) is
// joined by the kept samples after the pulse to measure the noise.
constexpr int64_t kShortLeadIn = 64;

// The lead-in ends this many samples before the pulse begins, as a margin
// for ringing below the noise.
constexpr int64_t kMargin = 8;

// The first kept sample of the pulse, pre-ringing included (an index into
// `near`): walking back from the onset, the pulse goes on while a sample
// stands out of the lead-in's noise within a few samples. On a path without
// noise, where the lead-in holds one value throughout, any change at all
// stands out. Otherwise it is four robust standard deviations (the median
// absolute deviation) and never under 1.5 steps of the values (the
// report's, or a capture's finer ones), so noise quieter than one step,
// whose values are mostly two neighbours, is still noise.
int64_t pulseStart(const ChannelScan& channel, double onset, Rest& rest) {
    const int64_t before = std::max<int64_t>(0, static_cast<int64_t>(std::floor(onset)) + 1 - channel.nearStart);
    std::vector<double> lead(channel.clean.begin(), channel.clean.begin() + static_cast<std::ptrdiff_t>(before));
    // Too few samples before the onset for a fair look at the noise: the
    // last half of those kept after the peak join them.
    const int64_t peak = channel.headerPosition - channel.nearStart;
    const auto size = static_cast<int64_t>(channel.near.size());
    if (before < kShortLeadIn)
        for (int64_t k = std::max(peak + 1, size - kTailReach / 2); k < size; ++k) lead.push_back(valueAt(channel, k));
    if (lead.empty()) return 0;
    rest.median = medianOf(lead);
    for (double& value : lead) value = std::fabs(value - rest.median);
    const double spread = 1.4826 * medianOf(lead);

    rest.threshold = 0.5 * channel.step;
    const int64_t start = lastStandingOut(channel, before, -1, rest);
    if (constantBefore(channel, std::max<int64_t>(0, start - kMargin))) return start;
    rest.threshold = std::max(4.0 * spread, 1.5 * channel.step);
    return lastStandingOut(channel, before, -1, rest);
}

// The last kept sample of the pulse (an index into `near`), found as its
// start is: past it the pulse no longer stands out of the noise.
int64_t pulseEnd(const ChannelScan& channel, const Rest& rest) {
    return lastStandingOut(channel, channel.headerPosition - channel.nearStart, 1, rest);
}

// The noise floor: the RMS of the lead-in before the pulse (and of the
// samples from `after` on when the lead-in is short), its mean removed. The
// mean is the resting level everything is measured from; false, leaving
// both, where there are no such samples. The samples before
// those kept are in it by their sums alone, from which a hum cannot be taken
// out sample by sample: with a hum, the lead-in is the samples kept before
// the pulse, up to kLeadReach, with the hum taken out of each.
bool measureNoise(const ChannelScan& channel, int64_t leadInEnd, int64_t after, Rest& rest, InputFigures& result) {
    const bool far = !channel.humFit.found;
    long double count = far ? static_cast<long double>(channel.farCount) : 0;
    long double sum = far ? static_cast<long double>(channel.farSum) : 0;
    long double squares = far ? static_cast<long double>(channel.farSquares) : 0;
    const auto add = [&](int64_t k) {
        const long double value = valueAt(channel, k) - channel.farOrigin;
        count += 1;
        sum += value;
        squares += value * value;
    };
    for (int64_t k = 0; k < leadInEnd; ++k) add(k);
    result.leadIn = static_cast<int64_t>(count);
    if (result.leadIn < kShortLeadIn)
        for (int64_t k = after; k < static_cast<int64_t>(channel.near.size()); ++k) add(k);
    if (count == 0) return false;
    const long double mean = sum / count;
    const long double variance = squares / count - mean * mean;
    rest.mean = static_cast<double>(mean + channel.farOrigin);
    result.noiseRms = variance > 0 ? static_cast<double>(std::sqrt(variance)) : 0.0;
    return true;
}

// A first resting level, before the pulse's start is known: the median of
// the kept samples well before the peak, which the pulse's own rise does not
// move, or the mean of those before them.
double firstLevel(const ChannelScan& channel, int64_t peak) {
    if (peak >= 16)
        return medianOf(std::vector<double>(channel.clean.begin(),
                                            channel.clean.begin() + static_cast<std::ptrdiff_t>(peak - 15)));
    if (channel.farCount > 0)
        return static_cast<double>(channel.farOrigin + channel.farSum / static_cast<long double>(channel.farCount));
    return 0.0;
}

// The polarity and the onset against the resting level `level`. A rise that
// starts before the samples kept falls back on the start of the peak's
// stretch.
void onsetAbove(const ChannelScan& channel, double level, InputFigures& result) {
    result.polarity = channel.cleanPeak >= level ? 1 : -1;
    const double rise =
        halfHeightCrossing(channel, level, result.polarity, std::fabs(channel.cleanPeak - level), -1);
    result.onset = rise < 0 ? static_cast<double>(channel.peakStretchStart) : rise;
}

}  // namespace

Pulse findPulse(const ChannelScan& channel, Rest& rest, InputFigures& result) {
    const double first = firstLevel(channel, result.position - channel.nearStart);
    onsetAbove(channel, first, result);
    Pulse pulse;
    pulse.start = pulseStart(channel, result.onset, rest);
    pulse.end = pulseEnd(channel, rest);
    if (!measureNoise(channel, std::max<int64_t>(0, pulse.start - kMargin), pulse.end + kMargin + 1, rest, result))
        rest.mean = first;
    onsetAbove(channel, rest.mean, result);
    const double height = std::fabs(channel.cleanPeak - rest.mean);
    if (result.noiseRms > 0 && height > 0) {
        result.hasRatio = true;
        result.peakToNoiseDb = 20.0 * std::log10(height / result.noiseRms);
    }
    return pulse;
}

// The per-column analysis of a sample report, done in one pass over the
// rows. The header names each peak before the rows come, which is what lets
// the onset, the noise before it and the window around it be found without
// keeping the rows; the header is checked against the rows at the end.
#include "analysis.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <limits>

#include "bandlimited.h"
#include "numbers.h"

double millisecondsOf(double samples, uint32_t rate) {
    return samples * 1000.0 / rate;
}

void startScan(ReportScan& scan, const std::vector<int32_t>& peaks, const std::vector<int64_t>& positions,
               uint32_t rate, int64_t window, bool keepOverview) {
    scan = ReportScan{};
    scan.window = window;
    scan.keepOverview = keepOverview;
    scan.channels.resize(peaks.size());
    for (size_t k = 0; k < peaks.size(); ++k) {
        ChannelScan& channel = scan.channels[k];
        channel.headerPeak = peaks[k];
        channel.headerPosition = positions[k];
        channel.windowStart = positions[k] > window ? positions[k] - window : 0;
        channel.nearStart = positions[k] > kLeadReach ? positions[k] - kLeadReach : 0;
        humStart(channel.hum, rate);
    }
}

namespace {

void closeBucket(ChannelScan& channel) {
    channel.overviewMin.push_back(channel.bucketMin);
    channel.overviewMax.push_back(channel.bucketMax);
}

// Halves the overview: each pair of neighbouring buckets becomes one.
void mergeBuckets(ChannelScan& channel) {
    const size_t half = channel.overviewMin.size() / 2;
    for (size_t k = 0; k < half; ++k) {
        channel.overviewMin[k] = std::min(channel.overviewMin[2 * k], channel.overviewMin[2 * k + 1]);
        channel.overviewMax[k] = std::max(channel.overviewMax[2 * k], channel.overviewMax[2 * k + 1]);
    }
    channel.overviewMin.resize(half);
    channel.overviewMax.resize(half);
}

// `value` is the report's, `fine` the same sample as the figures take it.
void scanValue(ChannelScan& channel, int64_t row, int16_t value, Sample fine, int64_t window) {
    const int32_t magnitude = std::abs(static_cast<int32_t>(value));
    humFeed(channel.hum, fine);
    if (row == 0) channel.lowest = channel.highest = fine;
    channel.lowest = std::min(channel.lowest, fine);
    channel.highest = std::max(channel.highest, fine);
    if (magnitude > channel.maxMagnitude) {
        channel.maxMagnitude = magnitude;
        channel.maxPosition = row;
    }
    const int64_t peakRow = channel.headerPosition;

    // Stretches are measured against the header's peak; if that peak is wrong
    // the report is refused at the end, so nothing measured here is used.
    const bool atHalfOrAbove = channel.headerPeak > 0 && 2 * magnitude >= channel.headerPeak;
    if (atHalfOrAbove) {
        if (!channel.inStretch) {
            channel.inStretch = true;
            channel.stretchStart = row;
            channel.fullScaleStreak = 0;
            channel.stretchClipped = false;
        }
        channel.fullScaleStreak = magnitude >= kFullScale ? channel.fullScaleStreak + 1 : 0;
        if (channel.fullScaleStreak > 1) channel.stretchClipped = true;
    } else {
        channel.inStretch = false;
        if (channel.peakReached) channel.peakStretchOver = true;
    }

    if (row == peakRow) {
        channel.peakReached = true;
        channel.peakValue = fine;
        channel.peakStretchStart = channel.stretchStart;
    }
    // Clipping after the peak still belongs to the peak's stretch until it ends.
    if (channel.peakReached && !channel.peakStretchOver) channel.clipped = channel.stretchClipped;

    if (peakRow >= 0 && row >= channel.nearStart && row <= peakRow + kTailReach) {
        channel.near.push_back(fine);
    } else if (row < channel.nearStart) {
        if (channel.farCount == 0) channel.farOrigin = channel.farMin = channel.farMax = fine;
        ++channel.farCount;
        const long double shifted = fine - channel.farOrigin;
        channel.farSum += shifted;
        channel.farSquares += shifted * shifted;
        channel.farMin = std::min(channel.farMin, fine);
        channel.farMax = std::max(channel.farMax, fine);
    } else {
        if (!channel.laterSeen) channel.laterMin = channel.laterMax = fine;
        channel.laterSeen = true;
        channel.laterMin = std::min(channel.laterMin, fine);
        channel.laterMax = std::max(channel.laterMax, fine);
    }

    if (peakRow >= 0 && row >= channel.windowStart && row <= peakRow + window) channel.window.push_back(value);

    if (channel.bucketMin > value) channel.bucketMin = value;
    if (channel.bucketMax < value) channel.bucketMax = value;
}

}  // namespace

void scanRow(ReportScan& scan, const int16_t* values, const Sample* fine) {
    const bool bucketStarts = scan.inBucket == 0;
    for (size_t k = 0; k < scan.channels.size(); ++k) {
        ChannelScan& channel = scan.channels[k];
        if (bucketStarts) channel.bucketMin = channel.bucketMax = values[k];
        scanValue(channel, scan.rows, values[k], fine != nullptr ? fine[k] : values[k], scan.window);
    }
    ++scan.rows;
    if (!scan.keepOverview || ++scan.inBucket < scan.bucketSize) return;
    scan.inBucket = 0;
    for (ChannelScan& channel : scan.channels) closeBucket(channel);
    if (!scan.channels.empty() && scan.channels[0].overviewMin.size() >= kOverviewBuckets) {
        for (ChannelScan& channel : scan.channels) mergeBuckets(channel);
        scan.bucketSize *= 2;
    }
}


namespace {

// What the pulse is measured against: the resting level, and what stands
// out of the noise there.
struct Rest {
    double mean = 0;         // the lead-in's mean: the resting level
    double median = 0;       // the lead-in's median, which a few outliers do not move
    double threshold = 0.5;  // a sample further than this from the median is part of the pulse
};

// A kept sample, the fitted hum taken out.
double valueAt(const ChannelScan& channel, int64_t index) { return channel.clean[static_cast<size_t>(index)]; }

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
// mean is the resting level everything is measured from. The samples before
// those kept are in it by their sums alone, from which a hum cannot be taken
// out sample by sample: with a hum, the lead-in is the samples kept before
// the pulse, up to kLeadReach, with the hum taken out of each.
void measureNoise(const ChannelScan& channel, int64_t leadInEnd, int64_t after, Rest& rest, InputFigures& result) {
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
    if (count == 0) return;
    const long double mean = sum / count;
    const long double variance = squares / count - mean * mean;
    rest.mean = static_cast<double>(mean + channel.farOrigin);
    result.noiseRms = variance > 0 ? static_cast<double>(std::sqrt(variance)) : 0.0;
}

// Where the pulse lies, as indices into `near`.
struct Pulse {
    int64_t start = 0;
    int64_t end = 0;
};

// The resting level and the noise around it, the polarity, the onset and
// the peak-to-noise ratio of a column that is not silent. The resting level
// is first taken from the samples well before the peak, then from the
// lead-in once the pulse's start is known.
Pulse findPulse(const ChannelScan& channel, Rest& rest, InputFigures& result) {
    const int64_t peak = result.position - channel.nearStart;
    if (peak >= 16) {
        rest.mean = medianOf(std::vector<double>(channel.clean.begin(), channel.clean.begin() + static_cast<std::ptrdiff_t>(peak - 15)));
    } else if (channel.farCount > 0) {
        rest.mean = static_cast<double>(channel.farOrigin + channel.farSum / static_cast<long double>(channel.farCount));
    }
    const auto onsetFrom = [&](double height) {
        // A rise that starts before the samples kept falls back on the start
        // of the peak's stretch.
        const double rise = halfHeightCrossing(channel, rest.mean, result.polarity, height, -1);
        return rise < 0 ? static_cast<double>(channel.peakStretchStart) : rise;
    };
    result.polarity = channel.cleanPeak >= rest.mean ? 1 : -1;
    result.onset = onsetFrom(std::fabs(channel.cleanPeak - rest.mean));
    Pulse pulse;
    pulse.start = pulseStart(channel, result.onset, rest);
    pulse.end = pulseEnd(channel, rest);
    measureNoise(channel, std::max<int64_t>(0, pulse.start - kMargin), pulse.end + kMargin + 1, rest, result);
    result.polarity = channel.cleanPeak >= rest.mean ? 1 : -1;
    const double height = std::fabs(channel.cleanPeak - rest.mean);
    result.onset = onsetFrom(height);
    if (result.noiseRms > 0 && height > 0) {
        result.hasRatio = true;
        result.peakToNoiseDb = 20.0 * std::log10(height / result.noiseRms);
    }
    return pulse;
}

// The noise each sample carries, for the intervals: the measured noise, and
// no less than the rounding of the values to whole steps of their
// resolution where the noise lies under one step, as on a path without
// noise.
double noiseForIntervals(double noiseRms, double step) {
    const double rounding = step / std::sqrt(12.0);
    return std::max(noiseRms, rounding);
}

// The 95 % half-width from a standard deviation of a figure, with a floor
// for what the method itself may be off by without any noise at all.
double halfWidth95(double deviation, double floor) {
    const double noise = 1.96 * deviation;
    return std::sqrt(noise * noise + floor * floor);
}

// Whether a 95 % interval worked out as `half` can be shown: it is a number
// (a flat top gives none), the peak did not clip (what restoring it does
// to the noise is not in the interval), and the input's peak-to-noise ratio
// lies where the intervals were checked against the truth (see
// docs/figures.md, "How far to trust a figure"): from `fromDb` up, or anywhere where no noise
// was measured and the values' rounding stands in for it.
bool intervalHolds(double half, const InputFigures& result, double fromDb) {
    if (!std::isfinite(half) || result.verdict == "clipped") return false;
    return !result.hasRatio || result.peakToNoiseDb >= fromDb;
}

// What the intervals allow for beyond the noise: the reconstruction's own
// error on the sub-sample peak, and the rounding of the phase at 1 kHz.
// Both lie well under the noise down to 60 dB under the peak; from 80 dB
// down they set the intervals, with room to spare.
constexpr double kSubsampleFloor = 0.0002;
constexpr double kDelayFloor = 0.005;

// The sub-sample peak and its interval. A peak at full scale may have
// clipped: its extreme is then that of the pulse restored from the samples
// that did not clip, where that can be done.
void measurePeak(const ChannelScan& channel, const std::vector<double>& values, const Rest& rest, uint32_t rate,
                 InputFigures& result) {
    std::vector<double> restored;
    int64_t extreme = result.position;
    if (channel.headerPeak >= kFullScale) {
        // The values clipped as they came, hum and all: they are restored
        // as they came, exactly (so that those at full scale compare equal
        // to it), and the hum is taken out after.
        restored.resize(values.size());
        for (size_t k = 0; k < restored.size(); ++k) restored[k] = channel.near[k] - rest.mean;
        if (restoreClipped(restored, channel.nearStart, extreme, result.polarity, kFullScale - rest.mean,
                           -kFullScale - 1 - rest.mean)) {
            for (size_t k = 0; k < restored.size(); ++k) restored[k] -= channel.near[k] - channel.clean[k];
        } else {
            restored.clear();
        }
    }
    double deviation = 0.0;
    result.subsample =
        bandLimitedPeak(restored.empty() ? values : restored, channel.nearStart, extreme, result.polarity, &deviation);
    result.subsampleMs = millisecondsOf(result.subsample, rate);
    result.subsample95 = halfWidth95(deviation * noiseForIntervals(result.noiseRms, channel.step), kSubsampleFloor);
    result.subsample95Ms = millisecondsOf(result.subsample95, rate);
    result.hasSubsample95 = intervalHolds(result.subsample95, result, kSubsample95FromDb);
}

// Samples over which the sums for the response fade out each side.
constexpr int64_t kTaper = 8;

// A slow tail after the pulse: a DC blocker's decay or a subsonic filter's
// swing lies under the noise sample by sample long before it stops moving
// the low frequencies, but not under it on average.
struct Tail {
    int64_t end = 0;     // its last kept sample, an index into `near`
    double level = 0.0;  // the size of the mean of the quiet blocks after it: what is left out
};

// The tail goes on while the mean of a block of kTailBlock samples stands
// out of the resting level by four standard deviations of such a mean,
// until kTailGap blocks in a row do not; a later arrival is such a block
// too. Without noise, where any change at all stands out, everything up to
// the last sample kept that is not at rest belongs to the response: a slow
// swing that stays within one step for a while, or a second arrival.
Tail slowTail(const ChannelScan& channel, int64_t end, const Rest& rest) {
    constexpr int64_t kTailBlock = 64;
    constexpr int kTailGap = 4;
    Tail tail;
    tail.end = end;
    if (rest.threshold <= 0.5 * channel.step) {
        for (auto k = static_cast<int64_t>(channel.near.size()) - 1; k > end; --k) {
            if (std::fabs(valueAt(channel, k) - rest.median) > rest.threshold) {
                tail.end = k;
                break;
            }
        }
        return tail;
    }
    const double least = rest.threshold / std::sqrt(static_cast<double>(kTailBlock));
    const auto size = static_cast<int64_t>(channel.near.size());
    double quietSum = 0.0;
    int64_t quietCount = 0;
    int quiet = 0;
    for (int64_t k = end + 1; k < size && quiet < kTailGap; k += kTailBlock) {
        const int64_t blockEnd = std::min(size, k + kTailBlock);
        double sum = 0.0;
        for (int64_t j = k; j < blockEnd; ++j) sum += valueAt(channel, j) - rest.mean;
        if (blockEnd - k == kTailBlock && std::fabs(sum) / kTailBlock > least) {
            tail.end = blockEnd - 1;
            quiet = 0;
            quietSum = 0.0;
            quietCount = 0;
        } else {
            ++quiet;
            quietSum += sum;
            quietCount += blockEnd - k;
        }
    }
    // The mean of noise alone is not zero either: its expected size,
    // sqrt(2 / π) of its standard deviation, is not counted as tail.
    if (quietCount > 0) {
        const double count = static_cast<double>(quietCount);
        const double noiseMean = std::sqrt(2.0 / kPi) * rest.threshold / 4.0 / std::sqrt(count);
        tail.level = std::max(0.0, std::fabs(quietSum) / count - noiseMean);
    }
    return tail;
}

// A sample's weight in the sums for the response, on a stretch from `start`
// to `end` (indices into `near`): whole within it, fading out over kTaper
// samples each side.
double weightIn(int64_t k, int64_t start, int64_t end, int64_t taper = kTaper) {
    const int64_t outside = k < start ? start - k : k > end ? k - end : 0;
    if (outside > taper) return 0.0;
    const double fade = std::cos(0.5 * kPi * static_cast<double>(outside) / static_cast<double>(taper + 1));
    return fade * fade;
}

// The sum at ω of the values weighted for a stretch from `start` to `end`,
// times counted from `origin` (an index into `near`). The stretches are a
// pulse and its tail, short enough for the phasor to stay on the unit circle.
std::complex<double> weightedSum(const std::vector<double>& values, int64_t start, int64_t end, double omega,
                                 int64_t origin, int64_t taper) {
    const int64_t from = std::max<int64_t>(0, start - kTaper);
    const int64_t to = std::min<int64_t>(static_cast<int64_t>(values.size()) - 1, end + kTaper);
    std::complex<double> sum;
    std::complex<double> phasor = std::polar(1.0, -omega * static_cast<double>(from - origin));
    const std::complex<double> step = std::polar(1.0, -omega);
    for (int64_t k = from; k <= to; ++k, phasor *= step)
        sum += values[static_cast<size_t>(k)] * weightIn(k, start, end, taper) * phasor;
    return sum;
}

// How far the delay at ω moves, in samples, from the sums over the stretch
// from `start` to `end` (faded over kTaper samples) to those over a part of
// it, from `first` to `last` (faded over `taper`). The move also holds the
// noise of the samples whose weights change, `noise` times the root of the
// sum of the squared changes across the sum's direction, which is taken out
// of its square: what is left is the root of the rest.
double moveBeyondNoise(const std::vector<double>& values, int64_t start, int64_t end, int64_t first, int64_t last,
                       int64_t taper, double omega, double delay, int64_t origin, double noise) {
    const std::complex<double> whole = weightedSum(values, start, end, omega, start, kTaper);
    const std::complex<double> part = weightedSum(values, first, last, omega, start, taper);
    if (std::abs(whole) == 0.0 || std::abs(part) == 0.0) return 0.0;
    const double move = std::arg(part / whole) / omega;
    double changes = 0.0;
    const int64_t from = std::max<int64_t>(0, start - kTaper);
    const int64_t to = std::min<int64_t>(static_cast<int64_t>(values.size()) - 1, end + kTaper);
    for (int64_t k = from; k <= to; ++k) {
        const double change = (weightIn(k, start, end) - weightIn(k, first, last, taper)) *
                              std::sin(omega * (static_cast<double>(origin + k) - delay));
        changes += change * change;
    }
    const double moveNoise = noise * std::sqrt(changes) / std::abs(whole) / omega;
    return std::sqrt(std::max(0.0, move * move - moveNoise * moveNoise));
}

// What the fade leaves out of the delay at ω: the response goes on under
// the noise past the stretch the sums take, and how much of it the fade
// keeps shows in how far the delay moves when the fade is half as long.
// Where the fade falls is set by the noise, so this changes from one
// measurement to the next, as noise does.
double fadeMoves(const std::vector<double>& values, int64_t start, int64_t end, double omega, double delay,
                 int64_t origin, double noise) {
    return moveBeyondNoise(values, start, end, start, end, kTaper / 2, omega, delay, origin, noise);
}

// What the samples that end the stretch each side bring to the delay at ω:
// each stands out partly by its own noise, which the sums then carry at
// full weight, so the stretch is chosen by the noise it holds. For each
// edge, the move when the stretch ends instead at the next sample inward
// that stands out; the root of the sum of their squares. An end that a slow
// tail set (`tailEnds`) was chosen by blocks, whose means hold little of any
// one sample's noise, and is left as it is.
double edgeMoves(const std::vector<double>& values, int64_t start, int64_t end, bool tailEnds, int64_t peak,
                 double omega, double delay, int64_t origin, double noise, double threshold) {
    const auto standsOut = [&](int64_t k) { return std::fabs(values[static_cast<size_t>(k)]) > threshold; };
    int64_t later = start + 1;
    while (later < peak && !standsOut(later)) ++later;
    const double startMoves = moveBeyondNoise(values, start, end, later, end, kTaper, omega, delay, origin, noise);
    if (tailEnds) return startMoves;
    int64_t earlier = end - 1;
    while (earlier > peak && !standsOut(earlier)) --earlier;
    const double endMoves = moveBeyondNoise(values, start, end, start, earlier, kTaper, omega, delay, origin, noise);
    return std::hypot(startMoves, endMoves);
}

// The response across the band, the delay at 1 kHz and its interval. The
// sums take the stretch where the pulse stands out of the noise, and fade
// out over kTaper samples each side of it: a band-limited response rings on
// under the noise with alternating signs, which a cut would leave out whole
// and a fade sums to nearly what it is, while each faded sample adds only
// part of its noise.
void measureAcrossBand(const ChannelScan& channel, const std::vector<double>& values, const Pulse& pulse,
                       const Rest& rest, uint32_t rate, InputFigures& result) {
    std::vector<double> faded;
    double weights = 0.0;  // the sum of the squared weights, which scales the noise in each sum
    const Tail tail = slowTail(channel, pulse.end, rest);
    const int64_t end = tail.end;
    const int64_t first = std::max<int64_t>(0, pulse.start - kTaper);
    const int64_t last = std::min<int64_t>(static_cast<int64_t>(values.size()) - 1, end + kTaper);
    for (int64_t k = first; k <= last; ++k) {
        const double weight = weightIn(k, pulse.start, end);
        faded.push_back(values[static_cast<size_t>(k)] * weight);
        weights += weight * weight;
    }
    const double sumNoise = noiseForIntervals(result.noiseRms, channel.step) * std::sqrt(weights);
    result.response =
        measureResponse(faded, channel.nearStart + first, result.position, result.polarity, sumNoise, rate);
    // The grid steps from 1 kHz itself, which it holds whenever it reaches it.
    const std::vector<double>& hz = result.response.hz;
    const auto at1k = std::find(hz.begin(), hz.end(), 1000.0);
    if (at1k == hz.end()) return;
    const auto k = static_cast<size_t>(at1k - hz.begin());
    const double delay = result.response.phaseDelay[k];
    if (std::isnan(delay)) return;
    result.hasDelay1k = true;
    result.delay1k = delay;
    result.delay1kMs = millisecondsOf(delay, rate);
    // The noise in the sum turns its phase by its part across the sum's
    // direction, over the sum's length, in radians. Sample n adds its noise
    // there by its weight times sin(ω(n - delay)): samples a quarter period
    // from the delay count whole, those at it not at all, so on a short sum
    // this is far from half the noise in the sum. What is left of a slow
    // tail after the sums end turns the phase too, by up to the tail's sum
    // from there on: its level over |1 - e^(-jω)| where it changes slowly.
    const double omega = 2.0 * kPi * 1000.0 / rate;
    const double magnitude = result.response.magnitude[k];
    const double noise = noiseForIntervals(result.noiseRms, channel.step);
    double acrossWeights = 0.0;
    for (int64_t n = first; n <= last; ++n) {
        const double at = static_cast<double>(channel.nearStart + n);
        const double share = weightIn(n, pulse.start, end) * std::sin(omega * (at - delay));
        acrossWeights += share * share;
    }
    const double across = noise * std::sqrt(acrossWeights) / magnitude;
    const double leftOut = tail.level / (2.0 * std::sin(omega / 2.0)) / magnitude / omega;
    const double fadedOut = fadeMoves(values, pulse.start, end, omega, delay, channel.nearStart, noise);
    // Without noise the stretch reaches every sample not at rest, and no
    // noise chose it.
    const int64_t peak = result.position - channel.nearStart;
    const bool noisy = rest.threshold > 0.5 * channel.step;
    const double chosen = noisy ? edgeMoves(values, pulse.start, end, end != pulse.end, peak, omega, delay,
                                            channel.nearStart, noise, rest.threshold)
                                : 0.0;
    // What is left out of a slow tail is the same from one measurement to
    // the next, so it widens the interval by all of itself, not as noise would.
    result.delay1k95 = halfWidth95(std::hypot(across / omega, fadedOut, chosen), kDelayFloor) + leftOut;
    result.delay1k95Ms = millisecondsOf(result.delay1k95, rate);
    result.hasDelay1k95 = intervalHolds(result.delay1k95, result, kDelay1k95FromDb);
}

// As far as a fitted hum can reach either side of zero: its amplitudes
// summed; 0 where none was found.
double humSwing(const HumFit& fit) {
    double swing = 0;
    for (int k = 0; k < fit.harmonics && fit.found; ++k) swing += fit.amplitude[k];
    return swing;
}

// The largest distance from the resting level of any sample more than
// kAmbiguousApart samples from the peak's stretch: the samples around the
// peak within half its height of the resting level, less some noise, so that
// noise riding on a wide pulse does not cut it short.
double secondArrival(const ChannelScan& channel, const Rest& rest, double height, double noiseRms) {
    const double from = height / 2.0 - 4.0 * noiseRms;
    const int64_t peak = channel.headerPosition - channel.nearStart;
    const auto size = static_cast<int64_t>(channel.near.size());
    int64_t first = peak;
    while (first > 0 && std::fabs(valueAt(channel, first - 1) - rest.mean) >= from) --first;
    int64_t last = peak;
    while (last + 1 < size && std::fabs(valueAt(channel, last + 1) - rest.mean) >= from) ++last;
    double second = 0;
    for (int64_t k = 0; k < size; ++k)
        if (k < first - kAmbiguousApart || k > last + kAmbiguousApart)
            second = std::max(second, std::fabs(valueAt(channel, k) - rest.mean));
    // The extremes of the samples not kept still hold the hum: they count for
    // their distance from the rest less the hum's widest swing, so that hum
    // alone never makes a second arrival.
    const double swing = humSwing(channel.humFit);
    if (channel.farCount > 0)
        second = std::max({second, channel.farMax - rest.mean - swing, rest.mean - channel.farMin - swing});
    if (channel.laterSeen)
        second = std::max({second, channel.laterMax - rest.mean - swing, rest.mean - channel.laterMin - swing});
    return second;
}

bool isAmbiguous(const ChannelScan& channel, const Rest& rest, const InputFigures& result) {
    const double height = std::fabs(channel.cleanPeak - rest.mean);
    const double second = secondArrival(channel, rest, height, result.noiseRms);
    const double strongShare = std::pow(10.0, -kAmbiguousWithinDb / 20.0);
    const double overNoise = std::pow(10.0, kAmbiguousOverNoiseDb / 20.0);
    return second >= strongShare * height && second >= overNoise * result.noiseRms;
}

const char* verdictOf(const InputFigures& figures, bool clipped, bool ambiguous) {
    if (figures.silent) return "silent";
    if (clipped) return "clipped";
    if (ambiguous) return "ambiguous";
    if (figures.hasRatio && figures.peakToNoiseDb < kWeakBelowDb) return "weak";
    if (figures.polarity < 0) return "inverted";
    return "ok";
}

// ---- mains hum ----

// The kept samples and the peak's value with the hum of `fit` taken out; as
// they are where it found none.
void takeOutHum(ChannelScan& channel, const HumFit& fit) {
    channel.humFit = fit;
    channel.clean.resize(channel.near.size());
    for (size_t k = 0; k < channel.near.size(); ++k)
        channel.clean[k] = channel.near[k] - (fit.found ? humAt(fit, channel.nearStart + static_cast<int64_t>(k)) : 0.0);
    channel.cleanPeak = channel.peakValue - (fit.found ? humAt(fit, channel.headerPosition) : 0.0);
}

// Leaves the response out of the hum's estimate: the stretch the sums
// across the band take, from kTaper before the pulse to kTaper past its slow
// tail. The estimate drops every slot it touches.
void leaveOutResponse(ChannelScan& channel, const Pulse& pulse, const Rest& rest) {
    const Tail tail = slowTail(channel, pulse.end, rest);
    // Every sample has been fed, so no span is held for later and none is refused.
    humExclude(channel.hum, channel.nearStart + pulse.start - kTaper, channel.nearStart + tail.end + kTaper + 1);
}

// The pulse and the resting level, found with the mains hum taken out. The
// response is left out of the hum's estimate: first the stretch it takes in
// the samples as they are, where a loud hum hides its quiet ends, then,
// once that hum is out, the stretch it takes without it, which those ends
// now join, and the hum is fitted again. A hum that no longer stands out
// with the whole response left out was the response's, and stays in.
Pulse findPulseWithoutHum(ChannelScan& channel, Rest& rest, InputFigures& result) {
    const InputFigures before = result;
    const Rest atStart = rest;
    takeOutHum(channel, HumFit{});
    Pulse pulse = findPulse(channel, rest, result);
    for (int round = 0; round < 2; ++round) {
        leaveOutResponse(channel, pulse, rest);
        const HumFit fit = humFinish(channel.hum);
        if (!fit.found && !channel.humFit.found) break;
        takeOutHum(channel, fit);
        result = before;
        rest = atStart;
        pulse = findPulse(channel, rest, result);
    }
    result.hasHum = channel.humFit.found;
    if (result.hasHum) {
        result.humHz = channel.humFit.hz;
        result.humDbfs = channel.humFit.dbfs;
    }
    return pulse;
}

// The plotted window with the fitted hum taken out, to the nearest step.
template <typename Value>
void takeHumOutOfWindow(std::vector<Value>& window, int64_t start, const HumFit& fit) {
    if (!fit.found) return;
    const auto lowest = static_cast<double>(std::numeric_limits<Value>::lowest());
    const auto highest = static_cast<double>(std::numeric_limits<Value>::max());
    for (size_t k = 0; k < window.size(); ++k) {
        const double value = window[k] - humAt(fit, start + static_cast<int64_t>(k));
        window[k] = static_cast<Value>(std::clamp(std::round(value), lowest, highest));
    }
}

// Everything that follows from the peak of a column that is not silent.
// The figures that need a signal are worked out only where there is one.
void analyseColumn(ChannelScan& channel, uint32_t rate, InputFigures& result) {
    Rest rest;
    rest.threshold = 0.5 * channel.step;
    const Pulse pulse = findPulseWithoutHum(channel, rest, result);
    result.rest = rest.mean;
    result.verdict = verdictOf(result, channel.clipped, isAmbiguous(channel, rest, result));
    result.signal = result.verdict != "weak";
    // Noise alone has no sign: what the peak of its largest value says is
    // chance.
    if (!result.signal) {
        result.polarity = 0;
        return;
    }
    result.latencyMs = millisecondsOf(static_cast<double>(result.position), rate);
    std::vector<double> values(channel.clean.size());
    for (size_t k = 0; k < values.size(); ++k) values[k] = channel.clean[k] - rest.mean;
    measurePeak(channel, values, rest, rate, result);
    measureAcrossBand(channel, values, pulse, rest, rate, result);
}

}  // namespace

bool finishScan(ReportScan& scan, uint32_t rate, ReportFigures& figures, std::string& error) {
    if (scan.inBucket > 0)
        for (ChannelScan& channel : scan.channels) closeBucket(channel);
    scan.inBucket = 0;

    figures = ReportFigures{};
    figures.rows = scan.rows;
    figures.bucketSize = scan.bucketSize;
    for (size_t k = 0; k < scan.channels.size(); ++k) {
        ChannelScan& channel = scan.channels[k];
        if (channel.maxMagnitude != channel.headerPeak || channel.maxPosition != channel.headerPosition) {
            error = "input " + std::to_string(k) + ": the header gives peak " + std::to_string(channel.headerPeak) +
                    " at sample " + std::to_string(channel.headerPosition) + " but the rows hold " +
                    std::to_string(channel.maxMagnitude) + " at sample " + std::to_string(channel.maxPosition);
            return false;
        }

        InputFigures result;
        result.input = static_cast<int>(k);
        result.bits = channel.bits;
        result.fromCapture = channel.fromCapture;
        result.peak = channel.headerPeak;
        result.position = channel.headerPosition;
        // One value throughout, zero or an offset, carries nothing: its
        // "peak" is the first row. A report of zeros throughout names no
        // peak at all, whatever a capture's lower bits hold under them.
        result.silent = channel.lowest == channel.highest || channel.headerPosition < 0;
        if (result.silent)
            result.verdict = verdictOf(result, false, false);
        else
            analyseColumn(channel, rate, result);
        // AES17's full scale is a sine's RMS, √2 below its peak.
        if (result.noiseRms > 0) result.noiseDbfs = 20.0 * std::log10(result.noiseRms * std::sqrt(2.0) / kFullScaleSteps);
        result.windowStart = channel.windowStart;
        result.window = std::move(channel.window);
        takeHumOutOfWindow(result.window, result.windowStart, channel.humFit);
        result.overviewMin = std::move(channel.overviewMin);
        result.overviewMax = std::move(channel.overviewMax);
        figures.channels.push_back(std::move(result));
    }
    return true;
}

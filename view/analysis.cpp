// The per-column analysis of a sample report, done in one pass over the
// rows. The header names each peak before the rows come, which is what lets
// the onset, the noise before it and the window around it be found without
// keeping the rows; the header is checked against the rows at the end.
#include "analysis.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "bandlimited.h"

void startScan(ReportScan& scan, const std::vector<int32_t>& peaks, const std::vector<int64_t>& positions,
               int64_t window, bool keepOverview) {
    scan = ReportScan{};
    scan.window = window;
    scan.keepOverview = keepOverview;
    scan.channels.resize(peaks.size());
    const double strongShare = std::pow(10.0, -kAmbiguousWithinDb / 20.0);
    for (size_t k = 0; k < peaks.size(); ++k) {
        ChannelScan& channel = scan.channels[k];
        channel.headerPeak = peaks[k];
        channel.headerPosition = positions[k];
        channel.windowStart = positions[k] > window ? positions[k] - window : 0;
        channel.nearStart = positions[k] > kLeadReach ? positions[k] - kLeadReach : 0;
        channel.strongFrom = static_cast<int32_t>(std::ceil(strongShare * peaks[k]));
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

void scanValue(ChannelScan& channel, int64_t row, int16_t value, int64_t window) {
    const int32_t magnitude = std::abs(static_cast<int32_t>(value));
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

    // A second peak: a stretch of strong samples apart from the peak's own
    // stretch that reaches further than kAmbiguousApart from the peak.
    const bool strong = channel.headerPeak > 0 && magnitude >= channel.strongFrom;
    if (strong && !channel.inStrongStretch) {
        channel.inStrongStretch = true;
        channel.strongStretchStart = row;
    } else if (!strong && channel.inStrongStretch) {
        channel.inStrongStretch = false;
        if (row <= peakRow && channel.strongStretchStart < peakRow - kAmbiguousApart) channel.ambiguous = true;
        if (row > peakRow) channel.peakStrongStretchOver = true;
    }
    if (strong && channel.peakStrongStretchOver && row > peakRow + kAmbiguousApart) channel.ambiguous = true;

    if (row == peakRow) {
        channel.peakReached = true;
        channel.peakValue = value;
        channel.peakStretchStart = channel.stretchStart;
    }
    // Clipping after the peak still belongs to the peak's stretch until it ends.
    if (channel.peakReached && !channel.peakStretchOver) channel.clipped = channel.stretchClipped;

    if (peakRow >= 0 && row >= channel.nearStart && row <= peakRow + kTailReach) {
        channel.near.push_back(value);
    } else if (row < channel.nearStart) {
        ++channel.farCount;
        channel.farSum += value;
        channel.farSquares += static_cast<uint64_t>(magnitude) * static_cast<uint64_t>(magnitude);
    }

    if (peakRow >= 0 && row >= channel.windowStart && row <= peakRow + window) channel.window.push_back(value);

    if (channel.bucketMin > value) channel.bucketMin = value;
    if (channel.bucketMax < value) channel.bucketMax = value;
}

}  // namespace

void scanRow(ReportScan& scan, const int16_t* values) {
    const bool bucketStarts = scan.inBucket == 0;
    for (size_t k = 0; k < scan.channels.size(); ++k) {
        ChannelScan& channel = scan.channels[k];
        if (bucketStarts) channel.bucketMin = channel.bucketMax = values[k];
        scanValue(channel, scan.rows, values[k], scan.window);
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

// Where the signal, walking away from the peak by `step` samples at a time
// (-1 back to the rise, +1 on to the fall), first comes under half the
// peak's height, interpolated between that sample and the one before it on
// the walk; -1 when it stays over half through the samples kept.
double halfHeightCrossing(const ChannelScan& channel, int polarity, int64_t step) {
    const double half = channel.headerPeak / 2.0;
    const auto size = static_cast<int64_t>(channel.near.size());
    for (int64_t k = channel.headerPosition - channel.nearStart + step; k >= 0 && k < size; k += step) {
        const double below = polarity * channel.near[static_cast<size_t>(k)];
        if (below < half) {
            const double above = polarity * channel.near[static_cast<size_t>(k - step)];
            return static_cast<double>(channel.nearStart + k) - static_cast<double>(step) * (half - below) / (above - below);
        }
    }
    return -1;
}

// The middle of a few values (the upper middle of an even count).
double middleOf(std::vector<double> values) {
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

// The first sample of the response, pre-ringing included: walking back from
// the onset, the response goes on while a sample stands out of the lead-in's
// noise within kGap samples. What counts as standing out is four robust
// standard deviations (the median absolute deviation), or any change at all
// on a path without noise. Ringing below the noise adds little to it, and a
// few samples more are left out as a margin.
int64_t responseStart(const ChannelScan& channel, double onset) {
    constexpr int64_t kGap = 16;
    constexpr int64_t kMargin = 8;
    const auto before = static_cast<size_t>(std::max<int64_t>(0, static_cast<int64_t>(std::floor(onset)) + 1 -
                                                                     channel.nearStart));
    if (before == 0) return channel.nearStart;
    std::vector<double> lead(channel.near.begin(), channel.near.begin() + static_cast<std::ptrdiff_t>(before));
    const double centre = middleOf(lead);
    for (double& value : lead) value = std::fabs(value - centre);
    const double spread = 1.4826 * middleOf(lead);
    const double threshold = std::max(4.0 * spread, 0.5);

    int64_t start = static_cast<int64_t>(before);
    int64_t quiet = 0;
    for (size_t k = before; k-- > 0 && quiet < kGap;) {
        if (std::fabs(channel.near[k] - centre) > threshold) {
            start = static_cast<int64_t>(k);
            quiet = 0;
        } else {
            ++quiet;
        }
    }
    // A response that reaches back past the samples kept leaves only those
    // before them as lead-in.
    return channel.nearStart + std::max<int64_t>(0, start - kMargin);
}

const char* verdictOf(const InputFigures& figures, bool clipped, bool ambiguous) {
    if (figures.silent) return "silent";
    if (clipped) return "clipped";
    if (ambiguous) return "ambiguous";
    if (figures.hasRatio && figures.peakToNoiseDb < kWeakBelowDb) return "weak";
    if (figures.polarity < 0) return "inverted";
    return "ok";
}

// The noise floor: the RMS of the lead-in before the response, its mean
// removed.
void measureNoise(const ChannelScan& channel, int64_t start, InputFigures& result) {
    long double count = static_cast<long double>(channel.farCount);
    long double sum = static_cast<long double>(channel.farSum);
    long double squares = static_cast<long double>(channel.farSquares);
    for (int64_t k = 0; k < start - channel.nearStart; ++k) {
        const long double value = channel.near[static_cast<size_t>(k)];
        count += 1;
        sum += value;
        squares += value * value;
    }
    result.leadIn = static_cast<int64_t>(count);
    if (count == 0) return;
    const long double mean = sum / count;
    const long double variance = squares / count - mean * mean;
    result.noiseRms = variance > 0 ? static_cast<double>(std::sqrt(variance)) : 0.0;
    if (result.noiseRms > 0) {
        result.hasRatio = true;
        result.peakToNoiseDb = 20.0 * std::log10(result.peak / result.noiseRms);
    }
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
        result.peak = channel.headerPeak;
        result.position = channel.headerPosition;
        result.silent = channel.headerPeak == 0;
        if (!result.silent) {
            result.polarity = channel.peakValue > 0 ? 1 : -1;
            result.latencyMs = static_cast<double>(result.position) * 1000.0 / rate;
            // A rise that starts before the samples kept falls back on the
            // start of the peak's stretch.
            const double rise = halfHeightCrossing(channel, result.polarity, -1);
            result.onset = rise < 0 ? static_cast<double>(channel.peakStretchStart) : rise;
            const double fall = halfHeightCrossing(channel, result.polarity, 1);
            const double cutoff = cutoffForWidth(fall < 0 ? 0.0 : fall - result.onset);
            result.subsample = bandLimitedPeak(channel.near, channel.nearStart, result.position, result.polarity, cutoff);
            result.subsampleMs = result.subsample * 1000.0 / rate;
            measureNoise(channel, responseStart(channel, result.onset), result);
        }
        result.verdict = verdictOf(result, channel.clipped, channel.ambiguous);
        result.windowStart = channel.windowStart;
        result.window = std::move(channel.window);
        result.overviewMin = std::move(channel.overviewMin);
        result.overviewMax = std::move(channel.overviewMax);
        figures.channels.push_back(std::move(result));
    }
    return true;
}

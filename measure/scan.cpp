// The pass over the rows: every value of every column goes through
// scanValue, so it does no more than keep what the figures need.
#include "scan.h"

#include <algorithm>
#include <cstdlib>

#include "figures.h"

void startScan(ReportScan& scan, const std::vector<int32_t>& peaks, const std::vector<int64_t>& positions,
               uint32_t rate, int64_t window, bool keepOverview, bool estimateHum) {
    // Starts from a fresh state, so no vector or counter from an earlier scan survives, and the
    // defaults give one row per overview pair.
    scan = ReportScan{};
    scan.window = window;
    scan.keepOverview = keepOverview;
    scan.estimateHum = estimateHum;
    // Feeding needs at least one column, because feedHumSlots reads the first column's estimator
    // to decide when to stop.
    scan.feedingHum = estimateHum && !peaks.empty();
    scan.humSums.assign(peaks.size(), 0.0);
    scan.humSlot = humSlotLength(rate);
    scan.channels.resize(peaks.size());
    for (size_t k = 0; k < peaks.size(); ++k) {
        ChannelScan& channel = scan.channels[k];
        channel.headerPeak = peaks[k];
        channel.headerPosition = positions[k];
        // Both starts clamp at row 0. A peak at row 100 keeps near samples from row 0, so `near`
        // then holds only 100 samples before the peak, not kLeadReach.
        channel.windowStart = positions[k] > window ? positions[k] - window : 0;
        channel.nearStart = positions[k] > kLeadReach ? positions[k] - kLeadReach : 0;
        // Unstarted, an estimator has no rate, and finds no hum.
        if (estimateHum) humStart(channel.hum, rate);
    }
}

namespace {

// Appends the current bucket's extremes as one overview pair; scanRow seeds them from the first
// value of each bucket, so nothing carries over.
void closeBucket(ChannelScan& channel) {
    channel.overviewMin.push_back(channel.bucketMin);
    channel.overviewMax.push_back(channel.bucketMax);
}

// Halves the overview: each pair of neighbouring buckets becomes one.
void mergeBuckets(ChannelScan& channel) {
    // scanRow merges only when the count reaches kOverviewBuckets, an even number, so every pair
    // has a partner. Writing in place works because slot k is written after slots 2k and 2k+1 are
    // read.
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
    // Widened before abs, so -32768 gives 32768 instead of overflowing int16_t. The header's peak
    // is checked against this report value, not against `fine`.
    const int32_t magnitude = std::abs(static_cast<int32_t>(value));
    // Row 0 seeds both extremes, so the zero defaults never count as a value.
    if (row == 0) channel.lowest = channel.highest = fine;
    channel.lowest = std::min(channel.lowest, fine);
    channel.highest = std::max(channel.highest, fine);
    // Strict > keeps the first row at the largest magnitude, which headerHolds compares with the
    // header's position.
    if (magnitude > channel.maxMagnitude) {
        channel.maxMagnitude = magnitude;
        channel.maxPosition = row;
    }
    const int64_t peakRow = channel.headerPosition;

    // Stretches are measured against the header's peak; if that peak is wrong
    // the report is refused at the end, so nothing measured here is used.
    const bool atHalfOrAbove = channel.headerPeak > 0 && 2 * magnitude >= channel.headerPeak;
    // A stretch is a run of rows at or above half the header's peak, e.g. magnitude 500 or more
    // for a peak of 1000; entering one resets its clip count.
    if (atHalfOrAbove) {
        if (!channel.inStretch) {
            channel.inStretch = true;
            channel.stretchStart = row;
            channel.clipStreak = 0;
            channel.stretchClipped = false;
        }
        // Two clipped rows in a row mark the stretch clipped; a single one does not.
        channel.clipStreak = magnitude >= kClipLevel ? channel.clipStreak + 1 : 0;
        if (channel.clipStreak > 1) channel.stretchClipped = true;
    } else {
        channel.inStretch = false;
        // Falling below half after the peak closes the peak's stretch for good, so later stretches
        // no longer change `clipped`.
        if (channel.peakReached) channel.peakStretchOver = true;
    }

    if (row == peakRow) {
        channel.peakReached = true;
        channel.peakValue = fine;
        channel.peakStretchStart = channel.stretchStart;
    }
    // Clipping after the peak still belongs to the peak's stretch until it ends.
    if (channel.peakReached && !channel.peakStretchOver) channel.clipped = channel.stretchClipped;

    // Row nearStart + i lands in near[i]. Rows before nearStart keep only sums and extremes, and
    // rows past the tail keep only extremes.
    if (peakRow >= 0 && row >= channel.nearStart && row <= peakRow + kTailReach) {
        channel.near.push_back(fine);
    } else if (row < channel.nearStart) {
        if (channel.farCount == 0) channel.farOrigin = channel.farMin = channel.farMax = fine;
        ++channel.farCount;
        // A constant offset of 30000 with noise of 0.01 steps is summed as values near 0.01, not
        // near 30000.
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

// Each column's slot, now full, to its hum's estimate.
void feedHumSlots(ReportScan& scan) {
    for (size_t k = 0; k < scan.channels.size(); ++k) {
        humFeedSlot(scan.channels[k].hum, scan.humSums[k]);
        scan.humSums[k] = 0;
    }
    scan.humFilled = 0;
    // Every column is fed the same slots, so the first column's estimator stands for all; once it
    // is full, scanRow stops summing rows.
    scan.feedingHum = !humSlotsFull(scan.channels[0].hum);
}

}  // namespace

// scanRow works per row: each column's value, then the hum's slot sums, then the overview. Without
// fine values, the report's own stand in for the figures and the hum. `scan.rows` counts from 0,
// so it is the row index that scanValue sees.
void scanRow(ReportScan& scan, const int16_t* values, const Sample* fine) {
    const bool bucketStarts = scan.inBucket == 0;
    for (size_t k = 0; k < scan.channels.size(); ++k) {
        ChannelScan& channel = scan.channels[k];
        if (bucketStarts) channel.bucketMin = channel.bucketMax = values[k];
        scanValue(channel, scan.rows, values[k], fine != nullptr ? fine[k] : values[k], scan.window);
    }
    ++scan.rows;
    if (scan.feedingHum) {
        double* sums = scan.humSums.data();
        const size_t columns = scan.humSums.size();
        if (fine != nullptr)
            for (size_t k = 0; k < columns; ++k) sums[k] += fine[k];
        else
            for (size_t k = 0; k < columns; ++k) sums[k] += values[k];
        // A slot closes after humSlot rows; a partial last slot is never fed.
        if (++scan.humFilled == scan.humSlot) feedHumSlots(scan);
    }
    // Without the overview, inBucket stays 0, so each row re-seeds the bucket extremes and
    // closeScan closes nothing.
    if (!scan.keepOverview || ++scan.inBucket < scan.bucketSize) return;
    scan.inBucket = 0;
    for (ChannelScan& channel : scan.channels) closeBucket(channel);
    // Reaching kOverviewBuckets pairs halves them and doubles the rows per pair: 4096 pairs of 1
    // row become 2048 pairs of 2 rows.
    if (!scan.channels.empty() && scan.channels[0].overviewMin.size() >= kOverviewBuckets) {
        for (ChannelScan& channel : scan.channels) mergeBuckets(channel);
        scan.bucketSize *= 2;
    }
}


// Closes a partly filled bucket so the last rows show in the overview. This can leave the count at
// kOverviewBuckets without halving it.
void closeScan(ReportScan& scan) {
    if (scan.inBucket > 0)
        for (ChannelScan& channel : scan.channels) closeBucket(channel);
    scan.inBucket = 0;
}

bool headerHolds(const ChannelScan& channel, size_t input, std::string& error) {
    // Both the magnitude and its first row must match exactly. A header naming a later row that
    // ties the peak fails, since maxPosition keeps the first.
    if (channel.maxMagnitude == channel.headerPeak && channel.maxPosition == channel.headerPosition) return true;
    error = "input " + std::to_string(input) + ": the header gives peak " + std::to_string(channel.headerPeak) +
            " at sample " + std::to_string(channel.headerPosition) + " but the rows hold " +
            std::to_string(channel.maxMagnitude) + " at sample " + std::to_string(channel.maxPosition);
    return false;
}

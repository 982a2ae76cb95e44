// The one pass over a report's rows: each column's running state, the
// samples kept around its peak, the window the page plots and the overview
// of the whole run. The header names each peak before the rows come, which
// is what lets the onset, the noise before it and the window around it be
// found without keeping the rows; the header is checked against the rows at
// the end. A report of any length needs memory only for the samples kept,
// the overview and the hum's slots.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "hum.h"

// The overview keeps between half this many and this many min/max pairs.
constexpr size_t kOverviewBuckets = 4096;
// Samples kept before a peak to find where its response begins (the noise
// floor is measured before that), and after it for the sub-sample fit and
// the response across the band: a whole period of 20 Hz at rates up to
// 163 kHz.
constexpr int64_t kLeadReach = 4096;
constexpr int64_t kTailReach = 8192;

// A value as the figures take it, in the report's steps (1/32768 of full
// scale): the report's own, or a capture's with its lower bits below the
// point.
using Sample = double;
// The running state of one column while the rows go by.
struct ChannelScan {
    int32_t headerPeak = 0;
    int64_t headerPosition = -1;

    // The size of one step of the values the figures take: 1 for the
    // report's, 1/256 or 1/65536 of that for a capture of 24 or 32 bits.
    double step = 1.0;
    int bits = 16;
    bool fromCapture = false;

    int32_t maxMagnitude = 0;  // what the rows really hold, to check the header
    int64_t maxPosition = -1;
    Sample peakValue = 0;
    Sample lowest = 0;         // the smallest and largest values of the rows
    Sample highest = 0;

    // The current stretch of samples at or above half the header's peak.
    bool inStretch = false;
    int64_t stretchStart = 0;
    int clipStreak = 0;
    bool stretchClipped = false;

    bool peakReached = false;
    bool peakStretchOver = false;  // the stretch that holds the peak has ended
    bool clipped = false;
    int64_t peakStretchStart = -1;

    // The samples from kLeadReach before the peak to kTailReach after it;
    // the sums and extremes of those before them, and the extremes of those
    // after them, for the noise floor and for a second arrival far away.
    // The sums are of each value less the first one before the kept
    // samples (farOrigin), so that a fine noise stays exact beside a large
    // offset.
    int64_t nearStart = 0;
    std::vector<Sample> near;
    int64_t farCount = 0;
    Sample farOrigin = 0;
    long double farSum = 0;
    long double farSquares = 0;
    Sample farMin = 0;
    Sample farMax = 0;
    bool laterSeen = false;
    Sample laterMin = 0;
    Sample laterMax = 0;

    int64_t windowStart = 0;
    std::vector<int16_t> window;

    std::vector<int16_t> overviewMin;
    std::vector<int16_t> overviewMax;
    int16_t bucketMin = 0;
    int16_t bucketMax = 0;

    // Every value of the slots it keeps goes to the hum's estimate, summed a
    // slot at a time by the scan. Once the rows are over, the
    // fitted hum is taken out of the samples kept (`near`), giving `clean`,
    // and of the peak's value: every figure is measured on those.
    HumEstimator hum;
    HumFit humFit;
    std::vector<double> clean;
    double cleanPeak = 0;
};

struct ReportScan {
    int64_t window = 0;  // samples plotted each side of a peak
    bool keepOverview = true;  // false: no overview, as for one of several runs
    // false: no hum's estimate at all, neither fed nor searched, so none is
    // found; only the benchmarks turn it off, to time the analysis without it.
    bool estimateHum = true;
    // The hum's estimates are fed a slot at a time: each column's sum of the
    // slot being filled, and how many rows it holds so far. Once the slots
    // kept are full, no more is fed.
    bool feedingHum = false;
    std::vector<double> humSums;
    int64_t humFilled = 0;
    int64_t humSlot = 1;  // rows to a slot
    int64_t rows = 0;
    int64_t bucketSize = 1;  // samples per overview pair
    int64_t inBucket = 0;
    std::vector<ChannelScan> channels;
};

// Starts a scan of columns whose header states these peaks, at the rate
// the hum's estimate counts its slots in. Without the overview a column keeps
// only its window and what its figures need.
void startScan(ReportScan& scan, const std::vector<int32_t>& peaks, const std::vector<int64_t>& positions,
               uint32_t rate, int64_t window, bool keepOverview = true, bool estimateHum = true);

// Takes the next row: one value per column as the report gives it, and
// optionally the same values as the figures take them (Sample), finer where
// a capture gave more bits. The report's values alone check the header.
void scanRow(ReportScan& scan, const int16_t* values, const Sample* fine = nullptr);

// Ends the pass: the overview's last pair takes the rows left over.
void closeScan(ReportScan& scan);

// Whether a column's rows hold the peak its header states; if not, why,
// naming the input.
bool headerHolds(const ChannelScan& channel, size_t input, std::string& error);

// The analysis of one sample report: each input's peak as the report states
// it, checked against the rows, and what follows from it (latency, onset,
// sub-sample position, noise floor, verdict, mains hum), plus what the page
// plots. The rows are taken one at a time, so a report of any length needs
// memory only for the plotted window, the overview and the hum's slots.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "hum.h"
#include "response.h"

// Magnitudes at or above this are full scale.
constexpr int32_t kFullScale = 32767;
// Peak-to-noise ratios under this many dB make a channel weak.
constexpr double kWeakBelowDb = 20.0;
// The lowest peak-to-noise ratios, in dB, from which the 95 % intervals
// beside the sub-sample peak and the delay at 1 kHz were found to hold;
// under them the figures stand without one. Near the weak threshold the
// delay at 1 kHz no longer follows the noise linearly, and its interval
// covers the truth too often on some paths and too seldom on others.
constexpr double kSubsample95FromDb = 24.0;
constexpr double kDelay1k95FromDb = 40.0;
// The overview keeps between half this many and this many min/max pairs.
constexpr size_t kOverviewBuckets = 4096;
// A second arrival this close to the peak (in dB), more than
// kAmbiguousApart samples from the peak's stretch, and standing
// kAmbiguousOverNoiseDb out of the noise floor, makes the latency ambiguous.
constexpr double kAmbiguousWithinDb = 6.0;
constexpr int64_t kAmbiguousApart = 8;
constexpr double kAmbiguousOverNoiseDb = 20.0;
// Samples kept before a peak to find where its response begins (the noise
// floor is measured before that), and after it for the sub-sample fit and
// the response across the band: a whole period of 20 Hz at rates up to
// 163 kHz.
constexpr int64_t kLeadReach = 4096;
constexpr int64_t kTailReach = 8192;

// What one input column turned out to hold. A new figure goes on from here
// to the summary's channelJson and the page's kFigureColumns.
struct InputFigures {
    int input = 0;
    int32_t peak = 0;        // the largest magnitude, as the header states it
    int64_t position = -1;   // where it first occurs, as the header states it
    int polarity = 0;        // sign of the value there: 1, -1, or 0 without a signal
    bool silent = true;      // the column holds one value throughout
    // Something arrived above the noise: neither silent nor weak. Without
    // it there is no latency, sub-sample peak, delay or response.
    bool signal = false;
    double latencyMs = 0;    // position in milliseconds
    double onset = -1;       // where the rise to the peak crosses half its height above the rest
    double rest = 0;         // the resting level: the lead-in's mean
    double subsample = 0;    // where the band-limited signal reaches its extreme
    double subsampleMs = 0;  // that in milliseconds
    // Half the width of its 95 % interval, in samples, where one holds
    // (hasSubsample95): see intervalHolds in analysis.cpp.
    bool hasSubsample95 = false;
    double subsample95 = 0;
    double subsample95Ms = 0;
    bool hasDelay1k = false; // 1 kHz is on the grid and the path passes it
    double delay1k = 0;      // phase delay at 1 kHz: how late a 1 kHz tone comes back
    double delay1kMs = 0;
    bool hasDelay1k95 = false;  // as hasSubsample95
    double delay1k95 = 0;    // half the width of its 95 % interval, in samples
    double delay1k95Ms = 0;
    int64_t leadIn = 0;      // samples before the response begins
    double noiseRms = 0;     // RMS of the lead-in, its mean removed
    // The resolution the figures came from: 16 from the report, 24 or 32
    // from the capture beside it.
    int bits = 16;
    bool fromCapture = false;  // false: from the report, whatever the capture held
    // The noise floor in dB of full scale, against the RMS of a full-scale
    // sine (AES17): 20 log10(RMS √2 / full scale). Only where there is noise.
    double noiseDbfs = 0;
    bool hasRatio = false;   // whether peakToNoiseDb means anything
    double peakToNoiseDb = 0;
    std::string verdict;     // silent, clipped, ambiguous, weak, inverted or ok
    // Mains hum standing out of the noise, with or without a signal. Every
    // figure above is measured with the fitted hum taken out.
    bool hasHum = false;
    double humHz = 0;        // its fundamental
    double humDbfs = 0;      // fundamental and harmonics together; a sine of amplitude A (of full scale) reads 20 log10 A
    Response response;       // delay and gain across the audible band; empty without a signal

    // For the page: the values around the peak (the fitted hum taken out),
    // and the overview envelope (as the report holds it).
    int64_t windowStart = 0;
    std::vector<int16_t> window;
    std::vector<int16_t> overviewMin;
    std::vector<int16_t> overviewMax;
};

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
    int fullScaleStreak = 0;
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

    // Every value goes to the hum's estimate. Once the rows are over, the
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
    int64_t rows = 0;
    int64_t bucketSize = 1;  // samples per overview pair
    int64_t inBucket = 0;
    std::vector<ChannelScan> channels;
};

struct ReportFigures {
    int64_t rows = 0;
    int64_t bucketSize = 1;
    std::vector<InputFigures> channels;
    // What fell short of the full resolution, as the reader found it: each
    // capture that could not be used, and why.
    std::vector<std::string> warnings;
};

// A position or a span in samples, in milliseconds at the rate.
double millisecondsOf(double samples, uint32_t rate);

// Starts a scan of columns whose header states these peaks, at the rate
// the hum's estimate counts its slots in. Without the overview a column keeps
// only its window and what its figures need.
void startScan(ReportScan& scan, const std::vector<int32_t>& peaks, const std::vector<int64_t>& positions,
               uint32_t rate, int64_t window, bool keepOverview = true);

// Takes the next row: one value per column as the report gives it, and
// optionally the same values as the figures take them (Sample), finer where
// a capture gave more bits. The report's values alone check the header.
void scanRow(ReportScan& scan, const int16_t* values, const Sample* fine = nullptr);

// Completes the analysis. Fails, with the reason, when a column's peak in
// the header is not what its rows hold.
bool finishScan(ReportScan& scan, uint32_t rate, ReportFigures& figures, std::string& error);

// What the measurement gives for each input of one report, and the limits
// its figures are held to. Every figure a user reads starts here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "band_response.h"

// A sample of this magnitude stands at the clipping level: the largest the
// report's 16 bits hold on the positive side.
constexpr int32_t kClipLevel = 32767;
// Peak-to-noise ratios under this many dB make a channel weak.
constexpr double kWeakBelowDb = 20.0;
// The lowest peak-to-noise ratios, in dB, from which the 95 % intervals
// beside the sub-sample peak and the delay at 1 kHz were found to hold;
// under them the figures stand without one.
constexpr double kSubsample95FromDb = 24.0;
constexpr double kDelay1k95FromDb = 24.0;
// Under this ratio the delay at 1 kHz no longer follows the noise linearly:
// the noise moves the sums' edges and the pulse's slow tail as well as their
// phase. Its interval is widened by kDelay1kWideningPerDb of itself for each
// dB under it, as much as the path that needs most (a one-pole's long tail)
// was found to need; on the others it covers the truth more often than 95 %.
constexpr double kDelay1kLinearFromDb = 40.0;
constexpr double kDelay1kWideningPerDb = 0.02;
// A second arrival this close to the peak (in dB), more than
// kAmbiguousApart samples from the peak's stretch, and standing
// kAmbiguousOverNoiseDb out of the noise floor, makes the latency ambiguous.
constexpr double kAmbiguousWithinDb = 6.0;
constexpr int64_t kAmbiguousApart = 8;
constexpr double kAmbiguousOverNoiseDb = 20.0;

// The measured round trip of one input against the stated one, all in
// samples at the rate.
struct Unreported {
    uint32_t rate = 0;
    bool fromDelay1k = false;  // measured is the delay at 1 kHz; else the sub-sample peak
    double measured = 0;
    double stated = 0;
    double unreported = 0;        // measured − stated: above 0, recordings land late
    bool hasUnreported95 = false;
    double unreported95 = 0;      // the measured figure's 95 % half-width; the stated one is exact
    double unreportedMs = 0;
    double unreported95Ms = 0;
    // The offset to set in the recorder, in whole samples: −unreported,
    // rounded; 0 where on time.
    int64_t offsetSamples = 0;
    // Within the measurement's interval of the stated one, or within half a
    // sample where no interval holds: no offset to set.
    bool onTime = false;
};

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
    // (hasSubsample95): see intervalHolds in interval.h. The sub-sample peak
    // stands only with it: without, it is not shown, and the whole-sample
    // position stands for it.
    bool hasSubsample95 = false;
    double subsample95 = 0;
    double subsample95Ms = 0;
    // 1 kHz is on the grid, the path passes it, and the delay there has its
    // interval; where it has none (delay1kWithheld) it is not shown.
    bool hasDelay1k = false;
    bool delay1kWithheld = false;
    double delay1k = 0;      // phase delay at 1 kHz: how late a 1 kHz tone comes back
    double delay1kMs = 0;
    bool hasDelay1k95 = false;  // as hasSubsample95: true wherever hasDelay1k is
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
    // The measured round trip against the driver's stated one, where one
    // was given and the input has a signal.
    bool hasUnreported = false;
    Unreported unreported;

    // For the page: the values around the peak (the fitted hum taken out),
    // and the overview envelope (as the report holds it).
    int64_t windowStart = 0;
    std::vector<int16_t> window;
    std::vector<int16_t> overviewMin;
    std::vector<int16_t> overviewMax;
};

struct ReportFigures {
    int64_t rows = 0;
    int64_t bucketSize = 1;
    std::vector<InputFigures> channels;
    // What fell short of the full resolution, as the reader found it: each
    // capture that could not be used, and why.
    std::vector<std::string> warnings;
    // How many times the report's rows were read: once, or twice where a
    // capture beside it failed part way, however many did.
    int readings = 0;
};

// A position or a span in samples, in milliseconds at the rate.
inline double millisecondsOf(double samples, uint32_t rate) { return samples * 1000.0 / rate; }

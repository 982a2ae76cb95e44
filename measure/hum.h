// Mains hum in one input: found near 50 or 60 Hz, measured, and fitted so
// that it can be taken out of the samples.
//
// One pass, fixed memory. Each sample is added into a slot of about a
// millisecond (humSlotLength samples); the estimator keeps the first
// kHumSlots slots, 8.2 s at any rate, about 74 KB, and past them only counts
// the samples. A slot is a boxcar sum, whose gain at each harmonic is known
// exactly, so the slots hold all that a fit of hum up to its 5th harmonic
// needs. humFinish then searches the fundamental over 50 and 60 Hz, each
// 1.2 % either side: first the peak of the harmonics' summed periodogram
// over the slots, then, around it, the frequency at which a least-squares
// fit of the mean and every harmonic's amplitude and phase explains the
// most. The longer the run, up to the slots kept, the finer the frequency.
//
// Leaving a span out: humExclude drops every slot that holds a sample of the
// span, so up to a slot either side goes with it. It can be called at any
// time: before the span is fed (its slots are dropped as they fill), or
// after, even once every sample has been fed, since the slots are kept. So
// a one-pass analysis feeds every sample, and once it knows where the
// response lies gives that span before humFinish. Several spans may be
// given; a slot once dropped stays dropped. Only the first kHumSlots slots
// are kept, so a span past them changes nothing.
//
// Taking the hum out: humAt(fit, n) is the fitted hum at sample n (counted
// from the first sample fed), for any n, within the slots kept or past them;
// subtract it from the value. The mean is fitted with the hum but is no part
// of it: a DC offset stays in the values.
//
// Values are in the report's steps: full scale is kFullScaleSteps (numbers.h),
// 32768 steps.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

// The fundamental and the harmonics up to this one are fitted.
constexpr int kHumHarmonics = 5;
// Slots kept: with slots of a millisecond, the first 8.2 s of a run.
constexpr size_t kHumSlots = 8192;
// Spans still to come that an estimator can hold at once.
constexpr size_t kHumSpans = 4;
// Mains may run this far off 50 or 60 Hz (about 1 % as grids run, with room).
constexpr double kHumReach = 0.012;
// Two bars, both to be passed for a hum to be found. The first is how sure
// the fit is that anything is there: the energy it explains over the
// residual's variance per slot, which noise alone leaves at about 17 and
// at most 50 in 7500 draws (a search over every frequency in reach, of 11
// columns). This energy grows with the run, so on its own it would let a
// longer run find a fainter hum, without end.
constexpr double kHumStandsOut = 100.0;
// The second is the hum's level: its power in the slots over the noise's,
// in dB, a bar that is the same however long the run. The slots hold what
// lies within about 500 Hz, so against white noise of a 48 kHz input this
// is 33 dB under its noise floor. A run of a few seconds can tell a hum at
// this level from the noise; a shorter one needs the hum louder, by the
// first bar (at 0.3 s, about 21 dB under the floor of a 48 kHz input).
constexpr double kHumBarDb = -16.0;

struct HumSpan {
    int64_t begin = 0;  // first sample left out
    int64_t end = 0;    // one past the last
};

struct HumEstimator {
    double rate = 0;
    int64_t slotLength = 1;   // samples summed into a slot
    std::vector<double> slots;              // sums, reserved to kHumSlots up front
    std::vector<unsigned char> leftOut;     // per slot: 1 where a span touched it
    double sum = 0;           // the slot being filled
    int64_t filled = 0;       // samples in it
    int64_t fed = 0;          // samples fed in all
    HumSpan spans[kHumSpans];  // spans that reach the slot being filled or later ones
    size_t spanCount = 0;
};

// What humFinish found. The hum at sample n (counted from the first sample
// fed) is the sum over k = 1 .. harmonics of
//   amplitude[k - 1] * cos(2 pi k hz n / rate + phase[k - 1])
// in steps; humAt gives it. Where nothing was found the amplitudes are 0, so
// humAt gives 0 and subtracting it changes nothing; hz, dbfs, standsOut and
// toNoiseDb then describe the best candidate, which did not pass both bars.
struct HumFit {
    bool found = false;
    double hz = 0;         // the fundamental
    double dbfs = 0;       // the whole hum: a sine of amplitude A (of full scale) reads 20 log10 A
    double rate = 0;
    int harmonics = 0;     // how many of the arrays' entries were fitted
    double amplitude[kHumHarmonics] = {};  // peak, in steps
    double phase[kHumHarmonics] = {};      // radians, at sample 0
    double standsOut = 0;  // the hum's energy over the residual's variance per slot
    double toNoiseDb = -HUGE_VAL;  // its power in the slots over the residual's, in dB
};

// Samples summed into each slot at this rate: about a millisecond.
int64_t humSlotLength(double rate);

void humStart(HumEstimator& est, double rate);

// Keeps the slot just filled; humFeed calls it once a slot is full.
void humCloseSlot(HumEstimator& est);

// One sample, in steps. Inline: it runs for every value of every input.
inline void humFeed(HumEstimator& est, double value) {
    est.sum += value;
    ++est.fed;
    if (++est.filled == est.slotLength) humCloseSlot(est);
}

// A whole slot at once, its humSlotLength samples summed by the caller, for
// one that feeds several estimators in step as the viewer's scan feeds every
// input's: the same as feeding them one by one. Only between whole slots.
void humFeedSlot(HumEstimator& est, double sum);

// Whether the slots kept are all filled: from then on what is fed changes
// nothing but the count of samples fed, and a caller may stop feeding.
inline bool humSlotsFull(const HumEstimator& est) { return est.slots.size() == kHumSlots; }

// Leaves the samples from `begin` to before `end` out of the estimate. False
// when the span reaches samples not yet kept and kHumSpans such spans are
// already held; the slots it touched so far are dropped even then.
bool humExclude(HumEstimator& est, int64_t begin, int64_t end);

HumFit humFinish(const HumEstimator& est);

// The fitted hum at sample n, in steps.
double humAt(const HumFit& fit, int64_t n);

// As far as a fitted hum can reach either side of zero: its amplitudes
// summed; 0 where none was found.
double humSwing(const HumFit& fit);

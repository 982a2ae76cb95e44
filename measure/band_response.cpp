// The response across the band by direct sums: at each of about 120
// frequencies, one pass over the response with a rotating phasor. The group
// delay is exact in closed form, Re(Σ n x[n] e^(-jωn) / Σ x[n] e^(-jωn)), so
// it needs no difference of phases between neighbouring frequencies.
#include "band_response.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>

#include "numbers.h"

namespace {

// A step of the grid whose phase lands this far from what the group delays
// predict crosses a null, where the response changes sign: half a cycle,
// against a few hundredths of one for a smooth response between steps.
constexpr double kSignChangeRadians = 0.5 * kPi;
// A step that lands further than this from the prediction, yet not clearly
// half a cycle off, is looked at again in this many smaller steps, over
// which the prediction's own error shrinks with the square of the step.
constexpr double kUnclearRadians = 0.25 * kPi;
constexpr int kFinerSteps = 8;

// The phase (relative to the latency, the polarity taken out), the length
// and the group delay (from the latency) of the sum at one frequency.
struct Sums {
    double phase = 0;
    double magnitude = 0;
    double group = 0;
};

Sums sumsAt(const std::vector<double>& values, int64_t first, int64_t latency, double sign, double hz, uint32_t rate) {
    const double omega = 2.0 * kPi * hz / rate;
    // Times counted from the latency keep the phasor's angles small.
    const double start = static_cast<double>(first - latency);
    std::complex<double> phasor = std::polar(1.0, -omega * start);
    const std::complex<double> step = std::polar(1.0, -omega);
    std::complex<double> sum;
    std::complex<double> timed;
    double t = start;
    for (size_t n = 0; n < values.size(); ++n, t += 1.0) {
        const std::complex<double> term = values[n] * phasor;
        sum += term;
        timed += t * term;
        phasor *= step;
        // Keep the phasor on the unit circle over long sums.
        if ((n & 1023) == 1023) phasor = std::polar(1.0, -omega * (t + 1.0));
    }
    Sums sums;
    sums.phase = std::arg(sign * sum);
    sums.magnitude = std::abs(sum);
    sums.group = sums.magnitude > 0 ? (timed / sum).real() : 0.0;
    return sums;
}

// The phase at `to` unwrapped from that at `from`, the turn nearest to what
// the group delays between them predict.
double unwrapStep(double fromPhase, const Sums& fromSums, const Sums& to, double fromHz, double toHz, uint32_t rate,
                  double* miss) {
    const double omegaStep = 2.0 * kPi * (toHz - fromHz) / rate;
    const double predicted = fromPhase - omegaStep * 0.5 * (fromSums.group + to.group);
    const double unwrapped = to.phase + 2.0 * kPi * std::round((predicted - to.phase) / (2.0 * kPi));
    *miss = std::fabs(unwrapped - predicted);
    return unwrapped;
}

// Whether the response changes sign between two neighbouring frequencies
// of the grid: the step lands half a cycle from its prediction. Where that
// is unclear the step is walked again in finer steps, and an odd number of
// them that land half a cycle off says it does; `unwrapped` then takes the
// phase the finer steps reach.
bool changesSign(const std::vector<double>& values, int64_t first, int64_t latency, double sign, uint32_t rate,
                 double fromHz, double fromPhase, const Sums& from, double toHz, double miss, double& unwrapped) {
    if (miss <= kUnclearRadians) return false;
    if (miss >= kPi - kUnclearRadians) return true;
    int changes = 0;
    double phase = fromPhase;
    Sums at = from;
    double hz = fromHz;
    for (int k = 1; k <= kFinerSteps; ++k) {
        const double next = fromHz + (toHz - fromHz) * k / kFinerSteps;
        const Sums sums = sumsAt(values, first, latency, sign, next, rate);
        double finer = 0;
        phase = unwrapStep(phase, at, sums, hz, next, rate, &finer);
        if (finer > kSignChangeRadians) ++changes;
        at = sums;
        hz = next;
    }
    unwrapped = phase;
    return changes % 2 == 1;
}

// The sums across the grid, and what each step of it makes of the phase.
struct Band {
    std::vector<double> hz;
    std::vector<Sums> sums;
    std::vector<bool> passes;
    std::vector<double> unwrapped;
    std::vector<size_t> segmentOf;  // each passed frequency's segment, by its first frequency
};

// The path passes a frequency whose sum is within kPassWithinDb of the
// highest and stands kPassOverNoise times over the noise in it.
std::vector<bool> passedFrequencies(const std::vector<Sums>& sums, double noise) {
    double top = 0.0;
    for (const Sums& at : sums) top = std::max(top, at.magnitude);
    const double least = std::max(top * std::pow(10.0, -kPassWithinDb / 20.0), kPassOverNoise * noise);
    std::vector<bool> passes(sums.size());
    for (size_t f = 0; f < sums.size(); ++f) passes[f] = sums[f].magnitude > 0 && sums[f].magnitude >= least;
    return passes;
}

// The band falls into segments: runs of frequencies the path passes, ended
// by one it does not pass, or by a step whose phase lands half a cycle from
// what the group delays predict: a null between two frequencies of the
// grid, where the response changes sign. Within a segment the phase is
// unwrapped step by step, each frequency taking the turn nearest to what
// the group delays between it and the last one predict.
void unwrapSegments(const std::vector<double>& values, int64_t first, int64_t latency, double sign, uint32_t rate,
                    Band& band) {
    const size_t count = band.hz.size();
    band.unwrapped.assign(count, 0.0);
    band.segmentOf.assign(count, count);
    size_t segment = count;
    size_t from = count;
    for (size_t f = 0; f < count; ++f) {
        if (!band.passes[f]) {
            from = count;
            continue;
        }
        if (from == count) {
            band.unwrapped[f] = band.sums[f].phase;
            segment = f;
        } else {
            double miss = 0;
            band.unwrapped[f] = unwrapStep(band.unwrapped[from], band.sums[from], band.sums[f], band.hz[from],
                                           band.hz[f], rate, &miss);
            if (changesSign(values, first, latency, sign, rate, band.hz[from], band.unwrapped[from], band.sums[from],
                            band.hz[f], miss, band.unwrapped[f]))
                segment = f;
        }
        band.segmentOf[f] = segment;
        from = f;
    }
}

// How far noise moves a group delay, for a sum of length 1: the noise in
// the sums weighted by each sample's time from the latency.
double groupNoiseOf(size_t length, int64_t first, int64_t latency, double noise) {
    double squaredTimes = 0.0;
    for (size_t n = 0; n < length; ++n) {
        const double t = static_cast<double>(first - latency) + static_cast<double>(n);
        squaredTimes += t * t;
    }
    return noise * std::sqrt(squaredTimes / static_cast<double>(std::max<size_t>(length, 1)));
}

// Each segment is anchored at 1 kHz where it holds it, or else where its
// gain is highest: there its phase delay takes the whole cycle nearest to
// the group delay, which two arrivals of like size set between them, not on
// the first. Where noise leaves the group delay less sure than an eighth of
// a cycle, the whole-sample latency anchors it instead, as a single
// arrival's peak does well.
void anchorSegments(double groupNoise, uint32_t rate, Band& band) {
    const size_t count = band.hz.size();
    for (size_t start = 0; start < count; ++start) {
        if (band.segmentOf[start] != start) continue;
        size_t anchor = start;
        for (size_t f = start; f < count && band.segmentOf[f] == start; ++f) {
            if (band.hz[f] == 1000.0) {
                anchor = f;
                break;
            }
            if (band.sums[f].magnitude > band.sums[anchor].magnitude) anchor = f;
        }
        const double omega = 2.0 * kPi * band.hz[anchor] / rate;
        const double sure = groupNoise / band.sums[anchor].magnitude;
        const double period = static_cast<double>(rate) / band.hz[anchor];
        const double target = sure < period / 8.0 ? -omega * band.sums[anchor].group : 0.0;
        const double turns = std::round((target - band.unwrapped[anchor]) / (2.0 * kPi));
        for (size_t f = start; f < count && band.segmentOf[f] == start; ++f) band.unwrapped[f] += 2.0 * kPi * turns;
    }
}

}  // namespace

std::vector<double> responseGrid(uint32_t rate) {
    std::vector<double> grid;
    const double highest = kHighestShare * rate;
    for (auto k = static_cast<int>(std::ceil(12.0 * std::log2(kLowestHz / 1000.0))); ; ++k) {
        const double hz = 1000.0 * std::pow(2.0, k / 12.0);
        if (hz > highest) break;
        grid.push_back(hz);
    }
    return grid;
}

Response measureResponse(const std::vector<double>& values, int64_t first, int64_t latency, int polarity, double noise,
                         uint32_t rate) {
    const double sign = polarity < 0 ? -1.0 : 1.0;
    Band band;
    band.hz = responseGrid(rate);
    for (double hz : band.hz) band.sums.push_back(sumsAt(values, first, latency, sign, hz, rate));
    band.passes = passedFrequencies(band.sums, noise);
    unwrapSegments(values, first, latency, sign, rate, band);
    anchorSegments(groupNoiseOf(values.size(), first, latency, noise), rate, band);

    Response response;
    response.hz = band.hz;
    const double none = std::numeric_limits<double>::quiet_NaN();
    for (size_t f = 0; f < band.hz.size(); ++f) {
        const double omega = 2.0 * kPi * band.hz[f] / rate;
        const bool shown = band.passes[f];
        response.magnitude.push_back(band.sums[f].magnitude);
        response.gainDb.push_back(shown ? 20.0 * std::log10(band.sums[f].magnitude / kFullScaleSteps) : none);
        response.phaseDelay.push_back(shown ? static_cast<double>(latency) - band.unwrapped[f] / omega : none);
        response.groupDelay.push_back(shown ? static_cast<double>(latency) + band.sums[f].group : none);
    }
    return response;
}

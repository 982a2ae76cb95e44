// Direct sums: at each of about 120 frequencies, one pass over the response
// with a rotating phasor. The group delay is exact in closed form,
// Re(Σ n x[n] e^(-jωn) / Σ x[n] e^(-jωn)), so it needs no difference of
// phases between neighbouring frequencies.
#include "response.h"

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
    Response response;
    response.hz = responseGrid(rate);
    const size_t count = response.hz.size();
    const double sign = polarity < 0 ? -1.0 : 1.0;
    std::vector<Sums> sums(count);
    response.magnitude.resize(count);
    for (size_t f = 0; f < count; ++f) {
        sums[f] = sumsAt(values, first, latency, sign, response.hz[f], rate);
        response.magnitude[f] = sums[f].magnitude;
    }

    const double top = count > 0 ? *std::max_element(response.magnitude.begin(), response.magnitude.end()) : 0.0;
    const double least = std::max(top * std::pow(10.0, -kPassWithinDb / 20.0), kPassOverNoise * noise);
    std::vector<bool> passes(count);
    for (size_t f = 0; f < count; ++f) passes[f] = response.magnitude[f] > 0 && response.magnitude[f] >= least;

    // The band falls into segments: runs of frequencies the path passes,
    // ended by one it does not pass, or by a step whose phase lands half a
    // cycle from what the group delays predict: a null between two
    // frequencies of the grid, where the response changes sign. Within a
    // segment the phase is unwrapped step by step, each frequency taking the
    // turn nearest to what the group delays between it and the last one
    // predict.
    std::vector<double> unwrapped(count, 0.0);
    std::vector<size_t> segmentOf(count, count);  // each passed frequency's segment, by its first frequency
    size_t segment = count;
    size_t from = count;
    for (size_t f = 0; f < count; ++f) {
        if (!passes[f]) {
            from = count;
            continue;
        }
        if (from == count) {
            unwrapped[f] = sums[f].phase;
            segment = f;
        } else {
            double miss = 0;
            unwrapped[f] = unwrapStep(unwrapped[from], sums[from], sums[f], response.hz[from], response.hz[f], rate, &miss);
            if (changesSign(values, first, latency, sign, rate, response.hz[from], unwrapped[from], sums[from],
                            response.hz[f], miss, unwrapped[f]))
                segment = f;
        }
        segmentOf[f] = segment;
        from = f;
    }

    // How far noise moves a group delay, for a sum of length 1: the noise
    // in the sums weighted by each sample's time from the latency.
    double squaredTimes = 0.0;
    for (size_t n = 0; n < values.size(); ++n) {
        const double t = static_cast<double>(first - latency) + static_cast<double>(n);
        squaredTimes += t * t;
    }
    const double groupNoise = noise * std::sqrt(squaredTimes / static_cast<double>(std::max<size_t>(values.size(), 1)));

    // Each segment is anchored at 1 kHz where it holds it, or else where its
    // gain is highest: there its phase delay takes the whole cycle nearest
    // to the group delay, which two arrivals of like size set between them,
    // not on the first. Where noise leaves the group delay less sure than an
    // eighth of a cycle, the whole-sample latency anchors it instead, as a
    // single arrival's peak does well.
    for (size_t start = 0; start < count; ++start) {
        if (segmentOf[start] != start) continue;
        size_t anchor = start;
        for (size_t f = start; f < count && segmentOf[f] == start; ++f) {
            if (response.hz[f] == 1000.0) {
                anchor = f;
                break;
            }
            if (response.magnitude[f] > response.magnitude[anchor]) anchor = f;
        }
        const double omega = 2.0 * kPi * response.hz[anchor] / rate;
        const double sure = groupNoise / response.magnitude[anchor];
        const double period = static_cast<double>(rate) / response.hz[anchor];
        const double target = sure < period / 8.0 ? -omega * sums[anchor].group : 0.0;
        const double turns = std::round((target - unwrapped[anchor]) / (2.0 * kPi));
        for (size_t f = start; f < count && segmentOf[f] == start; ++f) unwrapped[f] += 2.0 * kPi * turns;
    }

    const double none = std::numeric_limits<double>::quiet_NaN();
    for (size_t f = 0; f < count; ++f) {
        const double omega = 2.0 * kPi * response.hz[f] / rate;
        const bool shown = passes[f];
        response.gainDb.push_back(shown ? 20.0 * std::log10(response.magnitude[f] / kFullScaleSteps) : none);
        response.phaseDelay.push_back(shown ? static_cast<double>(latency) - unwrapped[f] / omega : none);
        response.groupDelay.push_back(shown ? static_cast<double>(latency) + sums[f].group : none);
    }
    return response;
}

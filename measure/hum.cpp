// The hum estimator: slots of about a millisecond filled in one pass, then a
// search for the fundamental and a least-squares fit over the slots.
#include "hum.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <utility>

#include "numbers.h"
#include "solve.h"

namespace {

using Complex = std::complex<double>;

// Under a tenth of a second of slots kept tells too little to name a hum.
constexpr size_t kFewestSlots = 100;
// The highest harmonic fitted stays this far under half the slots' rate,
// where the boxcar of a slot folds what lies above back down.
constexpr double kSlotBand = 0.45;
constexpr double kMainsHz[] = {50.0, 60.0};
// The frequency search starts on this many kept slots, about half a second.
constexpr size_t kFirstSlots = 512;
constexpr int kColumns = 1 + 2 * kHumHarmonics;

struct Kept {
    std::vector<double> values;  // each kept slot's sum, their mean removed
    std::vector<size_t> index;   // its slot
    std::vector<std::pair<size_t, size_t>> leftRuns;  // the slots left out: each run's first and its length
    std::vector<double> dense;   // every slot: as in values where kept, 0 where left out
    double sum = 0;              // of values, and of their squares
    double squares = 0;
};

// The projections of the slots onto many turns at once by Goertzel's
// recurrence, s(i) = value(i) + 2 cos(turn) s(i - 1) - s(i - 2): one
// product and two sums per slot and turn, on lanes that run side by side.
constexpr size_t kLanes = 8;

// One lane's step.
inline void goertzelStep(double value, double twiceCos, double& last, double& before) {
    const double next = value - before + twiceCos * last;
    before = last;
    last = next;
}

// Runs kLanes turns over the first `count` slots; `last` and `before` end as
// s(count - 1) and s(count - 2). The lanes are spelt out so that their state
// stays in registers, side by side.
void runLanes(const double* values, size_t count, const double (&twiceCos)[kLanes], double (&last)[kLanes],
              double (&before)[kLanes]) {
    const double c0 = twiceCos[0], c1 = twiceCos[1], c2 = twiceCos[2], c3 = twiceCos[3];
    const double c4 = twiceCos[4], c5 = twiceCos[5], c6 = twiceCos[6], c7 = twiceCos[7];
    double a0 = 0, a1 = 0, a2 = 0, a3 = 0, a4 = 0, a5 = 0, a6 = 0, a7 = 0;
    double b0 = 0, b1 = 0, b2 = 0, b3 = 0, b4 = 0, b5 = 0, b6 = 0, b7 = 0;
    for (size_t i = 0; i < count; ++i) {
        const double v = values[i];
        goertzelStep(v, c0, a0, b0);
        goertzelStep(v, c1, a1, b1);
        goertzelStep(v, c2, a2, b2);
        goertzelStep(v, c3, a3, b3);
        goertzelStep(v, c4, a4, b4);
        goertzelStep(v, c5, a5, b5);
        goertzelStep(v, c6, a6, b6);
        goertzelStep(v, c7, a7, b7);
    }
    const double ends[2][kLanes] = {{a0, a1, a2, a3, a4, a5, a6, a7}, {b0, b1, b2, b3, b4, b5, b6, b7}};
    std::copy(ends[0], ends[0] + kLanes, last);
    std::copy(ends[1], ends[1] + kLanes, before);
}

// For each of `n` turns w (radians per slot): the sum over the first `count`
// slots of value(i) e^(-j w i), which is e^(-j w (count - 1)) times
// s(count - 1) - e^(-j w) s(count - 2).
void projectTurns(const std::vector<double>& dense, size_t count, const double* turns, size_t n, Complex* out) {
    for (size_t first = 0; first < n; first += kLanes) {
        const size_t lanes = std::min(kLanes, n - first);
        double twiceCos[kLanes] = {};
        for (size_t l = 0; l < lanes; ++l) twiceCos[l] = 2.0 * std::cos(turns[first + l]);
        double last[kLanes];
        double before[kLanes];
        runLanes(dense.data(), count, twiceCos, last, before);
        for (size_t l = 0; l < lanes; ++l) {
            const double w = turns[first + l];
            const Complex tail = last[l] - std::polar(1.0, -w) * before[l];
            out[first + l] = count == 0 ? Complex() : std::polar(1.0, -w * static_cast<double>(count - 1)) * tail;
        }
    }
}

// The slots that the first `count` kept slots reach over.
size_t denseCount(const Kept& kept, size_t count) { return count == 0 ? 0 : kept.index[count - 1] + 1; }

// The harmonics the slots can carry at this rate.
int harmonicsFor(const HumEstimator& est) {
    const double slotRate = est.rate / static_cast<double>(est.slotLength);
    int harmonics = 0;
    while (harmonics < kHumHarmonics &&
           (harmonics + 1) * kMainsHz[1] * (1.0 + kHumReach) < kSlotBand * slotRate)
        ++harmonics;
    return harmonics;
}

// A product of turns, without std::complex's checks for infinities.
Complex times(Complex a, Complex b) {
    return Complex(a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real());
}

double perSlotOf(const HumEstimator& est, double hz) {
    return 2.0 * kPi * hz / est.rate * static_cast<double>(est.slotLength);
}

// The summed energy of the harmonics of each of `n` frequencies over the
// first `count` kept slots: the periodogram that a white-noise
// maximum-likelihood search maximises where the harmonics lie far apart next
// to the resolution. All the frequencies go in one pass over the slots.
void harmonicEnergies(const HumEstimator& est, const Kept& kept, size_t count, int harmonics,
                      const std::vector<double>& hz, std::vector<double>& energy) {
    const auto h = static_cast<size_t>(harmonics);
    std::vector<double> turns(hz.size() * h);
    for (size_t f = 0; f < hz.size(); ++f)
        for (size_t k = 0; k < h; ++k) turns[f * h + k] = static_cast<double>(k + 1) * perSlotOf(est, hz[f]);
    std::vector<Complex> projections(turns.size());
    projectTurns(kept.dense, denseCount(kept, count), turns.data(), turns.size(), projections.data());
    energy.assign(hz.size(), 0.0);
    for (size_t f = 0; f < hz.size(); ++f)
        for (size_t k = 0; k < h; ++k) energy[f] += std::norm(projections[f * h + k]);
}

// Each harmonic's projection of every kept slot at `hz`: the sum of value
// e^(-j k w i), w the fundamental's turn per slot.
void projectAt(const HumEstimator& est, const Kept& kept, int harmonics, double hz, Complex (&projection)[kHumHarmonics]) {
    double turns[kHumHarmonics];
    for (int k = 0; k < harmonics; ++k) turns[k] = (k + 1) * perSlotOf(est, hz);
    projectTurns(kept.dense, kept.dense.size(), turns, static_cast<size_t>(harmonics), projection);
}

// The least-squares fit of the mean and every harmonic at `hz`, and the
// energy it explains; -1 when the fit cannot be made. A slot sums its
// samples, so harmonic k reaches slot i as z = g_k e^(j k w i), w the turn
// per slot and g_k the boxcar's gain, sum over d < D of e^(j k w d); the
// cosine and sine coefficients the fit gives, those of Re z and Im z, are
// the samples' own. The normal equations are sums of products of such
// terms, Re and Im of g_k g_l S(k + l) and g_k conj(g_l) S(k - l), where
// S(m) sums e^(j m w i) over the kept slots: a geometric series over all the
// slots, less the slots left out. So only the projections of the values
// cost a pass over the slots.
// The normal equations of the fit at `hz`, from the closed-form sums, and
// each harmonic's boxcar gain.
void normalEquations(const HumEstimator& est, const Kept& kept, int harmonics, double hz,
                     double (&normal)[kColumns][kColumns], Complex (&gain)[kHumHarmonics]) {
    const int columns = 1 + 2 * harmonics;
    const double omega = 2.0 * kPi * hz / est.rate;
    const double perSlot = perSlotOf(est, hz);
    for (int k = 0; k < harmonics; ++k) {
        const double w = (k + 1) * omega;
        // Closed forms throughout: no multiple of w here reaches 2 pi.
        gain[k] = (1.0 - std::polar(1.0, w * static_cast<double>(est.slotLength))) / (1.0 - std::polar(1.0, w));
    }
    Complex sums[2 * kHumHarmonics + 1];
    Complex across[2 * kHumHarmonics + 1];  // 1 - e^(j m w): each series' denominator
    const auto slots = static_cast<double>(est.slots.size());
    sums[0] = static_cast<double>(kept.values.size());
    for (int m = 1; m <= 2 * harmonics; ++m) {
        across[m] = 1.0 - std::polar(1.0, m * perSlot);
        sums[m] = (1.0 - std::polar(1.0, m * perSlot * slots)) / across[m];
    }
    // Each run of slots left out takes its own series off, from slot a for
    // n slots: e^(j m w a) (1 - e^(j m w n)) / (1 - e^(j m w)), the m-th
    // turns as powers of the first.
    for (const auto& run : kept.leftRuns) {
        const Complex start = std::polar(1.0, perSlot * static_cast<double>(run.first));
        const Complex length = std::polar(1.0, perSlot * static_cast<double>(run.second));
        Complex startTurn = start;
        Complex lengthTurn = length;
        for (int m = 1; m <= 2 * harmonics; ++m) {
            sums[m] -= startTurn * (1.0 - lengthTurn) / across[m];
            startTurn = times(startTurn, start);
            lengthTurn = times(lengthTurn, length);
        }
    }
    const auto sumAt = [&](int m) { return m >= 0 ? sums[m] : std::conj(sums[-m]); };

    normal[0][0] = sums[0].real();
    for (int k = 0; k < harmonics; ++k) {
        const Complex single = gain[k] * sums[k + 1];
        normal[0][1 + 2 * k] = single.real();
        normal[0][2 + 2 * k] = single.imag();
        for (int l = 0; l < harmonics; ++l) {
            const Complex plus = gain[k] * gain[l] * sumAt(k + l + 2);
            const Complex minus = gain[k] * std::conj(gain[l]) * sumAt(k - l);
            normal[1 + 2 * k][1 + 2 * l] = 0.5 * (plus.real() + minus.real());
            normal[1 + 2 * k][2 + 2 * l] = 0.5 * (plus.imag() - minus.imag());
            normal[2 + 2 * k][1 + 2 * l] = 0.5 * (plus.imag() + minus.imag());
            normal[2 + 2 * k][2 + 2 * l] = 0.5 * (minus.real() - plus.real());
        }
    }
    for (int r = 1; r < columns; ++r) normal[r][0] = normal[0][r];
}

// What a solved fit says: how far it stands out of the residual, its level
// against the noise's, and each harmonic's amplitude and phase.
void describeFit(const double* coefficients, const double* right, int harmonics, double total, double count,
                 HumFit& fit, double& explained) {
    const int columns = 1 + 2 * harmonics;
    // With the mean already removed, what the fit explains is c . b.
    explained = 0;
    for (int r = 0; r < columns; ++r) explained += coefficients[r] * right[r];
    const double residual = std::max(total - explained, 0.0) / (count - columns);
    fit.standsOut = residual > 0 ? explained / residual : explained > 0 ? INFINITY : 0;
    // Noise alone explains about a residual's variance per column it
    // fits: taken off, what is left is the hum's, per slot.
    const double humPower = std::max(explained - (columns - 1) * residual, 0.0) / count;
    fit.toNoiseDb = humPower <= 0 ? -HUGE_VAL : residual > 0 ? 10.0 * std::log10(humPower / residual) : HUGE_VAL;
    fit.harmonics = harmonics;
    double energy = 0;
    for (int k = 0; k < harmonics; ++k) {
        const double a = coefficients[1 + 2 * k];  // cosine
        const double b = coefficients[2 + 2 * k];  // sine
        fit.amplitude[k] = std::hypot(a, b);
        fit.phase[k] = -std::atan2(b, a);
        energy += fit.amplitude[k] * fit.amplitude[k];
    }
    fit.dbfs = 10.0 * std::log10(std::max(energy, 1e-300) / (kFullScaleSteps * kFullScaleSteps));
}

// The fit at `hz` from each harmonic's projection there, and the energy it
// explains; -1 when the fit cannot be made.
double fitWith(const HumEstimator& est, const Kept& kept, int harmonics, double hz,
               const Complex (&projection)[kHumHarmonics], HumFit& fit) {
    const int columns = 1 + 2 * harmonics;
    double normal[kColumns][kColumns] = {};
    Complex gain[kHumHarmonics];
    normalEquations(est, kept, harmonics, hz, normal, gain);

    // conj(P_k) = sum of value e^(j k w i), turned by g_k.
    double right[kColumns] = {};
    right[0] = kept.sum;
    for (int k = 0; k < harmonics; ++k) {
        const Complex z = gain[k] * std::conj(projection[k]);
        right[1 + 2 * k] = z.real();
        right[2 + 2 * k] = z.imag();
    }
    double coefficients[kColumns];
    std::copy(right, right + columns, coefficients);
    if (!solveLinear(&normal[0][0], kColumns, coefficients, static_cast<size_t>(columns))) return -1;
    double explained = 0;
    describeFit(coefficients, right, harmonics, kept.squares, static_cast<double>(kept.values.size()), fit, explained);
    fit.hz = hz;
    return explained;
}

double fitAt(const HumEstimator& est, const Kept& kept, int harmonics, double hz, HumFit& fit) {
    Complex projection[kHumHarmonics];
    projectAt(est, kept, harmonics, hz, projection);
    return fitWith(est, kept, harmonics, hz, projection, fit);
}

}  // namespace

int64_t humSlotLength(double rate) { return std::max<int64_t>(1, std::llround(rate / 1000.0)); }

void humStart(HumEstimator& est, double rate) {
    est = HumEstimator{};
    est.rate = rate;
    est.slotLength = humSlotLength(rate);
    est.slots.reserve(kHumSlots);
    est.leftOut.reserve(kHumSlots);
}

void humCloseSlot(HumEstimator& est) {
    if (est.slots.size() < kHumSlots) {
        const int64_t begin = est.fed - est.slotLength;
        unsigned char left = 0;
        for (size_t s = 0; s < est.spanCount; ++s)
            if (est.spans[s].begin < est.fed && est.spans[s].end > begin) left = 1;
        est.slots.push_back(est.sum);
        est.leftOut.push_back(left);
    }
    est.sum = 0;
    est.filled = 0;
    // Spans wholly behind are no longer needed.
    size_t held = 0;
    for (size_t s = 0; s < est.spanCount; ++s)
        if (est.spans[s].end > est.fed) est.spans[held++] = est.spans[s];
    est.spanCount = held;
}

void humFeedSlot(HumEstimator& est, double sum) {
    est.sum = sum;
    est.fed += est.slotLength;
    humCloseSlot(est);
}

bool humExclude(HumEstimator& est, int64_t begin, int64_t end) {
    begin = std::max<int64_t>(begin, 0);
    if (end <= begin) return true;
    const int64_t length = est.slotLength;
    const auto kept = static_cast<int64_t>(est.slots.size());
    for (int64_t i = begin / length; i < kept && i * length < end; ++i) est.leftOut[static_cast<size_t>(i)] = 1;
    if (end <= kept * length || est.slots.size() == kHumSlots) return true;
    if (est.spanCount == kHumSpans) return false;
    est.spans[est.spanCount++] = HumSpan{begin, end};
    return true;
}

namespace {

// The slots kept, their mean removed: what every fit takes. Its values are
// empty where there are too few for a fit.
Kept keptSlots(const HumEstimator& est) {
    Kept kept;
    double mean = 0;
    for (size_t i = 0; i < est.slots.size(); ++i) {
        if (est.leftOut[i]) {
            if (!kept.leftRuns.empty() && kept.leftRuns.back().first + kept.leftRuns.back().second == i)
                ++kept.leftRuns.back().second;
            else
                kept.leftRuns.emplace_back(i, 1);
            continue;
        }
        kept.values.push_back(est.slots[i]);
        kept.index.push_back(i);
        mean += est.slots[i];
    }
    if (kept.values.size() < kFewestSlots) {
        kept.values.clear();
        return kept;
    }
    mean /= static_cast<double>(kept.values.size());
    for (double& v : kept.values) v -= mean;
    kept.dense.assign(est.slots.size(), 0.0);
    for (size_t j = 0; j < kept.values.size(); ++j) {
        kept.dense[kept.index[j]] = kept.values[j];
        kept.sum += kept.values[j];
        kept.squares += kept.values[j] * kept.values[j];
    }
    return kept;
}

// The periodogram's search as it narrows: the best frequency so far, the
// range of mains it lies in, the grid's step, and the slots searched on.
struct Search {
    double hz = 0;
    double low = 0;
    double high = 0;
    double step = 0;
    size_t count = 0;
};

// The time the first `count` kept slots span, in seconds.
double spanOf(const HumEstimator& est, const Kept& kept, size_t count) {
    return static_cast<double>(kept.index[count - 1] + 1) * static_cast<double>(est.slotLength) / est.rate;
}

// The grid point of the most energy, the first of equals.
size_t loudestOf(const std::vector<double>& energy) {
    size_t best = 0;
    for (size_t i = 1; i < energy.size(); ++i)
        if (energy[i] > energy[best]) best = i;
    return best;
}

// The periodogram's peak over a grid fine enough that its main lobe (about
// 1 / span wide) holds several points, over both ranges of mains on the
// first half second of slots.
Search coarseSearch(const HumEstimator& est, const Kept& kept, int harmonics) {
    Search search;
    search.count = std::min(kept.values.size(), kFirstSlots);
    search.step = std::min(0.1, 1.0 / (8.0 * spanOf(est, kept, search.count)));
    std::vector<double> grid;
    std::vector<size_t> range;  // which mains each point lies about
    for (size_t m = 0; m < 2; ++m) {
        const double low = kMainsHz[m] * (1.0 - kHumReach);
        const double high = kMainsHz[m] * (1.0 + kHumReach);
        for (double hz = low; hz <= high + search.step / 2; hz += search.step) {
            grid.push_back(std::min(hz, high));
            range.push_back(m);
        }
    }
    std::vector<double> energy;
    harmonicEnergies(est, kept, search.count, harmonics, grid, energy);
    const size_t best = loudestOf(energy);
    search.hz = grid[best];
    search.low = kMainsHz[range[best]] * (1.0 - kHumReach);
    search.high = kMainsHz[range[best]] * (1.0 + kHumReach);
    return search;
}

// Then each time around the best so far on twice as many slots, so the cost
// grows with the slots kept, not with their square.
void refineSearch(const HumEstimator& est, const Kept& kept, int harmonics, Search& search) {
    std::vector<double> grid;
    std::vector<double> energy;
    while (search.count < kept.values.size()) {
        search.count = std::min(kept.values.size(), 2 * search.count);
        const double reach = 4.0 * search.step;  // half the previous main lobe
        search.step = std::min(0.1, 1.0 / (8.0 * spanOf(est, kept, search.count)));
        const double centre = search.hz;
        grid.clear();
        for (double hz = std::max(search.low, centre - reach); hz <= std::min(search.high, centre + reach);
             hz += search.step)
            grid.push_back(hz);
        harmonicEnergies(est, kept, search.count, harmonics, grid, energy);
        if (!grid.empty()) search.hz = grid[loudestOf(energy)];
    }
}

// Each harmonic's projection over a narrow range of frequencies, from its
// values at Chebyshev nodes: across the golden search's bracket, which is a
// quarter of the main lobe, the 5th harmonic turns by under 4 radians at
// the last slot, and an interpolant of this degree matches the projection to
// about 1e-15 of the slots' summed magnitude. One pass over the slots, then,
// in place of one for each step of the search.
constexpr size_t kNodes = 22;

struct Interpolant {
    double middle = 0;
    double half = 0;
    int harmonics = 0;
    Complex coefficients[kHumHarmonics][kNodes];
};

Interpolant interpolate(const HumEstimator& est, const Kept& kept, int harmonics, double low, double high) {
    Interpolant in;
    in.middle = (low + high) / 2;
    in.half = (high - low) / 2;
    in.harmonics = harmonics;
    const auto h = static_cast<size_t>(harmonics);
    double turns[kNodes * kHumHarmonics];
    for (size_t m = 0; m < kNodes; ++m) {
        const double node = std::cos(kPi * (static_cast<double>(m) + 0.5) / kNodes);
        for (size_t k = 0; k < h; ++k)
            turns[m * h + k] = static_cast<double>(k + 1) * perSlotOf(est, in.middle + in.half * node);
    }
    Complex values[kNodes * kHumHarmonics];
    projectTurns(kept.dense, kept.dense.size(), turns, kNodes * h, values);
    double basis[kNodes][kNodes];  // the n-th polynomial at the m-th node
    for (size_t n = 0; n < kNodes; ++n)
        for (size_t m = 0; m < kNodes; ++m)
            basis[n][m] = std::cos(kPi * static_cast<double>(n) * (static_cast<double>(m) + 0.5) / kNodes);
    for (size_t k = 0; k < h; ++k)
        for (size_t n = 0; n < kNodes; ++n) {
            Complex c;
            for (size_t m = 0; m < kNodes; ++m) c += values[m * h + k] * basis[n][m];
            in.coefficients[k][n] = c * ((n == 0 ? 1.0 : 2.0) / kNodes);
        }
    return in;
}

// Clenshaw's sum of the series at `hz`.
void projectionsAt(const Interpolant& in, double hz, Complex (&projection)[kHumHarmonics]) {
    const double x = in.half > 0 ? (hz - in.middle) / in.half : 0.0;
    for (int k = 0; k < in.harmonics; ++k) {
        Complex b1;
        Complex b2;
        for (size_t n = kNodes - 1; n > 0; --n) {
            const Complex b = 2.0 * x * b1 - b2 + in.coefficients[k][n];
            b2 = b1;
            b1 = b;
        }
        projection[k] = x * b1 - b2 + in.coefficients[k][0];
    }
}

// What the whole fit explains at `hz`, its projections interpolated.
double explainedAt(const HumEstimator& est, const Kept& kept, const Interpolant& in, double hz) {
    Complex projection[kHumHarmonics];
    projectionsAt(in, hz, projection);
    HumFit trial;
    return fitWith(est, kept, in.harmonics, hz, projection, trial);
}

// Golden-section search around the periodogram's peak on what the whole fit
// explains: the periodogram's peak is pulled by each harmonic's mirror at
// its negative frequency, by up to 0.04 Hz over 0.3 s.
double goldenSearch(const HumEstimator& est, const Kept& kept, int harmonics, const Search& search) {
    constexpr double kGolden = 0.6180339887498949;
    double a = std::max(search.low, search.hz - search.step);
    double b = std::min(search.high, search.hz + search.step);
    const Interpolant in = interpolate(est, kept, harmonics, a, b);
    double c = b - kGolden * (b - a);
    double d = a + kGolden * (b - a);
    double fc = explainedAt(est, kept, in, c);
    double fd = explainedAt(est, kept, in, d);
    for (int i = 0; i < 28; ++i) {
        if (fc > fd) {
            b = d;
            d = c;
            fd = fc;
            c = b - kGolden * (b - a);
            fc = explainedAt(est, kept, in, c);
        } else {
            a = c;
            c = d;
            fc = fd;
            d = a + kGolden * (b - a);
            fd = explainedAt(est, kept, in, d);
        }
    }
    return (a + b) / 2;
}

}  // namespace

HumFit humFinish(const HumEstimator& est) {
    HumFit fit;
    fit.rate = est.rate;
    const int harmonics = est.rate > 0 ? harmonicsFor(est) : 0;
    if (harmonics == 0) return fit;
    const Kept kept = keptSlots(est);
    if (kept.values.empty()) return fit;
    Search search = coarseSearch(est, kept, harmonics);
    refineSearch(est, kept, harmonics, search);
    fitAt(est, kept, harmonics, goldenSearch(est, kept, harmonics, search), fit);
    fit.found = fit.standsOut > kHumStandsOut && fit.toNoiseDb > kHumBarDb;
    if (!fit.found)
        for (int k = 0; k < kHumHarmonics; ++k) fit.amplitude[k] = 0;
    return fit;
}

double humAt(const HumFit& fit, int64_t n) {
    double value = 0;
    for (int k = 0; k < fit.harmonics; ++k) {
        if (fit.amplitude[k] == 0) continue;
        const double cycles = std::fmod((k + 1) * fit.hz / fit.rate * static_cast<double>(n), 1.0);
        value += fit.amplitude[k] * std::cos(2.0 * kPi * cycles + fit.phase[k]);
    }
    return value;
}

double humSwing(const HumFit& fit) {
    double swing = 0;
    for (int k = 0; k < fit.harmonics && fit.found; ++k) swing += fit.amplitude[k];
    return swing;
}

// The hum estimator: slots of about a millisecond filled in one pass, then a
// search for the fundamental and a least-squares fit over the slots.
#include "hum.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>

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
    std::vector<size_t> left;    // the slots left out
};

// e^(j k w i) at kept slot i for each harmonic k, w the fundamental's turn
// per slot: a product from one slot to the next, and a fresh start across a
// gap.
struct Turns {
    int harmonics = 0;
    double perSlot = 0;
    // Real and imaginary parts apart: std::complex's product checks for
    // infinities on every call, which costs more than the sums here.
    double stepRe[kHumHarmonics] = {};
    double stepIm[kHumHarmonics] = {};
    double re[kHumHarmonics] = {};
    double im[kHumHarmonics] = {};
    size_t slot = SIZE_MAX;  // where re and im stand
};

void turnsStart(Turns& t, int harmonics, double perSlot) {
    t.harmonics = harmonics;
    t.perSlot = perSlot;
    for (int k = 0; k < harmonics; ++k) {
        t.stepRe[k] = std::cos((k + 1) * perSlot);
        t.stepIm[k] = std::sin((k + 1) * perSlot);
    }
    t.slot = SIZE_MAX;
}

void turnsMoveTo(Turns& t, size_t slot) {
    if (t.slot != SIZE_MAX && slot == t.slot + 1) {
        for (int k = 0; k < t.harmonics; ++k) {
            const double re = t.re[k] * t.stepRe[k] - t.im[k] * t.stepIm[k];
            t.im[k] = t.re[k] * t.stepIm[k] + t.im[k] * t.stepRe[k];
            t.re[k] = re;
        }
    } else {
        for (int k = 0; k < t.harmonics; ++k) {
            const double angle = (k + 1) * t.perSlot * static_cast<double>(slot);
            t.re[k] = std::cos(angle);
            t.im[k] = std::sin(angle);
        }
    }
    t.slot = slot;
}

// The harmonics the slots can carry at this rate.
int harmonicsFor(const HumEstimator& est) {
    const double slotRate = est.rate / static_cast<double>(est.slotLength);
    int harmonics = 0;
    while (harmonics < kHumHarmonics &&
           (harmonics + 1) * kMainsHz[1] * (1.0 + kHumReach) < kSlotBand * slotRate)
        ++harmonics;
    return harmonics;
}

// Sum over the first `count` kept slots of value times e^(-j k w i), w the
// fundamental's turn per slot, for each harmonic k.
void project(const Kept& kept, size_t count, int harmonics, double perSlot, double (&re)[kHumHarmonics],
             double (&im)[kHumHarmonics]) {
    Turns turns;
    turnsStart(turns, harmonics, perSlot);
    for (int k = 0; k < harmonics; ++k) re[k] = im[k] = 0;
    for (size_t j = 0; j < count; ++j) {
        turnsMoveTo(turns, kept.index[j]);
        for (int k = 0; k < harmonics; ++k) {
            re[k] += kept.values[j] * turns.re[k];
            im[k] -= kept.values[j] * turns.im[k];
        }
    }
}

double perSlotOf(const HumEstimator& est, double hz) {
    return 2.0 * kPi * hz / est.rate * static_cast<double>(est.slotLength);
}

// The summed energy of the harmonics of `hz` over the first `count` kept
// slots: the periodogram that a white-noise maximum-likelihood search
// maximises where the harmonics lie far apart next to the resolution.
double harmonicEnergy(const HumEstimator& est, const Kept& kept, size_t count, int harmonics, double hz) {
    double re[kHumHarmonics];
    double im[kHumHarmonics];
    project(kept, count, harmonics, perSlotOf(est, hz), re, im);
    double energy = 0;
    for (int k = 0; k < harmonics; ++k) energy += re[k] * re[k] + im[k] * im[k];
    return energy;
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
    const auto slots = static_cast<double>(est.slots.size());
    sums[0] = static_cast<double>(kept.values.size());
    for (int m = 1; m <= 2 * harmonics; ++m)
        sums[m] = (1.0 - std::polar(1.0, m * perSlot * slots)) / (1.0 - std::polar(1.0, m * perSlot));
    for (size_t i : kept.left)
        for (int m = 1; m <= 2 * harmonics; ++m) sums[m] -= std::polar(1.0, m * perSlot * static_cast<double>(i));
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

double fitAt(const HumEstimator& est, const Kept& kept, int harmonics, double hz, HumFit& fit) {
    const int columns = 1 + 2 * harmonics;
    double normal[kColumns][kColumns] = {};
    Complex gain[kHumHarmonics];
    normalEquations(est, kept, harmonics, hz, normal, gain);

    // The projections: conj(P_k) = sum of value e^(j k w i), turned by g_k.
    double re[kHumHarmonics];
    double im[kHumHarmonics];
    project(kept, kept.values.size(), harmonics, perSlotOf(est, hz), re, im);
    double right[kColumns] = {};
    double total = 0;
    for (double y : kept.values) {
        right[0] += y;
        total += y * y;
    }
    for (int k = 0; k < harmonics; ++k) {
        const Complex z = gain[k] * Complex(re[k], -im[k]);
        right[1 + 2 * k] = z.real();
        right[2 + 2 * k] = z.imag();
    }
    double coefficients[kColumns];
    std::copy(right, right + columns, coefficients);
    if (!solveLinear(&normal[0][0], kColumns, coefficients, static_cast<size_t>(columns))) return -1;
    double explained = 0;
    describeFit(coefficients, right, harmonics, total, static_cast<double>(kept.values.size()), fit, explained);
    fit.hz = hz;
    return explained;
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
            kept.left.push_back(i);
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

// The periodogram's peak over a grid fine enough that its main lobe (about
// 1 / span wide) holds several points, over both ranges of mains on the
// first half second of slots.
Search coarseSearch(const HumEstimator& est, const Kept& kept, int harmonics) {
    Search search;
    search.count = std::min(kept.values.size(), kFirstSlots);
    search.step = std::min(0.1, 1.0 / (8.0 * spanOf(est, kept, search.count)));
    double bestEnergy = -1;
    for (double mains : kMainsHz) {
        const double low = mains * (1.0 - kHumReach);
        const double high = mains * (1.0 + kHumReach);
        for (double hz = low; hz <= high + search.step / 2; hz += search.step) {
            const double energy = harmonicEnergy(est, kept, search.count, harmonics, std::min(hz, high));
            if (energy > bestEnergy) {
                bestEnergy = energy;
                search.hz = std::min(hz, high);
                search.low = low;
                search.high = high;
            }
        }
    }
    return search;
}

// Then each time around the best so far on twice as many slots, so the cost
// grows with the slots kept, not with their square.
void refineSearch(const HumEstimator& est, const Kept& kept, int harmonics, Search& search) {
    while (search.count < kept.values.size()) {
        search.count = std::min(kept.values.size(), 2 * search.count);
        const double reach = 4.0 * search.step;  // half the previous main lobe
        search.step = std::min(0.1, 1.0 / (8.0 * spanOf(est, kept, search.count)));
        const double centre = search.hz;
        double bestEnergy = -1;
        for (double hz = std::max(search.low, centre - reach); hz <= std::min(search.high, centre + reach);
             hz += search.step) {
            const double energy = harmonicEnergy(est, kept, search.count, harmonics, hz);
            if (energy > bestEnergy) {
                bestEnergy = energy;
                search.hz = hz;
            }
        }
    }
}

// Golden-section search around the periodogram's peak on what the whole fit
// explains: the periodogram's peak is pulled by each harmonic's mirror at
// its negative frequency, by up to 0.04 Hz over 0.3 s.
double goldenSearch(const HumEstimator& est, const Kept& kept, int harmonics, const Search& search) {
    constexpr double kGolden = 0.6180339887498949;
    double a = std::max(search.low, search.hz - search.step);
    double b = std::min(search.high, search.hz + search.step);
    double c = b - kGolden * (b - a);
    double d = a + kGolden * (b - a);
    HumFit trial;
    double fc = fitAt(est, kept, harmonics, c, trial);
    double fd = fitAt(est, kept, harmonics, d, trial);
    for (int i = 0; i < 28; ++i) {
        if (fc > fd) {
            b = d;
            d = c;
            fd = fc;
            c = b - kGolden * (b - a);
            fc = fitAt(est, kept, harmonics, c, trial);
        } else {
            a = c;
            c = d;
            fc = fd;
            d = a + kGolden * (b - a);
            fd = fitAt(est, kept, harmonics, d, trial);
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

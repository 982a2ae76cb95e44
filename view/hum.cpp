// The hum estimator: slots of about a millisecond filled in one pass, then a
// search for the fundamental and a least-squares fit over the slots.
#include "hum.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>

#include "constants.h"

namespace {

using Complex = std::complex<double>;

// Under a tenth of a second of slots kept tells too little to name a hum.
constexpr size_t kFewestSlots = 100;
// The highest harmonic fitted stays this far under half the slots' rate,
// where the boxcar of a slot folds what lies above back down.
constexpr double kSlotBand = 0.45;
constexpr double kMainsHz[] = {50.0, 60.0};
constexpr int kColumns = 1 + 2 * kHumHarmonics;

struct Kept {
    std::vector<double> values;  // each kept slot's sum, their mean removed
    std::vector<size_t> index;   // its slot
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

// The summed energy of the harmonics of `hz` over the kept slots: the
// periodogram a white-noise maximum-likelihood search maximises when the
// harmonics lie far apart next to the resolution, as 50 Hz does.
double harmonicEnergy(const HumEstimator& est, const Kept& kept, int harmonics, double hz) {
    Turns turns;
    turnsStart(turns, harmonics, 2.0 * kPi * hz / est.rate * static_cast<double>(est.slotLength));
    double re[kHumHarmonics] = {};
    double im[kHumHarmonics] = {};
    for (size_t j = 0; j < kept.values.size(); ++j) {
        turnsMoveTo(turns, kept.index[j]);
        for (int k = 0; k < harmonics; ++k) {
            re[k] += kept.values[j] * turns.re[k];
            im[k] += kept.values[j] * turns.im[k];
        }
    }
    double energy = 0;
    for (int k = 0; k < harmonics; ++k) energy += re[k] * re[k] + im[k] * im[k];
    return energy;
}

// Solves the normal equations in place by elimination with partial pivoting;
// false when they are singular.
bool solve(double (&a)[kColumns][kColumns], double (&b)[kColumns], int n) {
    for (int c = 0; c < n; ++c) {
        int pivot = c;
        for (int r = c + 1; r < n; ++r)
            if (std::fabs(a[r][c]) > std::fabs(a[pivot][c])) pivot = r;
        if (a[pivot][c] == 0.0) return false;
        std::swap(a[c], a[pivot]);
        std::swap(b[c], b[pivot]);
        for (int r = c + 1; r < n; ++r) {
            const double f = a[r][c] / a[c][c];
            for (int k = c; k < n; ++k) a[r][k] -= f * a[c][k];
            b[r] -= f * b[c];
        }
    }
    for (int c = n - 1; c >= 0; --c) {
        for (int k = c + 1; k < n; ++k) b[c] -= a[c][k] * b[k];
        b[c] /= a[c][c];
    }
    return true;
}

// The least-squares fit of the mean and every harmonic at `hz`, and the
// energy it explains; -1 when the fit cannot be made. A slot sums
// its samples, so harmonic k reaches slot i as Re and Im of
// e^(j k w a) G_k, with a the slot's first sample and G_k the boxcar's gain
// sum over d < D of e^(j k w d): the fit gives the cosine and sine
// coefficients of the samples themselves.
double fitAt(const HumEstimator& est, const Kept& kept, int harmonics, double hz, HumFit& fit) {
    const int columns = 1 + 2 * harmonics;
    const double omega = 2.0 * kPi * hz / est.rate;
    const auto length = static_cast<double>(est.slotLength);
    Complex gain[kHumHarmonics];
    for (int k = 0; k < harmonics; ++k) {
        const double w = (k + 1) * omega;
        // The geometric sum in closed form; w never reaches a multiple of 2 pi here.
        gain[k] = (1.0 - std::polar(1.0, w * length)) / (1.0 - std::polar(1.0, w));
    }
    double normal[kColumns][kColumns] = {};
    double right[kColumns] = {};
    double total = 0;
    double row[kColumns];
    Turns turns;
    turnsStart(turns, harmonics, omega * length);
    for (size_t j = 0; j < kept.values.size(); ++j) {
        turnsMoveTo(turns, kept.index[j]);
        row[0] = 1.0;
        for (int k = 0; k < harmonics; ++k) {
            row[1 + 2 * k] = turns.re[k] * gain[k].real() - turns.im[k] * gain[k].imag();
            row[2 + 2 * k] = turns.re[k] * gain[k].imag() + turns.im[k] * gain[k].real();
        }
        const double y = kept.values[j];
        total += y * y;
        for (int r = 0; r < columns; ++r) {
            right[r] += row[r] * y;
            for (int c = r; c < columns; ++c) normal[r][c] += row[r] * row[c];
        }
    }
    for (int r = 0; r < columns; ++r)
        for (int c = 0; c < r; ++c) normal[r][c] = normal[c][r];
    double coefficients[kColumns];
    std::copy(right, right + columns, coefficients);
    if (!solve(normal, coefficients, columns)) return -1;

    // With the mean already removed, what the fit explains is c . b.
    double explained = 0;
    for (int r = 0; r < columns; ++r) explained += coefficients[r] * right[r];
    const double residual = std::max(total - explained, 0.0) / static_cast<double>(kept.values.size() - static_cast<size_t>(columns));
    fit.standsOut = residual > 0 ? explained / residual : explained > 0 ? INFINITY : 0;
    fit.hz = hz;
    fit.harmonics = harmonics;
    double energy = 0;
    for (int k = 0; k < harmonics; ++k) {
        const double a = coefficients[1 + 2 * k];  // cosine
        const double b = coefficients[2 + 2 * k];  // sine
        fit.amplitude[k] = std::hypot(a, b);
        fit.phase[k] = -std::atan2(b, a);
        energy += fit.amplitude[k] * fit.amplitude[k];
    }
    fit.dbfs = 10.0 * std::log10(std::max(energy, 1e-300) / (kZeroDb * kZeroDb));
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

HumFit humFinish(const HumEstimator& est) {
    HumFit fit;
    fit.rate = est.rate;
    const int harmonics = est.rate > 0 ? harmonicsFor(est) : 0;
    Kept kept;
    double mean = 0;
    for (size_t i = 0; i < est.slots.size(); ++i) {
        if (est.leftOut[i]) continue;
        kept.values.push_back(est.slots[i]);
        kept.index.push_back(i);
        mean += est.slots[i];
    }
    if (harmonics == 0 || kept.values.size() < kFewestSlots) return fit;
    mean /= static_cast<double>(kept.values.size());
    for (double& v : kept.values) v -= mean;

    // A grid fine enough that the peak's main lobe (1 / span wide) holds
    // several points, then golden-section search around the best one. The
    // grid takes the periodogram, which is cheap; the search takes what the
    // whole fit explains, since the periodogram's peak is pulled by each
    // harmonic's mirror at its negative frequency, by up to 0.04 Hz over
    // 0.3 s.
    const double seconds = static_cast<double>(est.slots.size()) * static_cast<double>(est.slotLength) / est.rate;
    const double step = std::min(0.1, 1.0 / (8.0 * seconds));
    double bestHz = 0;
    double bestEnergy = -1;
    double bestLow = 0;
    double bestHigh = 0;
    for (double mains : kMainsHz) {
        const double low = mains * (1.0 - kHumReach);
        const double high = mains * (1.0 + kHumReach);
        for (double hz = low; hz <= high + step / 2; hz += step) {
            const double energy = harmonicEnergy(est, kept, harmonics, std::min(hz, high));
            if (energy > bestEnergy) {
                bestEnergy = energy;
                bestHz = std::min(hz, high);
                bestLow = low;
                bestHigh = high;
            }
        }
    }
    constexpr double kGolden = 0.6180339887498949;
    double a = std::max(bestLow, bestHz - step);
    double b = std::min(bestHigh, bestHz + step);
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
    fitAt(est, kept, harmonics, (a + b) / 2, fit);
    fit.found = fit.standsOut > kHumStandsOut;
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

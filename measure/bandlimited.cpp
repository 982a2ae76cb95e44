// Windowed-sinc reconstruction. The kernel and its derivative are written out
// in closed form, so the slope of the reconstruction is exact and its zero,
// the extreme, can be found by bisection to far below the goal of a hundredth
// of a sample.
#include "bandlimited.h"

#include <algorithm>
#include <cmath>

#include "numbers.h"
#include "solve.h"

namespace {

constexpr double kBeta = 7.5;  // about 77 dB of stop band

// I0(x) and I1(x)/x by their series; both converge fast for x up to beta.
double besselI0(double x) {
    const double q = x * x / 4.0;
    double term = 1.0;
    double sum = 1.0;
    for (int k = 1; k < 100 && term > sum * 1e-17; ++k) {
        term *= q / (static_cast<double>(k) * static_cast<double>(k));
        sum += term;
    }
    return sum;
}

double besselI1OverX(double x) {
    const double q = x * x / 4.0;
    double term = 0.5;
    double sum = 0.5;
    for (int k = 1; k < 100 && term > sum * 1e-17; ++k) {
        term *= q / (static_cast<double>(k) * static_cast<double>(k + 1));
        sum += term;
    }
    return sum;
}

const double kWindowNorm = besselI0(kBeta);

// The kernel at u samples from its centre, and its derivative.
void kernel(double u, double cutoff, double& value, double& slope) {
    const double reach = kReconstructionReach;
    if (std::fabs(u) >= reach) {
        value = slope = 0.0;
        return;
    }
    // The cut-off sinc, 2fc sinc(2fc u) = sin(pi a u) / (pi u), a = 2fc.
    const double a = 2.0 * cutoff;
    double sinc = 0.0;
    double sincSlope = 0.0;
    if (u == 0.0) {
        sinc = a;
        sincSlope = 0.0;
    } else if (std::fabs(u) < 1e-5) {
        const double pa = kPi * a;
        sinc = a * (1.0 - pa * pa * u * u / 6.0);
        sincSlope = -a * pa * pa * u / 3.0;
    } else {
        const double s = std::sin(kPi * a * u);
        const double c = std::cos(kPi * a * u);
        sinc = s / (kPi * u);
        sincSlope = a * c / u - s / (kPi * u * u);
    }
    // The Kaiser window I0(beta r) / I0(beta), r = sqrt(1 - (u/reach)^2).
    // Its derivative, I1(beta r) beta dr/du, is written through I1(x)/x so
    // that it stays finite at the window's edge.
    const double r = std::sqrt(1.0 - (u / reach) * (u / reach));
    const double window = besselI0(kBeta * r) / kWindowNorm;
    const double windowSlope = -(kBeta * kBeta * u / (reach * reach)) * besselI1OverX(kBeta * r) / kWindowNorm;
    value = sinc * window;
    slope = sincSlope * window + sinc * windowSlope;
}

}  // namespace

double reconstructAt(const std::vector<double>& values, int64_t first, double cutoff, double t, double* slope) {
    const auto lowest = static_cast<int64_t>(std::ceil(t - kReconstructionReach));
    const auto highest = static_cast<int64_t>(std::floor(t + kReconstructionReach));
    double sum = 0.0;
    double sumSlope = 0.0;
    for (int64_t k = std::max(lowest, first); k <= highest; ++k) {
        const int64_t index = k - first;
        if (index >= static_cast<int64_t>(values.size())) break;
        const double sample = values[static_cast<size_t>(index)];
        if (sample == 0.0) continue;
        double value = 0.0;
        double derivative = 0.0;
        kernel(t - static_cast<double>(k), cutoff, value, derivative);
        sum += sample * value;
        sumSlope += sample * derivative;
    }
    if (slope != nullptr) *slope = sumSlope;
    return sum;
}

double cutoffForWidth(double width) {
    constexpr double kRoom = 1.25;
    if (!(width > 0)) return kWidestCutoff;
    return std::min(kWidestCutoff, std::max(kNarrowestCutoff, kRoom * 0.6034 / width));
}

namespace {

// The extreme of the reconstruction between `from` and `to`: a coarse look
// in steps of a sixteenth of a sample (which meets `from` + a whole number of
// samples exactly), then bisection on the slope.
double extremeBetween(const std::vector<double>& values, int64_t first, double from, double to, double sign,
                      double cutoff) {
    constexpr double kStep = 1.0 / 16;
    double best = from;
    double bestValue = sign * reconstructAt(values, first, cutoff, from, nullptr);
    const auto steps = static_cast<int>(std::ceil((to - from) / kStep));
    for (int i = 1; i <= steps; ++i) {
        const double t = std::min(to, from + i * kStep);
        const double value = sign * reconstructAt(values, first, cutoff, t, nullptr);
        if (value > bestValue) {
            best = t;
            bestValue = value;
        }
    }
    double slope = 0.0;
    reconstructAt(values, first, cutoff, best, &slope);
    slope *= sign;
    if (slope == 0.0) return best;
    // The extreme lies on the side the slope rises towards.
    double low = slope > 0 ? best : best - kStep;
    double high = slope > 0 ? best + kStep : best;
    double lowSlope = 0.0;
    double highSlope = 0.0;
    reconstructAt(values, first, cutoff, low, &lowSlope);
    reconstructAt(values, first, cutoff, high, &highSlope);
    if (sign * lowSlope < 0 || sign * highSlope > 0) return best;  // no turn within the step
    for (int i = 0; i < 60 && high - low > 1e-12; ++i) {
        const double middle = 0.5 * (low + high);
        double middleSlope = 0.0;
        reconstructAt(values, first, cutoff, middle, &middleSlope);
        if (sign * middleSlope > 0)
            low = middle;
        else
            high = middle;
    }
    return 0.5 * (low + high);
}

// Where the reconstruction, walking from `from` in `direction` (-1 or 1),
// first falls under `level` (signed by the polarity), found to far below a
// hundredth of a sample; NaN when it stays over it as far as the samples go.
double crossingFrom(const std::vector<double>& values, int64_t first, double from, double sign, double level,
                    double direction, double cutoff) {
    constexpr double kStep = 0.25;
    const double lowest = static_cast<double>(first) - kReconstructionReach;
    const double highest = static_cast<double>(first) + static_cast<double>(values.size()) + kReconstructionReach;
    double inside = from;
    for (double t = from + direction * kStep; t > lowest && t < highest; t += direction * kStep) {
        if (sign * reconstructAt(values, first, cutoff, t, nullptr) < level) {
            double outside = t;
            for (int i = 0; i < 50 && std::fabs(outside - inside) > 1e-9; ++i) {
                const double middle = 0.5 * (inside + outside);
                if (sign * reconstructAt(values, first, cutoff, middle, nullptr) < level)
                    outside = middle;
                else
                    inside = middle;
            }
            return 0.5 * (inside + outside);
        }
        inside = t;
    }
    return std::nan("");
}

}  // namespace

namespace {

// The main lobe around a peak: the extreme of the reconstruction at
// kWidestCutoff, where that falls to half of it each side, the cut-off the
// width between gives, and the extreme at that cut-off, which is the peak.
struct Lobe {
    double wide = 0.0;
    double rise = std::nan("");
    double fall = std::nan("");
    double cutoff = kWidestCutoff;
    double extreme = 0.0;
};

Lobe lobeOf(const std::vector<double>& values, int64_t first, int64_t peak, double sign) {
    Lobe lobe;
    const double centre = static_cast<double>(peak);
    lobe.wide = extremeBetween(values, first, centre - 1.5, centre + 1.5, sign, kWidestCutoff);
    lobe.extreme = lobe.wide;
    const double half = 0.5 * sign * reconstructAt(values, first, kWidestCutoff, lobe.wide, nullptr);
    lobe.rise = crossingFrom(values, first, lobe.wide, sign, half, -1.0, kWidestCutoff);
    lobe.fall = crossingFrom(values, first, lobe.wide, sign, half, 1.0, kWidestCutoff);
    if (std::isnan(lobe.rise) || std::isnan(lobe.fall)) return lobe;
    lobe.cutoff = cutoffForWidth(lobe.fall - lobe.rise);
    // The main lobe of the narrower reconstruction lies between the crossings.
    if (lobe.cutoff < kWidestCutoff) lobe.extreme = extremeBetween(values, first, lobe.rise, lobe.fall, sign, lobe.cutoff);
    return lobe;
}

double slopeAt(const std::vector<double>& values, int64_t first, double cutoff, double t) {
    double slope = 0.0;
    reconstructAt(values, first, cutoff, t, &slope);
    return slope;
}

// How far unit noise on each sample moves the peak, to first order. A
// sample nudged by one moves the zero of the slope at the extreme by its
// kernel's slope there over the curvature; where the cut-off follows the
// width of the lobe, it also moves the half-height crossings (and the half
// height itself), so the width, so the cut-off, and the extreme with it on
// a pulse that is not symmetric. The root of the sum of the squares of
// these moves over every sample that reaches them is the answer. Where the
// reconstruction does not bend over at the extreme (a flat top), the first
// order gives nothing to go by, and the answer is NaN: not a small
// deviation.
double peakDeviation(const std::vector<double>& values, int64_t first, const Lobe& lobe, double sign) {
    constexpr double kDt = 1e-3;
    const double curvature = (slopeAt(values, first, lobe.cutoff, lobe.extreme + kDt) -
                              slopeAt(values, first, lobe.cutoff, lobe.extreme - kDt)) / (2 * kDt);
    if (!(sign * curvature < 0.0)) return std::nan("");
    const bool adapts = lobe.cutoff < kWidestCutoff && lobe.cutoff > kNarrowestCutoff;
    double follows = 0.0;
    double riseSlope = 1.0;
    double fallSlope = 1.0;
    if (adapts) {
        const double nudge = 0.01 * lobe.cutoff;
        // So small a nudge moves the extreme by far less than a sample: it is
        // looked for near where it was.
        const double moved =
            extremeBetween(values, first, lobe.extreme - 0.25, lobe.extreme + 0.25, sign, lobe.cutoff + nudge);
        follows = (moved - lobe.extreme) / nudge;
        riseSlope = slopeAt(values, first, kWidestCutoff, lobe.rise);
        fallSlope = slopeAt(values, first, kWidestCutoff, lobe.fall);
    }
    const double from = adapts ? std::min(lobe.rise, lobe.extreme) : lobe.extreme;
    const double to = adapts ? std::max(lobe.fall, lobe.extreme) : lobe.extreme;
    double squares = 0.0;
    for (auto k = static_cast<int64_t>(std::ceil(from - kReconstructionReach));
         static_cast<double>(k) <= to + kReconstructionReach; ++k) {
        const auto at = static_cast<double>(k);
        double value = 0.0;
        double slope = 0.0;
        kernel(lobe.extreme - at, lobe.cutoff, value, slope);
        double moves = -slope / curvature;
        if (adapts) {
            double atWide = 0.0;
            double atRise = 0.0;
            double atFall = 0.0;
            kernel(lobe.wide - at, kWidestCutoff, atWide, slope);
            kernel(lobe.rise - at, kWidestCutoff, atRise, slope);
            kernel(lobe.fall - at, kWidestCutoff, atFall, slope);
            const double riseMoves = (0.5 * atWide - atRise) / riseSlope;
            const double fallMoves = (0.5 * atWide - atFall) / fallSlope;
            const double cutoffMoves = -lobe.cutoff / (lobe.fall - lobe.rise) * (fallMoves - riseMoves);
            moves += follows * cutoffMoves;
        }
        squares += moves * moves;
    }
    return std::sqrt(squares);
}

}  // namespace

double bandLimitedPeak(const std::vector<double>& values, int64_t first, int64_t peak, int polarity,
                       double* deviation) {
    const double sign = polarity < 0 ? -1.0 : 1.0;
    const Lobe lobe = lobeOf(values, first, peak, sign);
    if (deviation != nullptr) *deviation = peakDeviation(values, first, lobe, sign);
    return lobe.extreme;
}

bool restoreClipped(std::vector<double>& values, int64_t first, int64_t& peak, int polarity, double high, double low) {
    const auto size = static_cast<int64_t>(values.size());
    std::vector<size_t> clipped;
    for (int64_t k = std::max<int64_t>(0, peak - kClipReach - first); k <= std::min(size - 1, peak + kClipReach - first); ++k)
        if (values[static_cast<size_t>(k)] >= high || values[static_cast<size_t>(k)] <= low)
            clipped.push_back(static_cast<size_t>(k));
    if (clipped.empty()) return false;
    // The band-limited signal through the samples is its own reconstruction
    // at every sample. Asking that of each clipped sample, with the others
    // known, is one linear equation per clipped sample:
    //   c_i - sum_j g(i - j) c_j = sum over known k of g(i - k) x_k,
    // g being the kernel at kWidestCutoff. This is the fixed point of
    // alternately band-limiting and putting the known samples back, reached
    // directly, where iterating gets there only slowly. A pulse whose
    // band reaches the cut-off leaves the equations nearly singular, and then
    // the solution is noise and falls under full scale, which is the test.
    std::vector<double> known = values;
    for (size_t k : clipped) known[k] = 0.0;
    const size_t n = clipped.size();
    std::vector<double> a(n * n);
    std::vector<double> restored(n);
    for (size_t i = 0; i < n; ++i) {
        for (size_t j = 0; j < n; ++j) {
            double g = 0.0;
            double unused = 0.0;
            kernel(static_cast<double>(clipped[i]) - static_cast<double>(clipped[j]), kWidestCutoff, g, unused);
            a[i * n + j] = (i == j ? 1.0 : 0.0) - g;
        }
        restored[i] = reconstructAt(known, first, kWidestCutoff, static_cast<double>(first) + static_cast<double>(clipped[i]), nullptr);
    }
    if (!solveLinear(a.data(), n, restored.data(), n)) return false;
    for (size_t i = 0; i < n; ++i) {
        const bool atHigh = values[clipped[i]] >= high;
        if (atHigh ? restored[i] < high : restored[i] > low) return false;
    }
    const double sign = polarity < 0 ? -1.0 : 1.0;
    size_t extreme = clipped[0];
    for (size_t i = 0; i < n; ++i) {
        values[clipped[i]] = restored[i];
        if (sign * restored[i] > sign * values[extreme]) extreme = clipped[i];
    }
    peak = first + static_cast<int64_t>(extreme);
    return true;
}

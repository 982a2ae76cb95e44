// Windowed-sinc reconstruction. The kernel and its derivative are written out
// in closed form, so the slope of the reconstruction is exact and its zero,
// the extreme, can be found by bisection to far below the goal of a hundredth
// of a sample.
#include "bandlimited.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kPi = 3.14159265358979323846;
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

double reconstructAt(const std::vector<int16_t>& values, int64_t first, double cutoff, double t, double* slope) {
    const auto lowest = static_cast<int64_t>(std::ceil(t - kReconstructionReach));
    const auto highest = static_cast<int64_t>(std::floor(t + kReconstructionReach));
    double sum = 0.0;
    double sumSlope = 0.0;
    for (int64_t k = lowest; k <= highest; ++k) {
        const int64_t index = k - first;
        if (index < 0 || index >= static_cast<int64_t>(values.size())) continue;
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

double bandLimitedPeak(const std::vector<int16_t>& values, int64_t first, int64_t peak, int polarity, double cutoff) {
    const double sign = polarity < 0 ? -1.0 : 1.0;
    const double centre = static_cast<double>(peak);
    // A coarse look for the right lobe, then bisection on the slope.
    constexpr int kSteps = 48;  // over three samples
    constexpr double kStep = 3.0 / kSteps;
    double best = centre;
    double bestValue = sign * reconstructAt(values, first, cutoff, centre, nullptr);
    for (int i = 0; i <= kSteps; ++i) {
        const double t = centre - 1.5 + i * kStep;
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

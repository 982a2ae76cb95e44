// The unreported latency and the loop's fit across buffer sizes.
#include "loop_fit.h"

#include <cmath>

#include "solve.h"

Unreported unreportedOf(double measured, double half95, bool has95, bool fromDelay1k, double stated, uint32_t rate) {
    Unreported result;
    result.rate = rate;
    result.fromDelay1k = fromDelay1k;
    result.measured = measured;
    result.stated = stated;
    result.unreported = measured - stated;
    result.hasUnreported95 = has95 && std::isfinite(half95) && half95 >= 0;
    result.unreported95 = result.hasUnreported95 ? half95 : std::nan("");
    result.unreportedMs = millisecondsOf(result.unreported, rate);
    result.unreported95Ms = millisecondsOf(result.unreported95, rate);
    result.offsetSamples = static_cast<int64_t>(std::llround(-result.unreported));
    result.onTime = std::fabs(result.unreported) <= (result.hasUnreported95 ? result.unreported95 : 0.5);
    if (result.onTime) result.offsetSamples = 0;
    return result;
}

RoundTrip roundTripOf(const InputFigures& channel) {
    RoundTrip trip;
    trip.fromDelay1k = channel.hasDelay1k;
    trip.samples = trip.fromDelay1k ? channel.delay1k : channel.subsample;
    trip.has95 = trip.fromDelay1k ? channel.hasDelay1k95 : channel.hasSubsample95;
    trip.half95 = trip.fromDelay1k ? channel.delay1k95 : channel.subsample95;
    return trip;
}

bool unreportedLatency(const InputFigures& channel, double stated, uint32_t rate, Unreported& result) {
    if (!channel.signal) return false;
    const RoundTrip trip = roundTripOf(channel);
    result = unreportedOf(trip.samples, trip.half95, trip.has95, trip.fromDelay1k, stated, rate);
    return true;
}

double tQuantile975(int df) {
    static const double kTable[30] = {12.706204736, 4.302652730, 3.182446305, 2.776445105, 2.570581836,
                                      2.446911851,  2.364624252, 2.306004135, 2.262157163, 2.228138852,
                                      2.200985160,  2.178812830, 2.160368656, 2.144786688, 2.131449546,
                                      2.119905299,  2.109815578, 2.100922040, 2.093024054, 2.085963447,
                                      2.079613845,  2.073873068, 2.068657610, 2.063898562, 2.059538553,
                                      2.055529439,  2.051830516, 2.048407142, 2.045229642, 2.042272456};
    constexpr double kNormal = 1.959963985;
    if (df < 1) return std::nan("");
    if (df <= 30) return kTable[df - 1];
    // Beyond the table t runs nearly straight in 1/df to the normal quantile:
    // within 0.002 of the true value.
    return kNormal + (kTable[29] - kNormal) * 30.0 / df;
}

double chiSquare95(int df) {
    static const double kTable[30] = {3.841459, 5.991465, 7.814728, 9.487729, 11.070498, 12.591587, 14.067140,
                                      15.507313, 16.918978, 18.307038, 19.675138, 21.026070, 22.362032, 23.684791,
                                      24.995790, 26.296228, 27.587112, 28.869299, 30.143527, 31.410433, 32.670573,
                                      33.924438, 35.172462, 36.415029, 37.652484, 38.885139, 40.113272, 41.337138,
                                      42.556968, 43.772972};
    if (df < 1) return std::nan("");
    if (df <= 30) return kTable[df - 1];
    // Wilson and Hilferty's cube: within 0.1 % beyond the table.
    const double a = 2.0 / (9.0 * df);
    const double cube = 1.0 - a + 1.6448536 * std::sqrt(a);
    return df * cube * cube * cube;
}

namespace {

// Whether every point carries a half-width, and whether the line's
// residuals scatter more than those widths allow: their sum of squares in
// units of each point's σ (its half-width / 1.96) above the 95 % quantile of
// χ² with n − 2 degrees of freedom.
void weighResiduals(const std::vector<FitPoint>& points, const LoopFit& fit, bool& allHave, bool& scatterBeyond,
                    double& squaredResiduals) {
    allHave = true;
    squaredResiduals = 0;
    double chiSquare = 0;
    for (const FitPoint& p : points) {
        const double residual = p.roundTrip - (fit.perBuffer * p.bufferSamples + fit.fixedSamples);
        squaredResiduals += residual * residual;
        allHave = allHave && p.has95 && std::isfinite(p.half95) && p.half95 >= 0;
        const double sigma = p.half95 / 1.959963985;
        chiSquare += residual * residual / (sigma * sigma);
    }
    const int df = static_cast<int>(points.size()) - 2;
    scatterBeyond = allHave && df >= 1 && chiSquare > chiSquare95(df);
}

// The 95 % half-width of a fitted value Σ w_i y_i: from the points' own
// half-widths where they all have one and the residuals agree with them;
// else from the residuals' scatter s (Student's t, n − 2 degrees of
// freedom); NaN where neither holds (2 points, not all with a width).
double fittedHalfWidth(const std::vector<FitPoint>& points, const std::vector<double>& weights, bool fromPoints,
                       double s) {
    double sumSquares = 0;
    double propagated = 0;
    for (size_t i = 0; i < points.size(); ++i) {
        sumSquares += weights[i] * weights[i];
        propagated += weights[i] * weights[i] * points[i].half95 * points[i].half95;
    }
    if (fromPoints) return std::sqrt(propagated);
    const int df = static_cast<int>(points.size()) - 2;
    return df >= 1 ? tQuantile975(df) * s * std::sqrt(sumSquares) : std::nan("");
}

}  // namespace

bool fitLoop(const std::vector<FitPoint>& points, uint32_t rate, int input, LoopFit& fit, std::string& reason) {
    fit = LoopFit{};
    fit.rate = rate;
    fit.input = input;
    fit.points = static_cast<int>(points.size());
    if (points.size() < 2) {
        reason = "a fit across buffer sizes needs 2 settings or more at one rate";
        return false;
    }
    bool twoSizes = false;
    double meanBuffer = 0;
    for (const FitPoint& p : points) {
        twoSizes = twoSizes || p.bufferSamples != points[0].bufferSamples;
        meanBuffer += p.bufferSamples;
    }
    const double n = static_cast<double>(points.size());
    meanBuffer /= n;
    // The normal equations on the buffer sizes less their mean: the matrix is
    // then diagonal, and the fit exact to rounding at any buffer size.
    double a[4] = {n, 0, 0, 0};
    double b[2] = {0, 0};
    for (const FitPoint& p : points) {
        const double x = p.bufferSamples - meanBuffer;
        a[1] += x;
        a[2] += x;
        a[3] += x * x;
        b[0] += p.roundTrip;
        b[1] += x * p.roundTrip;
    }
    if (!twoSizes || !solveLinear(a, 2, b, 2)) {
        reason = "a fit across buffer sizes needs 2 buffer sizes or more at one rate";
        return false;
    }
    fit.perBuffer = b[1];
    fit.fixedSamples = b[0] - b[1] * meanBuffer;
    fit.fixedMs = millisecondsOf(fit.fixedSamples, rate);

    // k and c are each Σ w_i y_i: these are their weights.
    double sxx = 0;
    for (const FitPoint& p : points) sxx += (p.bufferSamples - meanBuffer) * (p.bufferSamples - meanBuffer);
    std::vector<double> kWeights;
    std::vector<double> cWeights;
    for (const FitPoint& p : points) {
        const double x = p.bufferSamples - meanBuffer;
        kWeights.push_back(x / sxx);
        cWeights.push_back(1.0 / n - meanBuffer * x / sxx);
    }
    bool allHave = false;
    bool scatterBeyond = false;
    double squaredResiduals = 0;
    weighResiduals(points, fit, allHave, scatterBeyond, squaredResiduals);
    const bool fromPoints = allHave && !scatterBeyond;
    const double s = points.size() > 2 ? std::sqrt(squaredResiduals / (n - 2)) : 0.0;
    fit.perBuffer95 = fittedHalfWidth(points, kWeights, fromPoints, s);
    fit.hasPerBuffer95 = !std::isnan(fit.perBuffer95);
    fit.fixedSamples95 = fittedHalfWidth(points, cWeights, fromPoints, s);
    fit.hasFixedSamples95 = !std::isnan(fit.fixedSamples95);
    fit.fixedMs95 = millisecondsOf(fit.fixedSamples95, rate);
    return true;
}

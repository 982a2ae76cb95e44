// The loop's fit across buffer sizes by least squares, with its intervals.
#include "loop_fit.h"

#include <cmath>

#include "quantiles.h"
#include "solve.h"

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

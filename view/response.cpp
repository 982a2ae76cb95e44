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
    // Phases and group delays counted from the latency, as the sums are.
    std::vector<double> phase(count);
    std::vector<double> group(count);
    response.magnitude.resize(count);
    for (size_t f = 0; f < count; ++f) {
        const double omega = 2.0 * kPi * response.hz[f] / rate;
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
        phase[f] = std::arg(sign * sum);
        response.magnitude[f] = std::abs(sum);
        group[f] = response.magnitude[f] > 0 ? (timed / sum).real() : 0.0;
    }

    const double top = count > 0 ? *std::max_element(response.magnitude.begin(), response.magnitude.end()) : 0.0;
    const double least = std::max(top * std::pow(10.0, -kPassWithinDb / 20.0), kPassOverNoise * noise);
    std::vector<bool> passes(count);
    for (size_t f = 0; f < count; ++f) passes[f] = response.magnitude[f] > 0 && response.magnitude[f] >= least;

    // Unwrapping from 1 kHz, or the highest gain, outward: each frequency
    // takes the turn of its phase nearest to what the group delays between
    // it and the last one passed predict.
    size_t anchor = count;
    for (size_t f = 0; f < count; ++f)
        if (response.hz[f] == 1000.0 && passes[f]) anchor = f;
    if (anchor == count)
        for (size_t f = 0; f < count; ++f)
            if (passes[f] && (anchor == count || response.magnitude[f] > response.magnitude[anchor])) anchor = f;
    std::vector<double> unwrapped(count, 0.0);
    const auto walk = [&](int direction) {
        size_t from = anchor;
        for (auto f = static_cast<int64_t>(anchor) + direction; f >= 0 && f < static_cast<int64_t>(count); f += direction) {
            const auto to = static_cast<size_t>(f);
            if (!passes[to]) continue;
            const double omegaStep = 2.0 * kPi * (response.hz[to] - response.hz[from]) / rate;
            const double predicted = unwrapped[from] - omegaStep * 0.5 * (group[from] + group[to]);
            unwrapped[to] = phase[to] + 2.0 * kPi * std::round((predicted - phase[to]) / (2.0 * kPi));
            from = to;
        }
    };
    if (anchor < count) {
        unwrapped[anchor] = phase[anchor];
        walk(1);
        walk(-1);
    }

    const double none = std::numeric_limits<double>::quiet_NaN();
    for (size_t f = 0; f < count; ++f) {
        const double omega = 2.0 * kPi * response.hz[f] / rate;
        const bool shown = passes[f];
        response.gainDb.push_back(shown ? 20.0 * std::log10(response.magnitude[f] / kFullScaleSteps) : none);
        response.phaseDelay.push_back(shown ? static_cast<double>(latency) - unwrapped[f] / omega : none);
        response.groupDelay.push_back(shown ? static_cast<double>(latency) + group[f] : none);
    }
    return response;
}

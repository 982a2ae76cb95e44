// Direct sums: at each of about 120 frequencies, one pass over the response
// with a rotating phasor. The group delay is exact in closed form,
// Re(Σ n x[n] e^(-jωn) / Σ x[n] e^(-jωn)), so it needs no difference of
// phases between neighbouring frequencies.
#include "response.h"

#include <algorithm>
#include <cmath>
#include <complex>

#include "constants.h"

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

Response measureResponse(const std::vector<double>& values, int64_t first, int64_t latency, int polarity,
                         uint32_t rate) {
    Response response;
    response.hz = responseGrid(rate);
    const double sign = polarity < 0 ? -1.0 : 1.0;
    double unwrapped = 0.0;
    for (size_t f = 0; f < response.hz.size(); ++f) {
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
        const double phase = std::arg(sign * sum);
        if (f == 0) {
            unwrapped = phase;
        } else {
            double turn = phase - unwrapped;
            turn -= 2.0 * kPi * std::round(turn / (2.0 * kPi));
            unwrapped += turn;
        }
        const double magnitude = std::abs(sum);
        // A floor keeps a response of nothing at all a number.
        response.gainDb.push_back(20.0 * std::log10(std::max(magnitude / kZeroDb, 1e-10)));
        response.phaseDelay.push_back(static_cast<double>(latency) - unwrapped / omega);
        response.groupDelay.push_back(magnitude > 0 ? static_cast<double>(latency) + (timed / sum).real()
                                                    : static_cast<double>(latency));
    }
    return response;
}

// The viewer's figures against the stand-in's truth: the test impulse goes
// through a simulated path whose latency, filter, offset and noise are
// known, what comes back is kept as the program keeps it (each sample's top
// 16 bits), and the analysis of the resulting report must land within the
// accuracy promised for that path. The truth is worked out here from the
// route's taps alone, never through the viewer's code. A case that misses
// saves its column, so the signal can be looked at.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <filesystem>
#include <fstream>

#include "engine.h"
#include "harness.h"
#include "library.h"
#include "report_reader.h"
#include "report_text.h"
#include "test_support.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr uint32_t kRate = 48000;
constexpr double kWhole = 1549;  // the whole part of every swept latency

// A linear-phase low-pass: a Hann-windowed sinc of `taps` taps (odd), cut
// off at `cutoff` of the rate. Its group delay is (taps - 1) / 2.
std::vector<double> linearPhaseLowPass(int taps, double cutoff) {
    std::vector<double> filter(static_cast<size_t>(taps));
    const double centre = (taps - 1) / 2.0;
    double sum = 0;
    for (int k = 0; k < taps; ++k) {
        const double t = k - centre;
        const double sinc = t == 0 ? 1.0 : std::sin(2 * kPi * cutoff * t) / (2 * kPi * cutoff * t);
        const double window = 0.5 + 0.5 * std::cos(kPi * t / (centre + 1));
        filter[static_cast<size_t>(k)] = sinc * window;
        sum += filter[static_cast<size_t>(k)];
    }
    for (double& tap : filter) tap /= sum;
    return filter;
}

// The first `taps` samples of the impulse response of a recursive filter of
// second-order sections, each b0 b1 b2 a1 a2 (a0 = 1).
std::vector<double> impulseResponse(const std::vector<std::vector<double>>& sections, size_t taps) {
    std::vector<double> signal(taps, 0.0);
    signal[0] = 1.0;
    for (const std::vector<double>& s : sections) {
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
        for (double& value : signal) {
            const double y = s[0] * value + s[1] * x1 + s[2] * x2 - s[3] * y1 - s[4] * y2;
            x2 = x1;
            x1 = value;
            y2 = y1;
            y1 = y;
            value = y;
        }
    }
    return signal;
}

// A minimum-phase low-pass as a converter's "low latency" filter might be:
// a Butterworth of even `order` cut off at `cutoff` of the rate (bilinear,
// prewarped), its response kept for 256 taps, by when it has died away.
std::vector<double> minimumPhaseLowPass(int order, double cutoff) {
    std::vector<std::vector<double>> sections;
    const double w = 2 * kPi * cutoff;
    for (int k = 1; k <= order / 2; ++k) {
        const double q = 1.0 / (2.0 * std::cos((2 * k - 1) * kPi / (2.0 * order)));
        const double alpha = std::sin(w) / (2 * q);
        const double c = std::cos(w);
        const double a0 = 1 + alpha;
        sections.push_back({(1 - c) / 2 / a0, (1 - c) / a0, (1 - c) / 2 / a0, -2 * c / a0, (1 - alpha) / a0});
    }
    return impulseResponse(sections, 256);
}

// An RC-like path: a short exponential decay, (1 - a) a^n.
std::vector<double> onePole(double a) {
    std::vector<double> taps(64);
    for (size_t n = 0; n < taps.size(); ++n) taps[n] = (1 - a) * std::pow(a, static_cast<double>(n));
    return taps;
}

// A DC-blocking high-pass, y[n] = x[n] - x[n-1] + r y[n-1], as taps.
std::vector<double> dcBlocker(double r, size_t taps) {
    return impulseResponse({{1.0, -1.0, 0.0, -r, 0.0}}, taps);
}

std::vector<double> convolve(const std::vector<double>& a, const std::vector<double>& b) {
    std::vector<double> out(a.size() + b.size() - 1, 0.0);
    for (size_t i = 0; i < a.size(); ++i)
        for (size_t j = 0; j < b.size(); ++j) out[i + j] += a[i] * b[j];
    return out;
}

const std::vector<double> kLinearPhase = linearPhaseLowPass(63, 0.42);
const std::vector<double> kAdc = minimumPhaseLowPass(8, 0.42);
const std::vector<double> kConverterPair = convolve(kAdc, minimumPhaseLowPass(6, 0.44));

// The direct sum of taps, the first at sample `first`, times e^(-jωn).
std::complex<double> spectrumAt(const std::vector<double>& taps, double first, double hz) {
    const double omega = 2 * kPi * hz / kRate;
    std::complex<double> sum;
    for (size_t n = 0; n < taps.size(); ++n) sum += taps[n] * std::polar(1.0, -omega * (first + static_cast<double>(n)));
    return sum;
}

// The phase delay of taps in samples, unwrapped near `near`.
double phaseDelayOf(const std::vector<double>& taps, double first, double hz, double near) {
    const double omega = 2 * kPi * hz / kRate;
    return near - std::arg(spectrumAt(taps, first, hz) * std::polar(1.0, omega * near)) / omega;
}

// What the stand-in's route does, as one set of taps from its first delay.
struct Truth {
    double delay1k = 0;
    double delay3k = 0;  // at the grid's frequency nearest 3 kHz
    double gain1kDb = 0;
};

const double k3k = 1000.0 * std::pow(2.0, 19.0 / 12);  // 2996.6 Hz

Truth truthOf(const asiosim::RouteConfig& route) {
    const asiosim::RouteKernel kernel = asiosim::routeKernel(route, 0);
    const auto largest = std::max_element(kernel.taps.begin(), kernel.taps.end(),
                                          [](double a, double b) { return std::fabs(a) < std::fabs(b); });
    const double first = static_cast<double>(kernel.firstDelay);
    const double near = first + static_cast<double>(largest - kernel.taps.begin());
    // An inverted path is as late as the same path upright.
    std::vector<double> upright = kernel.taps;
    if (*largest < 0)
        for (double& tap : upright) tap = -tap;
    Truth truth;
    truth.delay1k = phaseDelayOf(upright, first, 1000, near);
    truth.delay3k = phaseDelayOf(upright, first, k3k, near);
    truth.gain1kDb = 20 * std::log10(std::abs(spectrumAt(upright, first, 1000)));
    return truth;
}

struct Input {
    std::vector<asiosim::RouteConfig> routes;
    double noise = 0;  // peak, as a fraction of full scale
    uint32_t format = kFormat32Bit;
    double dcOffset = 0;
};

// Plays the program's test pattern (one full-scale sample) through the
// routes into one input and keeps each sample's top 16 bits.
Column measure(const Input& input, uint64_t seed, uint64_t ticks = 32) {
    asiosim::DeviceConfig dev = simtest::testDevice({kFormat32Bit}, {input.format}, input.routes, 256, ticks);
    dev.inputs[0].dcOffset = input.dcOffset;
    dev.noise = input.noise;
    dev.seed = seed;
    asiosim::Library lib({dev}, "");
    simtest::Recorder recorder(dev, [](uint32_t, uint64_t n) { return n == 0 ? 0x7FFFFFFFu : 0u; });
    EXPECT_EQ(lib.init(0, 0), 1u);
    simtest::enableAll(lib, dev, recorder);
    EXPECT_EQ(lib.start(0, 32), 1u);
    recorder.waitForInputs({0}, ticks);
    EXPECT_EQ(lib.stop(), 1u);
    const int shift = 8 * static_cast<int>(simtest::widthOf(input.format)) - 16;
    Column column(recorder.inputSamples(0));
    for (size_t n = 0; n < column.size(); ++n) column[n] = static_cast<int>(recorder.inputSample(0, n) >> shift);
    return column;
}

InputFigures analyse(const Column& column) {
    TempFolder folder;
    const std::string path = folder.file("report.txt").string();
    std::ofstream(path, std::ios::binary) << reportText({column});
    ReportFigures figures;
    std::string error;
    EXPECT_EQ(readReport(path, 1024, kRate, figures, error), ReportStatus::read) << error;
    return figures.channels.empty() ? InputFigures{} : figures.channels[0];
}

// The response's value at the grid frequency `hz`.
double at(const InputFigures& figures, const std::vector<double>& values, double hz) {
    const auto found = std::find_if(figures.response.hz.begin(), figures.response.hz.end(),
                                    [&](double f) { return std::fabs(f - hz) < 1e-6; });
    if (found == figures.response.hz.end()) return std::nan("");
    return values[static_cast<size_t>(found - figures.response.hz.begin())];
}

// Noise whose RMS, in the report's units, stands `db` below a peak.
double noiseFor(double peak, double db) {
    const double rms = peak / std::pow(10.0, db / 20.0);
    return rms * std::sqrt(3.0) / 32768.0;  // the stand-in's noise is uniform, given by its peak
}

struct PathCase {
    const char* name;
    std::vector<double> filter;  // empty: none
    double gain;
    std::vector<double> fractions;  // each latency is kWhole + a fraction
    double peakToNoiseDb;           // 0: none, unless `noise` gives it
    // How far the sub-sample peak may move other than by the fraction (and,
    // on a symmetric filter, lie from its centre), and how far the delays at
    // 1 and 3 kHz and the gain at 1 kHz may lie from the truth; a negative
    // figure is not checked.
    double subsampleWithin;
    double delayWithin;
    double gainWithinDb;
    const char* verdict;
    uint32_t format = kFormat32Bit;
    double noise = 0;  // a fixed noise peak, as a fraction of full scale
    double dcOffset = 0;
    bool routed = true;
};

void PrintTo(const PathCase& c, std::ostream* out) { *out << c.name; }

class AgainstTheStandIn : public testing::TestWithParam<PathCase> {};

TEST_P(AgainstTheStandIn, FiguresLandOnTheTruth) {
    const PathCase& c = GetParam();
    const auto route = [&](double fraction) {
        return asiosim::RouteConfig{0, 0, kWhole + fraction, c.gain, c.filter};
    };
    Input input;
    input.format = c.format;
    input.dcOffset = c.dcOffset;
    input.noise = c.noise;
    if (c.peakToNoiseDb > 0) {
        input.routes = {route(c.fractions[0])};
        const InputFigures clean = analyse(measure(input, 1));
        input.noise = noiseFor(std::fabs(clean.peak - c.dcOffset * 32768), c.peakToNoiseDb);
    }
    const bool symmetric =
        !c.filter.empty() && std::equal(c.filter.begin(), c.filter.end(), c.filter.rbegin(),
                                        [](double a, double b) { return std::fabs(a - b) < 1e-12; });
    // Noisy cases over a few different noises, so that one lucky draw cannot pass them.
    for (uint64_t seed = 1; seed <= (input.noise > 0 ? 4u : 1u); ++seed) {
        double lowest = HUGE_VAL;
        double highest = -HUGE_VAL;
        for (double fraction : c.fractions) {
            SCOPED_TRACE("seed " + std::to_string(seed) + ", fraction " + std::to_string(fraction));
            input.routes.clear();
            if (c.routed) input.routes.push_back(route(fraction));
            const Column column = measure(input, seed);
            const InputFigures figures = analyse(column);
            const double moved = figures.subsample - fraction;
            lowest = std::min(lowest, moved);
            highest = std::max(highest, moved);
            if (symmetric && c.subsampleWithin >= 0) {
                const double centre = kWhole + fraction + static_cast<double>(c.filter.size() - 1) / 2.0;
                EXPECT_NEAR(figures.subsample, centre, c.subsampleWithin);
            }
            if (c.delayWithin >= 0 || c.gainWithinDb >= 0) {
                const Truth truth = truthOf(route(fraction));
                if (c.delayWithin >= 0) {
                    EXPECT_NEAR(figures.delay1k, truth.delay1k, c.delayWithin);
                    EXPECT_NEAR(at(figures, figures.response.phaseDelay, k3k), truth.delay3k, c.delayWithin);
                    EXPECT_NEAR(figures.delay1kMs, figures.delay1k * 1000.0 / kRate, 1e-9);
                }
                if (c.gainWithinDb >= 0) {
                    EXPECT_NEAR(at(figures, figures.response.gainDb, 1000), truth.gain1kDb, c.gainWithinDb);
                }
            }
            if (input.noise > 0) {
                EXPECT_TRUE(figures.hasRatio) << "noise taken for none";
                if (c.routed) {
                    EXPECT_GE(figures.leadIn, 1000);
                }
            }
            if (input.noise == 0 && c.routed) {
                EXPECT_EQ(figures.noiseRms, 0.0) << "ringing taken for noise";
                EXPECT_FALSE(figures.hasRatio);
            }
            if (*c.verdict != '\0') {
                EXPECT_EQ(figures.verdict, c.verdict);
            }
            if (HasFailure()) {
                // Beside the other temporary files, never in the folder the test runs from.
                const std::filesystem::path saved =
                    std::filesystem::temp_directory_path() /
                    (std::string("asioloop-truth-") + c.name + "-" + std::to_string(seed) + "-" +
                     std::to_string(static_cast<int>(fraction * 100)) + ".txt");
                std::ofstream out(saved);
                for (int value : column) out << value << "\n";
                ADD_FAILURE() << "the column is saved in " << saved.string();
                return;
            }
        }
        if (c.subsampleWithin >= 0 && c.routed) {
            EXPECT_LE(highest - lowest, c.subsampleWithin) << "seed " << seed;
        }
    }
}

const std::vector<double> kSweep = {0.0, 0.25, 0.5, 0.75};

INSTANTIATE_TEST_SUITE_P(
    View, AgainstTheStandIn,
    testing::Values(
        // Without noise, every shape of path: the peak moves with the path,
        // and the delays and the gain are those of its taps.
        PathCase{"bare", {}, 1.0, kSweep, 0, 0.01, 0.01, 0.05, "ok"},
        PathCase{"inverted", {}, -0.8, kSweep, 0, 0.01, 0.01, 0.05, "inverted"},
        PathCase{"linearPhase", kLinearPhase, 0.9, kSweep, 0, 0.01, 0.01, 0.05, "ok"},
        PathCase{"linearPhaseNarrow", linearPhaseLowPass(31, 0.2), 1.0, kSweep, 0, 0.01, 0.01, 0.05, "ok"},
        PathCase{"minimumPhase", kAdc, 1.0, kSweep, 0, 0.01, 0.01, 0.05, "ok"},
        PathCase{"converterPair", kConverterPair, 1.0, kSweep, 0, 0.01, 0.01, 0.05, "ok"},
        PathCase{"onePole", onePole(0.6), 1.0, kSweep, 0, 0.01, 0.01, 0.05, "ok"},
        PathCase{"dcBlockerBehindConverter", convolve(dcBlocker(0.995, 3000), kAdc), 1.0, kSweep, 0, 0.01, 0.01,
                 0.05, "ok"},
        // A plateau of clipped samples, 3 to 5 of them: restored from its
        // flanks, it gives the pulse's centre and moves with it, and clipped.
        PathCase{"clipped", linearPhaseLowPass(31, 0.2), 6.0, kSweep, 0, 0.01, -1, -1, "clipped"},
        PathCase{"clippedWiderBand", linearPhaseLowPass(31, 0.3), 6.0, kSweep, 0, 0.01, -1, -1, "clipped"},
        // An offset moves nothing, and a quiet 24-bit input has a noise floor.
        PathCase{"dcOffset", kLinearPhase, 0.6, kSweep, 0, 0.01, 0.01, 0.05, "ok", kFormat32Bit, 0, 0.3},
        PathCase{"quiet24Bit", kConverterPair, 1.0, kSweep, 0, 0.01, 0.01, 0.05, "ok", kFormat24Bit, 2e-5},
        PathCase{"quieter24Bit", {}, 1.0, {0.5}, 0, 0.01, 0.01, 0.05, "ok", kFormat24Bit, 3e-6},
        // An input with no route: noise alone is weak, nothing at all silent.
        PathCase{"openInput", {}, 1.0, {0}, 0, -1, -1, -1, "weak", kFormat32Bit, 1e-4, 0, false},
        PathCase{"openInput24Bit", {}, 1.0, {0}, 0, -1, -1, -1, "weak", kFormat24Bit, 2e-5, 0, false},
        PathCase{"unconnected", {}, 1.0, {0}, 0, -1, -1, -1, "silent", kFormat32Bit, 0, 0, false},
        // Noise at 40 and 24 dB under the peak (at 20 an input is weak and has
        // no figures). The bounds hold the worst of 300 draws of each path at
        // fractions across the sample: the phase
        // delay at 1 kHz rests on what the window sums at that frequency,
        // where the noise weighs as much as anywhere and a tenth of a radian
        // is nearly a sample, so it needs far more signal than the peak's
        // position.
        PathCase{"noise40", {}, 1.0, kSweep, 40, 0.04, 0.6, 0.8, "ok"},
        PathCase{"noise40LinearPhase", kLinearPhase, 1.0, kSweep, 40, 0.04, 0.6, 0.8, "ok"},
        PathCase{"noise40ConverterPair", kConverterPair, 1.0, kSweep, 40, 0.04, 0.6, 0.8, "ok"},
        PathCase{"noise40Narrow", linearPhaseLowPass(31, 0.2), 1.0, kSweep, 40, 0.04, 0.6, 0.8, "ok"},
        PathCase{"noise24", {}, 1.0, kSweep, 24, 0.2, 2.5, 8, ""},
        PathCase{"noise24LinearPhase", kLinearPhase, -1.0, kSweep, 24, 0.2, 2.5, 8, ""},
        PathCase{"noise24ConverterPair", kConverterPair, 1.0, kSweep, 24, 0.45, 2.5, 8, ""},
        // Noise riding on a wide pulse is no second arrival.
        PathCase{"noise30Wide", linearPhaseLowPass(301, 0.01), 1.0, {0.5}, 30, -1, -1, -1, "ok"}),
    [](const testing::TestParamInfo<PathCase>& test) { return std::string(test.param.name); });

// The stand-in's fractional delay, by the same direct sum: a tone at 1 or
// 3 kHz comes back just the fraction late.
TEST(StandInTruth, FractionalDelayDelaysTheAudioBandByTheFraction) {
    for (double fraction : {0.1, 0.25, 0.5, 0.75, 0.9}) {
        const std::vector<double> taps = asiosim::fractionalDelayTaps(fraction);
        const double first = 1.0 - static_cast<double>(asiosim::kFractionalHalfTaps);
        for (double hz : {1000.0, 3000.0}) {
            EXPECT_NEAR(phaseDelayOf(taps, first, hz, 0), fraction, 1e-4) << fraction << " at " << hz;
            EXPECT_NEAR(std::abs(spectrumAt(taps, first, hz)), 1.0, 1e-5) << fraction << " at " << hz;
        }
    }
}

// Two routes into one input: a second peak within 6 dB, far enough away,
// leaves the latency open; a weaker or a nearer one does not.
TEST(AmbiguousPaths, NeedASecondPeakWithin6dBMoreThan8SamplesAway) {
    struct Case {
        double second;  // the second route's gain
        double apart;   // its latency after the first's
        const char* verdict;
    };
    const Case cases[] = {{0.7, 200, "ambiguous"}, {-0.55, 9, "ambiguous"}, {0.45, 200, "ok"}, {0.9, 5, "ok"},
                          {1.2, 200, "ambiguous"}};
    for (const Case& c : cases) {
        Input input;
        input.routes = {{0, 0, 600, 1.0, {}}, {0, 0, 600 + c.apart, c.second, {}}};
        EXPECT_EQ(analyse(measure(input, 1, 8)).verdict, c.verdict) << "gain " << c.second << ", " << c.apart << " samples apart";
    }
}

}  // namespace

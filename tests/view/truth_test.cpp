// The viewer's figures against the stand-in's truth: the test impulse goes
// through a simulated path whose latency, filter and noise are known, what
// comes back is kept as the program keeps it (each sample's top 16 bits),
// and the analysis of the resulting report must land within the accuracy
// promised for that path. A case that misses saves its column, so the
// signal can be looked at.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "harness.h"
#include "library.h"
#include "report_reader.h"
#include "report_text.h"
#include "test_support.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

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

struct Path {
    double latency = 0;
    double gain = 1.0;
    std::vector<double> filter;
};

// Plays the program's test pattern (one full-scale 32-bit sample) through
// the paths into one input and keeps each sample's top 16 bits.
Column measure(const std::vector<Path>& paths, double noise, uint64_t seed, uint64_t ticks = 16) {
    asiosim::DeviceConfig dev = simtest::testDevice({18}, {18}, {}, 256, ticks);
    for (const Path& path : paths) dev.routes.push_back({0, 0, path.latency, path.gain, path.filter});
    dev.noise = noise;
    dev.seed = seed;
    asiosim::Library lib({dev}, "");
    simtest::Recorder recorder(dev, [](uint32_t, uint64_t n) { return n == 0 ? 0x7FFFFFFFu : 0u; });
    EXPECT_EQ(lib.init(0, 0), 1u);
    simtest::enableAll(lib, dev, recorder);
    EXPECT_EQ(lib.start(0, 32), 1u);
    recorder.waitForInputs({0}, ticks);
    EXPECT_EQ(lib.stop(), 1u);
    Column column(recorder.inputSamples(0));
    for (size_t n = 0; n < column.size(); ++n)
        column[n] = static_cast<int16_t>(static_cast<uint32_t>(recorder.inputSample(0, n)) >> 16);
    return column;
}

InputFigures analyse(const Column& column) {
    TempFolder folder;
    const std::string path = folder.file("report.txt").string();
    std::ofstream(path, std::ios::binary) << reportText({column});
    ReportFigures figures;
    std::string error;
    EXPECT_EQ(readReport(path, 1024, 48000, figures, error), ReportStatus::read) << error;
    return figures.channels.empty() ? InputFigures{} : figures.channels[0];
}

// Noise whose RMS, in the report's units, stands `db` below a peak.
double noiseFor(double peak, double db) {
    const double rms = peak / std::pow(10.0, db / 20.0);
    return rms * std::sqrt(3.0) / 32768.0;  // the stand-in's noise is uniform, given by its peak
}

struct TruthCase {
    const char* name;
    Path path;
    double peakToNoiseDb;  // 0: no noise
    double within;         // samples, for the sub-sample figure
    const char* verdict;   // empty: not checked
};

void PrintTo(const TruthCase& c, std::ostream* out) { *out << c.name; }

class AgainstTheStandIn : public testing::TestWithParam<TruthCase> {};

TEST_P(AgainstTheStandIn, SubsampleAndNoiseFloorLandOnTheTruth) {
    const TruthCase& c = GetParam();
    const double delay = c.path.filter.empty() ? 0.0 : static_cast<double>(c.path.filter.size() - 1) / 2.0;
    const double truth = c.path.latency + delay;
    // The peak the path gives, for the noise that stands the given dB under it.
    const double peak = std::fabs(analyse(measure({c.path}, 0.0, 1)).peak);
    const double noise = c.peakToNoiseDb > 0 ? noiseFor(peak, c.peakToNoiseDb) : 0.0;
    // Noisy cases over a few different noises, so that one lucky draw cannot pass them.
    for (uint64_t seed = 1; seed <= (noise > 0 ? 4u : 1u); ++seed) {
        const Column column = measure({c.path}, noise, seed);
        const InputFigures channel = analyse(column);
        SCOPED_TRACE("seed " + std::to_string(seed));
        EXPECT_NEAR(channel.subsample, truth, c.within);
        EXPECT_GE(channel.leadIn, 1000);
        if (noise == 0) {
            EXPECT_EQ(channel.noiseRms, 0.0) << "ringing taken for noise";
            EXPECT_FALSE(channel.hasRatio);
        } else {
            EXPECT_NEAR(channel.noiseRms, noise * 32768.0 / std::sqrt(3.0), 0.1 * noise * 32768.0 / std::sqrt(3.0));
        }
        if (*c.verdict != '\0') {
            EXPECT_EQ(channel.verdict, c.verdict);
        }
        if (HasFailure()) {
            // Beside the other temporary files, never in the folder the test runs from.
            const std::filesystem::path saved = std::filesystem::temp_directory_path() /
                                                (std::string("asioloop-truth-") + c.name + "-" + std::to_string(seed) + ".txt");
            std::ofstream out(saved);
            for (int value : column) out << value << "\n";
            ADD_FAILURE() << "the column is saved in " << saved.string();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    View, AgainstTheStandIn,
    testing::Values(
        // A bare impulse at a whole latency is exactly where it is.
        TruthCase{"wholeBare", {1549, 1.0, {}}, 0, 0.0, "ok"},
        // Fractional latencies through the band-limited delay.
        TruthCase{"fraction03", {1549.3, 1.0, {}}, 0, 0.01, "ok"},
        TruthCase{"fraction05", {1549.5, 1.0, {}}, 0, 0.01, "ok"},
        TruthCase{"fraction075Inverted", {1549.75, -0.8, {}}, 0, 0.01, "inverted"},
        // A narrower band and a filter with pre-ringing: its ringing is never noise.
        TruthCase{"fraction025Narrow", {1549.25, 1.0, linearPhaseLowPass(31, 0.2)}, 0, 0.01, "ok"},
        TruthCase{"preRinging", {1500, 0.9, linearPhaseLowPass(63, 0.42)}, 0, 0.01, "ok"},
        TruthCase{"preRingingFraction", {1500.6, 0.9, linearPhaseLowPass(63, 0.42)}, 0, 0.01, "ok"},
        // Noise: 50 dB and more keep the figure to a hundredth.
        TruthCase{"noise50", {1549.3, 1.0, {}}, 50, 0.01, "ok"},
        TruthCase{"noise50Filtered", {1500.4, 1.0, linearPhaseLowPass(63, 0.42)}, 50, 0.01, "ok"},
        TruthCase{"noise40", {1549.5, 1.0, {}}, 40, 0.03, "ok"},
        TruthCase{"noise40Narrow", {1549.25, 1.0, linearPhaseLowPass(31, 0.2)}, 40, 0.03, "ok"},
        TruthCase{"noise20", {1549.75, 1.0, {}}, 20, 0.15, ""},
        TruthCase{"noise20Filtered", {1500.5, -1.0, linearPhaseLowPass(63, 0.42)}, 20, 0.15, ""}),
    [](const testing::TestParamInfo<TruthCase>& test) { return std::string(test.param.name); });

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
        const Column column = measure({{600, 1.0, {}}, {600 + c.apart, c.second, {}}}, 0.0, 1, 4);
        EXPECT_EQ(analyse(column).verdict, c.verdict) << "gain " << c.second << ", " << c.apart << " samples apart";
    }
}

}  // namespace

// Realistic signal paths: the band-limited fractional delay, a route's
// filter, the whole buffers a driver keeps in the loop, and the extra delay a
// device may draw at each start. These are the truths that the viewer's
// figures are measured against, so they are checked here on their own.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <regex>
#include <set>

#include "engine.h"
#include "harness.h"
#include "library.h"

using asiosim::DeviceConfig;
using asiosim::Library;
using simtest::Recorder;

namespace {

constexpr double kPi = 3.14159265358979323846;

// The frequency response of taps at tap 0 = delay 0, at f cycles a sample.
std::complex<double> responseAt(const std::vector<double>& taps, double f) {
    std::complex<double> sum = 0;
    for (size_t m = 0; m < taps.size(); ++m) sum += taps[m] * std::polar(1.0, -2 * kPi * f * static_cast<double>(m));
    return sum;
}

class FractionalDelay : public testing::TestWithParam<double> {};

// Flat to 0.45 of the rate, delayed by exactly the fraction there, and
// nothing left to alias from half the rate on.
TEST_P(FractionalDelay, IsFlatDelayedByItsFractionAndBandLimited) {
    const double fraction = GetParam();
    const std::vector<double> taps = asiosim::fractionalDelayTaps(fraction);
    ASSERT_EQ(taps.size(), 2 * asiosim::kFractionalHalfTaps);
    const double centre = asiosim::kFractionalHalfTaps - 1 + fraction;  // from tap 0
    for (double f = 0.0; f <= 0.45 + 1e-9; f += 0.01) {
        const std::complex<double> h = responseAt(taps, f);
        EXPECT_NEAR(std::abs(h), 1.0, 2e-3) << "gain at " << f;
        if (f > 0) {
            // What is left of the phase once the nominal delay is undone.
            const double residual = std::arg(h * std::polar(1.0, 2 * kPi * f * centre));
            EXPECT_NEAR(residual / (2 * kPi * f), 0.0, 1e-3) << "delay at " << f;
        }
    }
    for (double f = 0.5; f <= 1.0 - 0.5 + 1e-9; f += 0.01) EXPECT_LT(std::abs(responseAt(taps, f)), 3e-4) << f;
}

INSTANTIATE_TEST_SUITE_P(Fractions, FractionalDelay, testing::Values(0.25, 0.3, 0.5, 0.75, 0.01, 0.99));

// Float samples, so what comes back can be compared with the taps.
uint32_t impulseAtZero(uint32_t, uint64_t n) { return n == 0 ? simtest::floatBits(0.5f) : 0; }

TEST(Paths, FilterAndFractionalLatencyShapeWhatArrives) {
    // Input 0: a whole latency with a filter, which counts from its first
    // tap, after a gain. Input 1: a fractional latency alone.
    DeviceConfig dev = simtest::testDevice({19, 19}, {19, 19}, {}, 64, 4);
    dev.routes.push_back({0, 0, 60, 2.0, {0.25, 0.5, -0.125}});
    dev.routes.push_back({1, 1, 100.5, 1.0, {}});
    Library lib({dev}, "");
    Recorder rec(dev, impulseAtZero);
    ASSERT_EQ(lib.init(0, 0), 1u);
    simtest::enableAll(lib, dev, rec);
    ASSERT_EQ(lib.start(0, 32), 1u);
    rec.waitForInputs({0, 1}, dev.maxTicks);
    ASSERT_EQ(lib.stop(), 1u);

    const std::vector<double> fractional = asiosim::fractionalDelayTaps(0.5);
    const size_t first = 100 - (asiosim::kFractionalHalfTaps - 1);
    for (size_t n = 0; n < rec.inputSamples(0); ++n) {
        const double filtered = n == 60 ? 0.25 : n == 61 ? 0.5 : n == 62 ? -0.125 : 0.0;
        EXPECT_EQ(simtest::bitsFloat(static_cast<uint32_t>(rec.inputSample(0, n))), static_cast<float>(filtered)) << n;
        const double delayed = n >= first && n < first + fractional.size() ? 0.5 * fractional[n - first] : 0.0;
        EXPECT_EQ(simtest::bitsFloat(static_cast<uint32_t>(rec.inputSample(1, n))), static_cast<float>(delayed)) << n;
    }
}

// A device that keeps `loopBuffers` whole buffers in the loop, and where its
// signal must arrive: the route's latency plus that many buffers, in samples.
struct LoopCase {
    uint32_t loopBuffers;
    uint32_t bufferSamples;
    double latency;
    double arrival;
};

void PrintTo(const LoopCase& c, std::ostream* os) {
    *os << c.loopBuffers << " x " << c.bufferSamples << " + " << c.latency;
}

class LoopBuffers : public testing::TestWithParam<LoopCase> {};

// A sine from sample 0 comes back as the same sine from its arrival on:
// bit for bit at a whole arrival, and within the fractional delay's passband
// error (below 1e-5 here) at a fractional one, where a delay wrong by a
// hundredth of a sample would be off by 3e-3. Before the arrival (before the
// band-limited delay's lead of 47 samples, at a fractional one) the input is
// silent.
TEST_P(LoopBuffers, DelayEveryRouteByThatManyBuffers) {
    const LoopCase c = GetParam();
    constexpr double kCycles = 0.1;  // a sample
    const auto sine = [](double n) { return static_cast<float>(0.5 * std::sin(2 * kPi * kCycles * n)); };
    const double whole = std::floor(c.arrival);
    const auto ticks = static_cast<uint64_t>((whole + 400) / c.bufferSamples) + 1;
    DeviceConfig dev = simtest::testDevice({19}, {19}, {{0, 0, c.latency, 1.0}}, c.bufferSamples, ticks);
    dev.loopBuffers = c.loopBuffers;
    Library lib({dev}, "");
    Recorder rec(dev, [&](uint32_t, uint64_t n) { return simtest::floatBits(sine(static_cast<double>(n))); });
    ASSERT_EQ(lib.init(0, 0), 1u);
    simtest::enableAll(lib, dev, rec);
    ASSERT_EQ(lib.start(0, 32), 1u);
    rec.waitForInputs({0}, ticks);
    ASSERT_EQ(lib.stop(), 1u);

    const bool fractional = whole != c.arrival;
    const double silentBefore = fractional ? whole - (asiosim::kFractionalHalfTaps - 1) : whole;
    const double settledFrom = fractional ? whole + asiosim::kFractionalHalfTaps + 1 : whole;
    for (size_t n = 0; n < rec.inputSamples(0); ++n) {
        const float got = simtest::bitsFloat(static_cast<uint32_t>(rec.inputSample(0, n)));
        const auto at = static_cast<double>(n);
        if (at < silentBefore) {
            ASSERT_EQ(got, 0.0f) << n;
        } else if (at >= settledFrom && fractional) {
            ASSERT_NEAR(got, 0.5 * std::sin(2 * kPi * kCycles * (at - c.arrival)), 2e-4) << n;
        } else if (at >= settledFrom) {
            ASSERT_EQ(got, sine(at - c.arrival)) << n;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, LoopBuffers,
    testing::Values(LoopCase{0, 64, 100, 100}, LoopCase{2, 64, 100, 228}, LoopCase{3, 64, 100, 292},
                    LoopCase{2, 100, 37, 237}, LoopCase{1, 48, 0, 48}, LoopCase{2, 256, 60.25, 572.25},
                    LoopCase{3, 128, 47.5, 431.5}, LoopCase{2, 96, 549.75, 741.75}));

TEST(Paths, EachStartDrawsOneExtraDelayForEveryRouteAndTracesIt) {
    simtest::TempDir dir;
    const std::string trace = dir.file("trace.txt");
    DeviceConfig dev = simtest::testDevice({19, 19}, {19, 19}, {}, 64, 20);
    dev.routes.push_back({0, 0, 10, 1.0, {}});
    dev.routes.push_back({1, 1, 20, 1.0, {}});
    dev.latencyJitter = 1000;  // the whole run holds 1280 samples
    Library lib({dev}, trace);
    ASSERT_EQ(lib.init(0, 0), 1u);

    std::vector<uint64_t> offsets;
    const std::regex started("BASS_ASIO_Start\\(0, 32\\) = 1\nlatency offset: ([0-9]+)\n");
    for (int run = 0; run < 5; ++run) {
        Recorder rec(dev, impulseAtZero);
        simtest::enableAll(lib, dev, rec);
        ASSERT_EQ(lib.start(0, 32), 1u);
        rec.waitForInputs({0, 1}, dev.maxTicks);
        ASSERT_EQ(lib.stop(), 1u);

        // The offset is traced on the line after this start's own.
        const std::string text = simtest::readFile(trace);
        std::vector<uint64_t> traced;
        for (auto it = std::sregex_iterator(text.begin(), text.end(), started); it != std::sregex_iterator(); ++it)
            traced.push_back(std::stoull((*it)[1]));
        ASSERT_EQ(traced.size(), static_cast<size_t>(run + 1)) << text;
        const uint64_t offset = traced.back();
        ASSERT_LE(offset, 1000u);
        offsets.push_back(offset);
        for (uint32_t ch = 0; ch < 2; ++ch) {
            size_t arrived = SIZE_MAX;
            for (size_t n = 0; n < rec.inputSamples(ch) && arrived == SIZE_MAX; ++n)
                if (rec.inputSample(ch, n) != 0) arrived = n;
            EXPECT_EQ(static_cast<double>(arrived), dev.routes[ch].latency + static_cast<double>(offset))
                << "run " << run << " input " << ch;
        }
    }
    // Five draws from 1001 values are all the same once in 10^12 series.
    EXPECT_GT(std::set<uint64_t>(offsets.begin(), offsets.end()).size(), 1u);
    ASSERT_EQ(lib.free(), 1u);
}

TEST(Paths, DevicesWithoutJitterTraceNoOffset) {
    simtest::TempDir dir;
    const std::string trace = dir.file("trace.txt");
    DeviceConfig dev = simtest::testDevice({19}, {19}, {{0, 0, 10, 1.0}}, 64, 2);
    Library lib({dev}, trace);
    Recorder rec(dev, impulseAtZero);
    ASSERT_EQ(lib.init(0, 0), 1u);
    simtest::enableAll(lib, dev, rec);
    ASSERT_EQ(lib.start(0, 32), 1u);
    rec.waitForInputs({0}, dev.maxTicks);
    ASSERT_EQ(lib.stop(), 1u);
    EXPECT_EQ(simtest::readFile(trace).find("latency offset"), std::string::npos);
}

}  // namespace

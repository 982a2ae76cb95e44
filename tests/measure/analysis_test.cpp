// The viewer's analysis on small synthetic reports: where it puts the peak,
// the onset and the sub-sample estimate, how it measures the noise before
// the onset, which verdict it gives, and what it keeps for the plots.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>

#include "bandlimited.h"
#include "report_reader.h"
#include "scan.h"
#include "report_text.h"
#include "test_support.h"

namespace {

// Writes the report and reads it back through the real reader.
ReportFigures analyse(const std::string& text, int64_t window = 16, uint32_t rate = 48000) {
    TempFolder folder;
    const std::string path = folder.file("report.txt").string();
    std::ofstream(path, std::ios::binary) << text;
    ReportFigures figures;
    std::string error;
    EXPECT_EQ(readReport(path, window, rate, figures, error), ReportStatus::read) << error;
    return figures;
}

InputFigures analyseOne(const Column& column) {
    const ReportFigures figures = analyse(reportText({column}));
    return figures.channels.empty() ? InputFigures{} : figures.channels[0];
}

struct VerdictCase {
    const char* name;
    Column values;
    const char* verdict;
    int64_t position;
    int polarity;
    double onset;
    bool hasRatio;
};

void PrintTo(const VerdictCase& c, std::ostream* out) {
    *out << c.name;
}

class Verdicts : public ::testing::TestWithParam<VerdictCase> {};

TEST_P(Verdicts, FollowFromThePeakAndTheNoise) {
    const VerdictCase& c = GetParam();
    const InputFigures channel = analyseOne(c.values);
    EXPECT_EQ(channel.verdict, c.verdict);
    EXPECT_EQ(channel.position, c.position);
    EXPECT_EQ(channel.polarity, c.polarity);
    // The onset is measured from the lead-in's mean, which the small noise
    // here or an earlier arrival in the lead-in moves a little.
    EXPECT_NEAR(channel.onset, c.onset, 0.005);
    EXPECT_EQ(channel.hasRatio, c.hasRatio);
}

INSTANTIATE_TEST_SUITE_P(
    View, Verdicts,
    ::testing::Values(
        // The onset is where the rise crosses half the peak, between the samples.
        VerdictCase{"cleanImpulse", with(noise(200, 30), 120, {30000}), "ok", 120, 1, 119.5, true},
        VerdictCase{"invertedImpulse", with(noise(200, 30), 120, {-30000}), "inverted", 120, -1, 119.5, true},
        // One full-scale sample is what a clean loopback of the test pattern gives.
        VerdictCase{"singleFullScaleIsClean", with(noise(200, 30), 120, {32767}), "ok", 120, 1, 119.5, true},
        VerdictCase{"clippedRun", with(noise(200, 30), 120, {20000, 32767, 32767, 20000}), "clipped", 121, 1,
                    119 + 16383.5 / 20000, true},
        // The first peak is clipped-negative; the run that holds it clips. Its
        // rise is the fall from +32767 through -16384.
        VerdictCase{"clippedAcrossSigns", with(noise(200, 30), 120, {32767, -32768}), "clipped", 121, -1,
                    120 + 49151.0 / 65535, true},
        // Full-scale samples in a later run do not make this one clip; they
        // are a second peak within 6 dB, so the latency is ambiguous.
        VerdictCase{"clipElsewhereIsASecondPeak", with(with(noise(200, 30), 150, {32767, 0, 32767}), 120, {-32768}),
                    "ambiguous", 120, -1, 119.5, true},
        // Clipping outranks a second peak, polarity and noise.
        VerdictCase{"clippedAndInverted", with(noise(200, 30), 120, {-32768, -32768}), "clipped", 120, -1, 119.5, true},
        VerdictCase{"clippedBeforeAmbiguous", with(with(noise(200, 30), 60, {30000}), 120, {32767, 32767}), "clipped",
                    120, 1, 119.5, true},
        // A second peak more than 8 samples before the largest, or one just 8 away.
        VerdictCase{"secondPeakBefore", with(with(noise(200, 30), 100, {-16000}), 120, {30000}), "ambiguous", 120, 1,
                    119.5, true},
        VerdictCase{"secondPeakTooNear", with(with(noise(200, 30), 112, {-16000}), 120, {30000}), "ok", 120, 1, 119.5,
                    true},
        VerdictCase{"secondPeakTooWeak", with(with(noise(200, 30), 60, {14000}), 120, {30000}), "ok", 120, 1, 119.5,
                    true},
        VerdictCase{"buriedInNoise", with(noise(200, 3000), 120, {15000}), "weak", 120, 0, 119.5, true},
        VerdictCase{"weakOutranksInverted", with(noise(200, 3000), 120, {-15000}), "weak", 120, 0, 119.5, true},
        VerdictCase{"silence", Column(50, 0), "silent", -1, 0, -1, false},
        // One value throughout is silent too, whatever the value: the
        // header's peak is its first row, and nothing is measured from it.
        VerdictCase{"constantOffset", Column(50, -3), "silent", 0, 0, -1, false},
        // The first of equal magnitudes is the peak, whatever its sign; the
        // second is only 3 samples away.
        VerdictCase{"equalMagnitudesOppositeSigns", with(noise(200, 30), 50, {-9000, 0, 0, 9000}), "inverted", 50, -1,
                    49 + 4480.0 / 8980, true},
        // No sample before the onset: the noise is measured after the response.
        VerdictCase{"peakInFirstSample", with(noise(40, 3000), 0, {9000}), "weak", 0, 0, 0, true},
        VerdictCase{"peakInLastSample", with(noise(40, 30), 39, {9000}), "ok", 39, 1, 38 + 4490.0 / 8990, true},
        // A floor of exactly zero gives no ratio either.
        VerdictCase{"silentBeforeTheOnset", with(Column(40, 0), 10, {100, 5}), "ok", 10, 1, 9.5, false}),
    [](const ::testing::TestParamInfo<VerdictCase>& test) { return std::string(test.param.name); });

TEST(ViewAnalysis, NoiseFloorIsTheLeadInBeforeTheResponseAndEverythingStandsOnItsMean) {
    // A resting level of 1000: the pulse is 20000 high above it, so the rise
    // crosses half between 10000 and 17000, and 11500 does not break it. The
    // response begins with the 5000 before it, and the lead-in ends a margin
    // of 8 samples before that: its two values off the rest, their mean
    // removed, are the noise, and the mean is the level the height and the
    // half height are measured from.
    Column values = with(Column(200, 1000), 160, {5000, 10000, 17000, 11500, 21000, 4000});
    values = with(values, 10, {994, 1008});
    const InputFigures channel = analyseOne(values);
    EXPECT_EQ(channel.position, 164);
    const double mean = 1000 + 2.0 / 152;
    const double half = (21000 - mean) / 2;
    EXPECT_NEAR(channel.onset, 161 + (half - (10000 - mean)) / 7000, 1e-12);
    EXPECT_EQ(channel.leadIn, 152);
    const double rms = std::sqrt((36.0 + 64.0) / 152 - (mean - 1000) * (mean - 1000));
    EXPECT_NEAR(channel.noiseRms, rms, 1e-12);
    EXPECT_NEAR(channel.peakToNoiseDb, 20 * std::log10((21000 - mean) / rms), 1e-9);
}

TEST(ViewAnalysis, SubsampleIsTheExtremeOfTheBandLimitedSignal) {
    // A lone sample is exactly where it stands, at the edges of the run too.
    for (size_t at : {size_t{0}, size_t{11}, size_t{29}})
        EXPECT_EQ(analyseOne(with(Column(30, 0), at, {20000})).subsample, static_cast<double>(at)) << at;
    // Two equal samples: exactly between them.
    EXPECT_NEAR(analyseOne(with(Column(30, 0), 10, {20000, 20000})).subsample, 10.5, 1e-9);
    // A heavier neighbour pulls the peak towards it, not past the midpoint,
    // and the mirrored signal gives the mirrored position.
    const double late = analyseOne(with(Column(30, 0), 10, {10000, 20000, 15000})).subsample;
    EXPECT_GT(late, 11.0);
    EXPECT_LT(late, 11.5);
    EXPECT_NEAR(analyseOne(with(Column(30, 0), 10, {15000, 20000, 10000})).subsample, 22.0 - late, 1e-9);
    // Polarity is taken into account: a negative pulse peaks where the positive one does.
    EXPECT_NEAR(analyseOne(with(Column(30, 0), 10, {-10000, -20000, -15000})).subsample, late, 1e-9);
}

// Where the reconstruction does not bend over at the extreme, noise moves
// it by an amount the first order cannot tell: no deviation, rather than
// none at all. A lone sample bends.
TEST(ViewAnalysis, APeakThatDoesNotBendHasNoDeviation) {
    double deviation = 0.0;
    bandLimitedPeak(std::vector<double>(64, 0.0), 0, 32, 1, &deviation);
    EXPECT_TRUE(std::isnan(deviation)) << deviation;
    std::vector<double> lone(64, 0.0);
    lone[32] = -1.0;
    EXPECT_EQ(bandLimitedPeak(lone, 0, 32, -1, &deviation), 32.0);
    EXPECT_TRUE(std::isfinite(deviation) && deviation > 0) << deviation;
}

TEST(ViewAnalysis, APlainDelayIsThatDelayAtEveryFrequencyOfTheGrid) {
    // The grid runs by 1/12 octaves through 1 kHz, from the first step at or
    // above 20 Hz to the last at or below 0.45 of the rate.
    const InputFigures channel = analyseOne(with(Column(1200, 0), 549, {-20000}));
    const std::vector<double>& hz = channel.response.hz;
    ASSERT_FALSE(hz.empty());
    EXPECT_NEAR(hz.front(), 1000 * std::pow(2.0, -67 / 12.0), 1e-9);
    EXPECT_LE(hz.back(), 0.45 * 48000);
    EXPECT_GT(hz.back() * std::pow(2.0, 1 / 12.0), 0.45 * 48000);
    ASSERT_EQ(channel.response.gainDb.size(), hz.size());
    for (size_t k = 0; k < hz.size(); ++k) {
        // Inverted, and as late as upright.
        EXPECT_NEAR(channel.response.phaseDelay[k], 549, 1e-9) << hz[k];
        EXPECT_NEAR(channel.response.groupDelay[k], 549, 1e-9) << hz[k];
        EXPECT_NEAR(channel.response.gainDb[k], 20 * std::log10(20000 / 32768.0), 1e-9) << hz[k];
    }
    EXPECT_NEAR(channel.delay1k, 549, 1e-9);
    EXPECT_NEAR(channel.delay1kMs, 549 / 48.0, 1e-9);
}

TEST(ViewAnalysis, LatencyInMillisecondsFollowsTheRate) {
    const std::string text = reportText({with(Column(600, 0), 441, {100})});
    EXPECT_DOUBLE_EQ(analyse(text, 16, 44100).channels[0].latencyMs, 10.0);
    EXPECT_DOUBLE_EQ(analyse(text, 16, 48000).channels[0].latencyMs, 9.1875);
}

TEST(ViewAnalysis, ColumnsAreAnalysedEachOnItsOwn) {
    const ReportFigures figures =
        analyse(reportText({with(noise(300, 30), 120, {30000}), Column(300, 0), with(noise(300, 30), 250, {-26000})}));
    ASSERT_EQ(figures.channels.size(), 3u);
    EXPECT_EQ(figures.rows, 300);
    EXPECT_EQ(figures.channels[0].position, 120);
    EXPECT_EQ(figures.channels[1].verdict, "silent");
    EXPECT_EQ(figures.channels[2].position, 250);
    EXPECT_EQ(figures.channels[2].verdict, "inverted");
    for (int k = 0; k < 3; ++k) EXPECT_EQ(figures.channels[static_cast<size_t>(k)].input, k);
}

TEST(ViewAnalysis, WindowIsCutAtTheEdgesOfTheRun) {
    const Column values = with(noise(100, 30), 5, {9000});
    const InputFigures early = analyse(reportText({values}), 10).channels[0];
    EXPECT_EQ(early.windowStart, 0);
    EXPECT_EQ(early.window, std::vector<int16_t>(values.begin(), values.begin() + 16));

    const InputFigures late = analyse(reportText({with(noise(100, 30), 95, {9000})}), 10).channels[0];
    EXPECT_EQ(late.windowStart, 85);
    EXPECT_EQ(late.window.size(), 15u);
    EXPECT_EQ(late.window[10], 9000);
}

TEST(ViewAnalysis, OverviewStaysSmallAndKeepsEveryExtreme) {
    // Long enough to be halved more than once, and not a multiple of a bucket.
    const size_t rows = 3 * kOverviewBuckets + 5;
    Column values = with(noise(rows, 30), 7000, {31000});
    values = with(values, rows - 1, {-29000});
    const ReportFigures figures = analyse(reportText({values}));
    const InputFigures& channel = figures.channels[0];
    ASSERT_EQ(figures.bucketSize, 4);
    ASSERT_EQ(channel.overviewMin.size(), (rows + 3) / 4);
    ASSERT_EQ(channel.overviewMax.size(), channel.overviewMin.size());
    // Each pair is the true extreme of its stretch of samples.
    for (size_t b = 0; b < channel.overviewMin.size(); ++b) {
        const auto first = values.begin() + static_cast<std::ptrdiff_t>(4 * b);
        const auto last = values.begin() + static_cast<std::ptrdiff_t>(std::min(rows, 4 * b + 4));
        ASSERT_EQ(channel.overviewMin[b], *std::min_element(first, last)) << b;
        ASSERT_EQ(channel.overviewMax[b], *std::max_element(first, last)) << b;
    }
}

}  // namespace

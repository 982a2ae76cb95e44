// A series' settings against truths set here: the median's interval over
// seeded runs that vary from start to start, how the runs of a setting
// relate between starts (and which are left out of the fit), a buffer size
// the driver did not take, and the one kind of figure a setting's median is
// of.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "draws.h"
#include "series.h"
#include "words.h"

namespace {

// An input with a signal: its sub-sample peak with a 95 % half-width (0:
// none holds), and the delay at 1 kHz where `delay1k` is above 0.
InputFigures trip(double subsample, double half, double delay1k = 0, double delay1kHalf = 0) {
    InputFigures channel;
    channel.signal = true;
    channel.subsample = subsample;
    channel.hasSubsample95 = half > 0;
    channel.subsample95 = half;
    channel.hasDelay1k = delay1k > 0;
    channel.delay1k = delay1k;
    channel.hasDelay1k95 = delay1kHalf > 0;
    channel.delay1k95 = delay1kHalf;
    return channel;
}

InputFigures silent() {
    InputFigures channel;
    channel.verdict = "silent";
    return channel;
}

RunFigures runOf(const InputFigures& channel, uint32_t number = 0) {
    RunFigures run;
    run.run = number;
    run.figures.channels.push_back(channel);
    return run;
}

// The runs of one setting at 48 kHz, appended to `runs`.
SettingRuns settingOf(uint32_t buffer, std::vector<RunFigures>& runs, const std::vector<RunFigures>& its) {
    SettingRuns setting;
    setting.rate = 48000;
    setting.bufferSamples = buffer;
    for (const RunFigures& run : its) {
        setting.runs.push_back(runs.size());
        runs.push_back(run);
    }
    setting.attempted = static_cast<int>(its.size());
    return setting;
}

// Each run's figure is the truth, plus an offset that its start draws (σ
// `between`), plus its own noise (σ `noise`), which its own 95 % interval
// (1.96 σ) states. How often does the median's interval hold the truth?
double coverage(int runs, double between, double noise, uint64_t seed) {
    constexpr int kDraws = 20000;
    constexpr double kTruth = 612.25;
    uint64_t state = seed;
    int covered = 0;
    for (int draw = 0; draw < kDraws; ++draw) {
        std::vector<RunFigures> figures;
        std::vector<RunFigures> its;
        for (int r = 0; r < runs; ++r)
            its.push_back(runOf(trip(kTruth + between * gaussian(state) + noise * gaussian(state), 1.96 * noise)));
        const SettingRuns setting = settingOf(128, figures, its);
        const SettingInput input = summariseSettings(figures, {setting})[0].inputs[0];
        EXPECT_TRUE(input.has95);
        covered += std::fabs(input.roundTrip.median - kTruth) <= input.roundTrip95;
    }
    return 100.0 * covered / kDraws;
}

std::string coverageName(int runs, double between) {
    return "covered_" + std::to_string(runs) + "_runs_starts_" + fixed(between, 1);
}

TEST(MedianInterval, CoversTheTruthNineteenTimesInTwentyWhereStartsVary) {
    uint64_t seed = 3405691582;
    for (const int runs : {2, 3, 5}) {
        // Where the starts vary well beyond each run's noise, the scatter
        // sets the interval: it covers as a 95 % interval should.
        for (const double between : {4.0, 40.0}) {
            const double share = coverage(runs, between, 0.5, ++seed);
            SCOPED_TRACE(testing::Message() << runs << " runs, starts σ " << between << ": " << share << " %");
            // (in the XML of --gtest_output, for docs/runner.md)
            RecordProperty(coverageName(runs, between), std::to_string(share));
            EXPECT_GE(share, 93.0);
            EXPECT_LE(share, 97.0);
        }
        // Where the starts vary little or not at all, the runs' own
        // intervals set it, and it never covers less.
        for (const double between : {0.0, 0.5}) {
            const double share = coverage(runs, between, 0.5, ++seed);
            SCOPED_TRACE(testing::Message() << runs << " runs, starts σ " << between << ": " << share << " %");
            RecordProperty(coverageName(runs, between), std::to_string(share));
            EXPECT_GE(share, 93.0);
        }
    }
}

struct StartsCase {
    const char* what;
    uint32_t buffer;                 // the setting's; the series also has 96
    std::vector<RunFigures> runs;
    StartToStart kind;
    const char* words;
};

TEST(StartToStart, HoldsVariesOrStepsByWholeBuffers) {
    const double w = 0.05;
    const std::vector<StartsCase> cases = {
        {"holds", 128, {runOf(trip(549.00, w)), runOf(trip(549.03, w)), runOf(trip(548.98, w))},
         StartToStart::holds, "holds between starts: every run within its interval of the median"},
        {"a run whose figure has no interval counts for nothing", 128,
         {runOf(trip(549.2, w)), runOf(trip(300, 0)), runOf(trip(549.2, w))},
         StartToStart::holds, "holds between starts: every run within its interval of the median"},
        {"varies", 64, {runOf(trip(549, w)), runOf(trip(550, w)), runOf(trip(551, w))}, StartToStart::varies,
         "varies by up to 2 samples between starts: 549.00 to 551.00"},
        {"varies by part of a sample", 64, {runOf(trip(549, w)), runOf(trip(549.5, w))}, StartToStart::varies,
         "varies by up to 0.50 samples between starts: 549.00 to 549.50"},
        {"steps by its own size", 128,
         {runOf(trip(549, w)), runOf(trip(549.01, w)), runOf(trip(548.99, w)), runOf(trip(549, w)),
          runOf(trip(293, w)), runOf(trip(293, w))},
         StartToStart::bufferStep,
         "runs 5 and 6 came back 256.00 samples (2 \u00d7 128) earlier than run 4: the device may have started "
         "late by whole buffers"},
        {"steps at the first start", 128, {runOf(trip(293, w)), runOf(trip(549, w)), runOf(trip(549, w))},
         StartToStart::bufferStep,
         "run 1 came back 256.00 samples (2 \u00d7 128) earlier than run 2: the device may have started late by "
         "whole buffers"},
        {"steps by another size of the series", 64, {runOf(trip(300, w)), runOf(trip(300, w)), runOf(trip(396, w))},
         StartToStart::bufferStep,
         "run 3 came back 96.00 samples (1 \u00d7 96) later than run 2: the device may have run at another "
         "buffer size"},
        {"a run without a signal counts for nothing, and runs keep their folders' numbers", 128,
         {runOf(trip(549, w), 7), runOf(silent(), 8), runOf(trip(421, w), 9), runOf(trip(549, w), 10)},
         StartToStart::bufferStep,
         "run 9 came back 128.00 samples (1 \u00d7 128) earlier than run 7: the device may have started late by "
         "whole buffers"},
        {"a step beyond its intervals from whole buffers varies", 128, {runOf(trip(549, w)), runOf(trip(420.5, w))},
         StartToStart::varies, "varies by up to 128.50 samples between starts: 420.50 to 549.00"},
    };
    for (const StartsCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<RunFigures> runs;
        const SettingRuns setting = settingOf(c.buffer, runs, c.runs);
        const SettingRuns other = settingOf(96, runs, {runOf(trip(400, w))});
        const SettingInput input = summariseSettings(runs, {setting, other})[0].inputs[0];
        EXPECT_EQ(input.startToStart, c.kind);
        EXPECT_EQ(input.startToStartWords, c.words);
        EXPECT_EQ(input.leftOutOfFit, c.kind == StartToStart::bufferStep);
    }
}

// Three settings at one rate on the line 2 × buffer + 87; at 128 the
// device's fourth start came a buffer late.
TEST(StartToStart, ASettingThatStepsIsLeftOutOfTheFit) {
    const double w = 0.05;
    std::vector<RunFigures> runs;
    const std::vector<SettingRuns> settings = {
        settingOf(64, runs, {runOf(trip(215, w)), runOf(trip(215, w))}),
        settingOf(128, runs, {runOf(trip(343, w)), runOf(trip(471, w)), runOf(trip(343, w))}),
        settingOf(256, runs, {runOf(trip(599, w)), runOf(trip(599, w))}),
    };
    const std::vector<SettingSummary> summaries = summariseSettings(runs, settings);
    ASSERT_TRUE(summaries[1].inputs[0].leftOutOfFit);
    EXPECT_EQ(summaries[1].inputs[0].startToStartWords,
              "run 4 came back 128.00 samples (2 \u00d7 64) later than run 3: the device may have run at another "
              "buffer size");
    const std::vector<LoopFit> fits = fitSettings(summaries);
    ASSERT_EQ(fits.size(), 1u);
    EXPECT_EQ(fits[0].points, 2);
    EXPECT_NEAR(fits[0].perBuffer, 2, 1e-9);
    EXPECT_NEAR(fits[0].fixedSamples, 87, 1e-9);
    EXPECT_FALSE(fits[0].sizeNotTaken);
    EXPECT_EQ(fits[0].leftOutSettings, std::vector<size_t>{1});
    EXPECT_EQ(leftOutWords(fits[0]), "left out of the fit: 128 samples, whose runs stepped by whole buffers between "
                                     "starts");
}

struct SizeCase {
    const char* what;
    std::vector<std::pair<uint32_t, std::vector<double>>> settings;  // each setting's runs' round trips
    double half;                                                     // each run's own
    bool notTaken;
    std::vector<uint32_t> named;
};

TEST(SizeNotTaken, WhereTheRoundTripDoesNotChangeWithTheBuffer) {
    const std::vector<SizeCase> cases = {
        {"two settings that agree", {{64, {343, 343.01}}, {128, {343.02, 343}}}, 0.05, true, {64, 128}},
        {"the third of three agrees with the second", {{64, {215, 215}}, {128, {343, 343}}, {256, {343, 343.01}}},
         0.05, true, {128, 256}},
        // The medians lie far apart for their intervals, but not along a
        // line of a buffer or more: k = −0.05.
        {"k under 1", {{64, {300, 300}}, {128, {310, 310}}, {256, {295, 295}}}, 0.05, true, {64, 128, 256}},
        // Least squares through 400, 320, 900 and 910: k = 155680 / 117760
        // = 1.32, and the residuals (Student's t, 2 degrees of freedom)
        // give it ± 2.75.
        {"k within its interval of 0", {{64, {400}}, {128, {320}}, {256, {900}}, {512, {910}}}, 0.01, true,
         {64, 128, 256, 512}},
        {"taken", {{64, {215, 215.01}}, {128, {343, 343.01}}}, 0.05, false, {}},
        // A JACK loop keeps one period: k is 1 within its interval, a hair
        // under it here, and taken.
        {"one buffer in the loop", {{64, {664, 664}}, {128, {728, 728}}, {256, {856, 856}}, {1024, {1623.98, 1623.98}}},
         0.005, false, {}},
        {"one size given twice is two points, not a size not taken", {{64, {215}}, {128, {343}}, {128, {343.01}}},
         0.05, false, {}},
    };
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<RunFigures> runs;
        std::vector<SettingRuns> settings;
        for (const auto& setting : c.settings) {
            std::vector<RunFigures> its;
            for (double samples : setting.second) its.push_back(runOf(trip(samples, c.half)));
            settings.push_back(settingOf(setting.first, runs, its));
        }
        const std::vector<LoopFit> fits = fitSettings(summariseSettings(runs, settings));
        ASSERT_EQ(fits.size(), 1u);
        EXPECT_EQ(fits[0].points, static_cast<int>(c.settings.size()));
        EXPECT_EQ(fits[0].sizeNotTaken, c.notTaken) << "k " << fits[0].perBuffer << " ± " << fits[0].perBuffer95;
        EXPECT_EQ(fits[0].notTakenBuffers, c.named);
    }
}

TEST(SizeNotTaken, SaysSoInPlaceOfTheFit) {
    LoopFit fit;
    fit.notTakenBuffers = {64, 128};
    EXPECT_EQ(sizeNotTakenWords(fit), "the round trip did not change from 64 to 128 samples: the driver probably "
                                      "did not take the new buffer size; check that its settings panel keeps the "
                                      "choice");
    fit.notTakenBuffers = {64, 128, 256};
    EXPECT_EQ(sizeNotTakenWords(fit).rfind("the round trip did not change from 64 to 128 and 256 samples:", 0), 0u);
}

// A setting's median is of one kind: the delay at 1 kHz where every run
// has it, else the sub-sample peak of every run, never the two mixed.
TEST(RoundTripFrom, TheDelayAt1kHzOnlyWhereEveryRunHasIt) {
    std::vector<RunFigures> runs;
    const SettingRuns every = settingOf(
        128, runs, {runOf(trip(600.0, 0.02, 603.0, 0.04)), runOf(trip(600.1, 0.02, 603.2, 0.04)),
                    runOf(trip(600.2, 0.02, 603.1, 0.04))});
    const SettingRuns oneWithout = settingOf(
        128, runs, {runOf(trip(600.0, 0.02, 603.0, 0.04)), runOf(trip(600.1, 0.02, 603.2, 0.04)),
                    runOf(trip(600.2, 0.02))});
    const std::vector<SettingSummary> summaries = summariseSettings(runs, {every, oneWithout});
    const SettingInput& delays = summaries[0].inputs[0];
    EXPECT_TRUE(delays.fromDelay1k);
    EXPECT_DOUBLE_EQ(delays.roundTrip.median, 603.1);
    EXPECT_DOUBLE_EQ(delays.roundTrip.min, 603.0);
    const SettingInput& peaks = summaries[1].inputs[0];
    EXPECT_FALSE(peaks.fromDelay1k);
    EXPECT_DOUBLE_EQ(peaks.roundTrip.median, 600.1);
    EXPECT_DOUBLE_EQ(peaks.roundTrip.max, 600.2);
}

}  // namespace

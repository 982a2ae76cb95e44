// The answer a page opens on and the runner closes on, worked out apart from
// the page: whether one whole-sample offset holds at every buffer size, the
// round trip and offset of one run or of a series in samples and (at a rate
// not assumed) milliseconds, and the warnings said once for the inputs and
// runs they concern.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "answer.h"
#include "series.h"
#include "words.h"

namespace {

// One run with input 0 at `samples` (a 95 % half-width of 0.05, no delay
// at 1 kHz) and any further inputs given.
RunFigures runAt(double samples, uint32_t rate = 48000, std::vector<InputFigures> more = {}) {
    RunFigures run;
    run.rate = rate;
    InputFigures channel;
    channel.signal = true;
    channel.verdict = "ok";
    channel.subsample = samples;
    channel.hasSubsample95 = true;
    channel.subsample95 = 0.05;
    run.figures.channels.push_back(channel);
    for (InputFigures& other : more) {
        other.input = static_cast<int>(run.figures.channels.size());
        run.figures.channels.push_back(other);
    }
    return run;
}

InputFigures withVerdict(const std::string& verdict, bool signal) {
    InputFigures channel;
    channel.signal = signal;
    channel.verdict = verdict;
    channel.subsample = 100;
    return channel;
}

// A series across buffer sizes at 48 kHz, one run a setting, each run's
// round trip and the driver's stated one given.
struct Across {
    std::vector<RunFigures> runs;
    SeriesSettings series;
};

Across acrossOf(const std::vector<uint32_t>& buffers, const std::vector<double>& trips,
                const std::vector<double>& stated) {
    Across across;
    std::vector<SettingRuns> settings;
    for (size_t n = 0; n < buffers.size(); ++n) {
        SettingRuns setting;
        setting.rate = 48000;
        setting.bufferSamples = buffers[n];
        setting.hasStated = !stated.empty();
        setting.statedSamples = stated.empty() ? 0 : stated[n];
        setting.attempted = 1;
        setting.runs = {across.runs.size()};
        across.runs.push_back(runAt(trips[n]));
        settings.push_back(setting);
    }
    across.series.settings = summariseSettings(across.runs, settings);
    across.series.fits = fitSettings(across.series.settings);
    return across;
}

std::vector<std::string> linesAcross(const Across& across) {
    SeriesFacts facts;
    facts.settings = &across.series;
    return answerLines(answerOf(facts, across.runs));
}

// The offset makes up −unreported, and must lie within half a sample of it
// at every setting.
TEST(OneOffset, HoldsOnlyWithinHalfASampleOfEverySetting) {
    const struct {
        std::vector<double> unreported;
        bool holds;
        int64_t offset;
    } cases[] = {
        {{-211.8, -212.4}, true, 212},   // 212 lies within half a sample of both
        {{-211.2, -212.4}, false, 0},    // 211.7 to 211.9: no whole sample between
        {{211.8, 212.4}, true, -212},    // late: the offset takes recordings earlier
        {{-212.5, -211.5}, true, 212},   // a half either side, just
        {{-212.6, -211.5}, false, 0},
        {{0.3, -0.4}, true, 0},          // on time at every setting
        {{-5.7}, true, 6},
        {{}, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.unreported));
        int64_t offset = 0;
        EXPECT_EQ(oneOffsetFor(c.unreported, offset), c.holds);
        if (c.holds) {
            EXPECT_EQ(offset, c.offset);
        }
    }
}

// The two cases as a series reads them: stated round trips 212
// samples over the measured one at each size, or moving by 0.6 of a sample
// against them, and a series without stated round trips, which names no
// offset.
TEST(AnswerAcrossSettings, SaysWhetherOneOffsetHoldsAtEveryBufferSize) {
    const struct {
        const char* name;
        std::vector<double> trips;
        std::vector<double> stated;
        std::vector<std::string> lines;
    } cases[] = {
        {"holds", {228.2, 355.6}, {440, 568},
         {"Input 0: round trip 228.20 \u00b1 0.05 samples (4.754 ms) at a buffer of 64, 355.60 \u00b1 0.05 samples "
          "(7.408 ms) at a buffer of 128.",
          "Input 0: set a recording offset of +212 samples once: it holds at every buffer size measured."}},
        {"changes", {228.8, 355.6}, {440, 568},
         {"Input 0: round trip 228.80 \u00b1 0.05 samples (4.767 ms) at a buffer of 64, 355.60 \u00b1 0.05 samples "
          "(7.408 ms) at a buffer of 128.",
          "Input 0: the recording offset must change when the buffer size changes: +211 samples at a buffer of 64, "
          "+212 samples at a buffer of 128."}},
        {"onTime", {228.02, 355.98}, {228, 356},
         {"Input 0: round trip 228.02 \u00b1 0.05 samples (4.750 ms) at a buffer of 64, 355.98 \u00b1 0.05 samples "
          "(7.416 ms) at a buffer of 128.",
          "Input 0: recordings land on time at every buffer size measured: no offset to set."}},
        {"notStated", {228, 356}, {},
         {"Input 0: round trip 228.00 \u00b1 0.05 samples (4.750 ms) at a buffer of 64, 356.00 \u00b1 0.05 samples "
          "(7.417 ms) at a buffer of 128."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Across across = acrossOf({64, 128}, c.trips, c.stated);
        EXPECT_EQ(linesAcross(across), c.lines);
        SeriesFacts facts;
        facts.settings = &across.series;
        const Answer answer = answerOf(facts, across.runs);
        ASSERT_EQ(answer.inputs.size(), 1u);
        EXPECT_EQ(answer.inputs[0].hasOneOffset, !c.stated.empty());
        ASSERT_EQ(answer.inputs[0].trips.size(), 2u);
        EXPECT_EQ(answer.inputs[0].trips[1].bufferSamples, 128u);
    }
}

// One run or several at one setting: the round trip in milliseconds at a
// rate given or found, in samples alone at one assumed; the median of
// several; against a stated round trip the whole-sample offset, on time, or
// under a sample off.
TEST(AnswerOfRuns, GivesTheRoundTripAndTheOffsetAtTheRateGiven) {
    const struct {
        const char* name;
        std::vector<double> trips;
        RateFrom from;
        double stated;  // 0: none
        const char* line;
    } cases[] = {
        {"given", {549}, RateFrom::given, 0, "Input 0: round trip 549.00 \u00b1 0.05 samples (11.438 ms)."},
        {"found", {549}, RateFrom::recording, 0, "Input 0: round trip 549.00 \u00b1 0.05 samples (11.438 ms)."},
        {"assumed", {549}, RateFrom::assumed, 0, "Input 0: round trip 549.00 \u00b1 0.05 samples."},
        {"median", {549, 551, 550}, RateFrom::given, 0,
         "Input 0: round trip 550.00 \u00b1 2.89 samples (11.458 ms), the median of 3 runs."},
        {"late", {549}, RateFrom::given, 522,
         "Input 0: round trip 549.00 \u00b1 0.05 samples (11.438 ms); set a recording offset of \u221227 samples."},
        {"onTime", {549}, RateFrom::given, 549.03,
         "Input 0: round trip 549.00 \u00b1 0.05 samples (11.438 ms); recordings land on time: no offset to set."},
        {"underASample", {549}, RateFrom::given, 548.7,
         "Input 0: round trip 549.00 \u00b1 0.05 samples (11.438 ms); recordings land under a sample late: no offset "
         "to set."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<RunFigures> runs;
        for (double trip : c.trips) {
            runs.push_back(runAt(trip));
            runs.back().hasStated = c.stated > 0;
            runs.back().statedSamples = c.stated;
        }
        SeriesFacts facts;
        facts.rateFrom = c.from;
        EXPECT_EQ(answerLines(answerOf(facts, runs)), std::vector<std::string>{c.line});
    }
}

// Inputs alike are said together: one loop of two channels, and two open
// inputs, each group in one line.
TEST(AnswerOfRuns, SaysInputsAlikeTogether) {
    std::vector<RunFigures> runs = {runAt(549, 48000, {withVerdict("ok", true), withVerdict("weak", false),
                                                       withVerdict("weak", false)})};
    runs[0].figures.channels[1].subsample = 549;
    runs[0].figures.channels[1].hasSubsample95 = true;
    runs[0].figures.channels[1].subsample95 = 0.05;
    SeriesFacts facts;
    EXPECT_EQ(answerLines(answerOf(facts, runs)),
              (std::vector<std::string>{
                  "Inputs 0 and 1: round trip 549.00 \u00b1 0.05 samples (11.438 ms).",
                  "Inputs 2 and 3: weak: nothing came back above the noise: check the cable and the input's gain."}));
}

// What makes the answer less than it seems, each said once with the inputs
// and runs it concerns: a verdict other than ok in some runs, mains hum in
// every run, and across settings runs that stepped by whole buffers and
// sizes the driver did not take.
TEST(AnswerWarnings, AreSaidOnceWithTheInputsAndRunsTheyConcern) {
    InputFigures humming = withVerdict("ok", true);
    humming.hasHum = true;
    humming.humHz = 50;
    humming.humDbfs = -60;
    humming.noiseRms = 1;
    humming.noiseDbfs = -70;
    std::vector<RunFigures> runs;
    for (int r = 0; r < 3; ++r) runs.push_back(runAt(549, 48000, {humming, withVerdict(r == 1 ? "clipped" : "ok", true)}));
    SeriesFacts facts;
    const std::vector<std::string> warnings = answerWarningLines(answerOf(facts, runs));
    EXPECT_EQ(warnings, (std::vector<std::string>{
                            "Input 2: clipped in 1 of 3 runs: the peak reached full scale, so only its whole-sample "
                            "position stands: turn the input's gain down and measure again.",
                            "Input 1: mains hum in 3 of 3 runs, taken out of the figures: check for a ground loop: "
                            "balanced cables or a ground lift, or the two devices on one socket."}));

    // At 128 the second start came back a buffer late; at 44.1 kHz the two
    // sizes gave one round trip.
    std::vector<RunFigures> setRuns;
    std::vector<SettingRuns> settings;
    const struct {
        uint32_t rate;
        uint32_t buffer;
        std::vector<double> trips;
    } at[] = {{48000, 64, {228, 228}}, {48000, 128, {356, 484}}, {48000, 256, {612, 612}},
              {44100, 64, {300, 300}}, {44100, 128, {300.01, 300.01}}};
    for (const auto& setting : at) {
        SettingRuns runsAt;
        runsAt.rate = setting.rate;
        runsAt.bufferSamples = setting.buffer;
        for (double trip : setting.trips) {
            runsAt.runs.push_back(setRuns.size());
            setRuns.push_back(runAt(trip, setting.rate));
        }
        runsAt.attempted = 2;
        settings.push_back(runsAt);
    }
    SeriesSettings series;
    series.settings = summariseSettings(setRuns, settings);
    series.fits = fitSettings(series.settings);
    facts.settings = &series;
    const Answer answer = answerOf(facts, setRuns);
    EXPECT_FALSE(answer.sameRate);
    EXPECT_EQ(answerWarningLines(answer),
              (std::vector<std::string>{
                  "At 48000 Hz, input 0: the runs at a buffer of 128 stepped by whole buffers between starts: choose "
                  "the size in the driver's settings panel before the first run and measure that setting again.",
                  "At 44100 Hz, input 0: the round trip did not change from a buffer of 64 to 128: the driver "
                  "probably kept one size; check that its settings panel keeps the choice and measure again."}));
}

}  // namespace

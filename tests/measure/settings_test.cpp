// The series over settings: what the user types for the settings and the
// stated latencies (read, or refused with the reason), the latency the
// driver leaves unreported with its words, and the loop's fit across buffer
// sizes against lines made here with known slope and offset, with and
// without seeded noise of known size on each point.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "draws.h"
#include "loop_fit.h"
#include "quantiles.h"
#include "settings.h"
#include "unreported.h"
#include "words.h"

namespace {

// One row of the settings table: the text as typed, the settings it must give in order, and, for a
// refusal, the reason word for word. Each Setting is written as {rate, buffer}, and a rate of 0
// means the text gave none.
struct SettingsCase {
    const char* text;
    std::vector<Setting> settings;  // empty: refused
    // Compared only when settings is empty. Accepted rows carry "" here, and their reason is never
    // looked at.
    const char* reason;
};

TEST(SettingsParse, ReadsListsAndSaysWhatIsWrong) {
    // The rows cover spaces and tabs around numbers and around the slash, and 1-based numbering of
    // each setting, where a trailing comma counts as an empty last setting. They also hold the
    // bounds: a buffer of 1 to 65536 samples and a rate of 4000 to 768000 Hz. "4294967296" is 2^32
    // and the twenty-digit rate is far past 64 bits, so values too wide for an integer must still
    // get the "too large" reason rather than wrap or fail as non-numbers.
    const std::vector<SettingsCase> cases = {
        {"64,128,256,512", {{0, 64}, {0, 128}, {0, 256}, {0, 512}}, ""},
        {"44100/128,48000/64", {{44100, 128}, {48000, 64}}, ""},
        {" 64 , 96000/ 256,4000\t/32", {{0, 64}, {96000, 256}, {4000, 32}}, ""},
        {"128", {{0, 128}}, ""},
        {"", {}, "no settings: give buffer sizes with a comma between, as 64,128,256"},
        {"64,,128", {}, "setting 2 is empty: put one buffer size between each pair of commas"},
        {"64,128,", {}, "setting 3 is empty: put one buffer size between each pair of commas"},
        {"64,0", {}, "setting 2, \"0\": a buffer of 0 samples holds no audio"},
        {"3999/64", {}, "setting 1, \"3999/64\": a rate of 3999 Hz is under 4000 Hz"},
        {"64,abc", {}, "setting 2, \"abc\": the buffer size \"abc\" is not a whole number of samples"},
        {"64.5", {}, "setting 1, \"64.5\": the buffer size \"64.5\" is not a whole number of samples"},
        {"-64", {}, "setting 1, \"-64\": the buffer size \"-64\" is not a whole number of samples"},
        {"65536,768000/1", {{0, 65536}, {768000, 1}}, ""},
        {"65537", {}, "setting 1, \"65537\": a buffer of 65537 samples is too large: the largest is 65536 samples"},
        {"4294967296", {},
         "setting 1, \"4294967296\": a buffer of 4294967296 samples is too large: the largest is 65536 samples"},
        {"768001/64", {}, "setting 1, \"768001/64\": a rate of 768001 Hz is too large: the highest is 768000 Hz"},
        {"99999999999999999999/64", {},
         "setting 1, \"99999999999999999999/64\": a rate of 99999999999999999999 Hz is too large: the highest is "
         "768000 Hz"},
        {"0/64", {}, "setting 1, \"0/64\": a rate of 0 Hz is under 4000 Hz"},
        {"48000/ 64x", {}, "setting 1, \"48000/ 64x\": the buffer size \"64x\" is not a whole number of samples"},
        {"48k/64", {}, "setting 1, \"48k/64\": the rate \"48k\" is not a whole number of hertz"},
        {"/64", {}, "setting 1, \"/64\": the rate \"\" is not a whole number of hertz"},
        {"48000/", {}, "setting 1, \"48000/\": the buffer size \"\" is not a whole number of samples"},
        {"48000/64/2", {},
         "setting 1, \"48000/64/2\": more than one \"/\"; write a rate and a buffer size as 44100/128"},
    };
    for (const SettingsCase& c : cases) {
        SCOPED_TRACE(c.text);
        // The list starts with a dummy {1, 1} so that the size check below proves parseSettings
        // replaces the list on success and leaves it empty on refusal, rather than appending.
        std::vector<Setting> settings = {{1, 1}};
        std::string reason;
        // The return value must be true exactly when the row expects settings.
        EXPECT_EQ(parseSettings(c.text, settings, reason), !c.settings.empty());
        // ASSERT rather than EXPECT, so that the element loop below never indexes past the shorter
        // list.
        ASSERT_EQ(settings.size(), c.settings.size());
        for (size_t i = 0; i < settings.size(); ++i) {
            EXPECT_EQ(settings[i].rate, c.settings[i].rate);
            EXPECT_EQ(settings[i].bufferSamples, c.settings[i].bufferSamples);
        }
        if (c.settings.empty()) {
            EXPECT_EQ(reason, c.reason);
        }
    }
}

// One stated-latency row. parts is how many '+'-joined parts were read (1 or 2, and 0 on refusal).
// at48000 is the total those parts come to at 48000 Hz.
struct StatedCase {
    const char* text;
    bool read;
    size_t parts;
    double at48000;  // samples at 48 kHz, worked out by hand
    const char* reason;
};

TEST(StatedParse, ReadsSamplesAndMillisecondsAndSaysWhatIsWrong) {
    // Milliseconds become samples at the rate, so 5.6ms is 5.6 × 48 = 268.8 samples and .5ms is
    // 24. " 12 MS " giving 576 shows the unit is read in either case with the outer spaces
    // dropped. Bare decimals, exponents and a leading '-' or U+2212 minus are refused. A zero part
    // is allowed ("0+320") while a zero total is not. Each part has its own limit: an hour for
    // milliseconds and 2^31 samples for sample counts, so 2147483648 is read and 2147483649 is
    // not.
    const std::vector<StatedCase> cases = {
        {"288+320", true, 2, 608, ""},
        {"608", true, 1, 608, ""},
        {"5.6ms+6.3ms", true, 2, 268.8 + 302.4, ""},
        {"11.9ms", true, 1, 571.2, ""},
        {"288+6.3ms", true, 2, 288 + 302.4, ""},
        {" 12 MS ", true, 1, 576, ""},
        {"0+320", true, 2, 320, ""},
        {"", false, 0, 0, "no stated latency: give the driver's round trip in samples (608) or milliseconds (12.6ms), "
                           "or its input and output as 288+320"},
        {"5.6", false, 0, 0, "stated \"5.6\": the total \"5.6\" has decimals: samples are whole; for milliseconds "
                              "write 5.6ms"},
        {"0", false, 0, 0, "stated \"0\": the total is zero: a round trip takes some time"},
        {"0ms+0", false, 0, 0, "stated \"0ms+0\": the total is zero: a round trip takes some time"},
        {"-608", false, 0, 0, "stated \"-608\": the total \"-608\" is negative: a latency is not"},
        {"288+\u2212320", false, 0, 0, "stated \"288+\u2212320\": the output part \"\u2212320\" is negative: a "
                                        "latency is not"},
        {"288+", false, 0, 0, "stated \"288+\": the output part is empty"},
        {"1+2+3", false, 0, 0, "stated \"1+2+3\": more than two parts; give the input and output as 288+320, or "
                                "the total"},
        {"abc", false, 0, 0, "stated \"abc\": the total \"abc\" is not a whole number of samples, nor milliseconds "
                              "such as 5.6ms"},
        {"1e3", false, 0, 0, "stated \"1e3\": the total \"1e3\" is not a whole number of samples, nor milliseconds "
                              "such as 5.6ms"},
        {"x.5ms+288", false, 0, 0, "stated \"x.5ms+288\": the input part \"x.5ms\" is not a number of "
                                    "milliseconds"},
        {".5ms", true, 1, 24, ""},
        {"5.ms+.5", false, 0, 0, "stated \"5.ms+.5\": the output part \".5\" has decimals: samples are whole; for "
                                  "milliseconds write .5ms"},
        {".ms", false, 0, 0, "stated \".ms\": the total \".ms\" is not a number of milliseconds"},
        // what a device can hold: an hour, 2^31 samples
        {"3600000ms+2147483648", true, 2, 3600000.0 * 48 + 2147483648.0, ""},
        {"3600000.01ms", false, 0, 0, "stated \"3600000.01ms\": the total \"3600000.01ms\" is too large: no "
                                       "device's latency passes an hour (3600000ms)"},
        {"99999999999999999999999999ms", false, 0, 0, "stated \"99999999999999999999999999ms\": the total "
                                                       "\"99999999999999999999999999ms\" is too large: no device's "
                                                       "latency passes an hour (3600000ms)"},
        {"288+2147483649", false, 0, 0, "stated \"288+2147483649\": the output part \"2147483649\" is too large: "
                                         "no device's latency passes 2147483648 samples"},
        {"99999999999", false, 0, 0, "stated \"99999999999\": the total \"99999999999\" is too large: no "
                                      "device's latency passes 2147483648 samples"},
    };
    for (const StatedCase& c : cases) {
        SCOPED_TRACE(c.text);
        StatedLatency stated;
        std::string reason;
        // An ASSERT inside the loop ends the whole test at the first row whose acceptance is
        // wrong. The reason is streamed so that an unexpected refusal shows why.
        ASSERT_EQ(parseStated(c.text, stated, reason), c.read) << reason;
        // Checked on refusals too, where 0 is expected: a refused text leaves no parts behind.
        EXPECT_EQ(stated.parts.size(), c.parts);
        if (c.read) {
            // statedSamples adds the parts after turning any milliseconds into samples at the rate
            // passed in, here 48000.
            EXPECT_NEAR(statedSamples(stated, 48000), c.at48000, 1e-9);
        } else {
            EXPECT_EQ(reason, c.reason);
        }
    }
    StatedLatency mixed;
    std::string reason;
    ASSERT_TRUE(parseStated(" 288 + 6.3ms ", mixed, reason));
    // The kept text is trimmed at both ends, but the spaces around '+' inside stay.
    EXPECT_EQ(mixed.text, "288 + 6.3ms");
    // At 44100 Hz a millisecond is 44.1 samples, so 6.3ms is 277.83 samples, added to the 288
    // given in samples.
    EXPECT_NEAR(statedSamples(mixed, 44100), 288 + 277.83, 1e-9);
}

// parseStatedList splits on commas into one StatedLatency per entry, trimming each entry, as
// "544+576" shows.
TEST(StatedParse, ListHasOneValuePerSettingInOrder) {
    std::vector<StatedLatency> stated;
    std::string reason;
    ASSERT_TRUE(parseStatedList("288+320, 544+576,11.9ms", stated, reason));
    ASSERT_EQ(stated.size(), 3u);
    EXPECT_EQ(stated[1].text, "544+576");
    // 11.9 ms at 96 samples per ms is 1142.4 samples. The rate comes from the caller, not from the
    // list.
    EXPECT_NEAR(statedSamples(stated[2], 96000), 1142.4, 1e-9);

    // A bad entry empties the whole list, even though a full list from the call above was in it.
    EXPECT_FALSE(parseStatedList("288+320,5.6", stated, reason));
    EXPECT_TRUE(stated.empty());
    // The single-value reason is reused with "stated value N" in front, numbered from 1.
    EXPECT_EQ(reason, "stated value 2, \"5.6\": the total \"5.6\" has decimals: samples are whole; for milliseconds "
                      "write 5.6ms");
    EXPECT_FALSE(parseStatedList("288+320,,608", stated, reason));
    EXPECT_EQ(reason, "stated value 2 is empty: put one value between each pair of commas");
    // A blank list counts as no stated latency at all. rfind with position 0 only matches a
    // prefix, so this checks how the reason begins.
    EXPECT_FALSE(parseStatedList(" ", stated, reason));
    EXPECT_EQ(reason.rfind("no stated latency", 0), 0u) << reason;
}

// One row for checkStated: the settings text, the stated list, the rate from --rate, and the exact
// error, or "" when the values must be taken.
struct FitCase {
    const char* settings;  // "": none
    const char* stated;
    uint32_t givenRate;    // --rate; 0: none given
    std::string error;     // "": taken
};

// The stated values against their settings: one each, a rate for every
// value in milliseconds, and at least one buffer each, with the decimal
// point hinted where "5,6ms" split one value in two.
TEST(StatedParse, ValuesFitTheirSettings) {
    // A shared tail for the missing-rate errors. With one value the message quotes it as "--stated
    // X"; with several it names "stated value N" instead.
    const std::string noRate = " is in milliseconds: give the device's rate with --rate (or as RATE/BUFFER in "
                               "--settings)";
    // A value in milliseconds takes its setting's own rate, or else --rate. So in "48000/64,128"
    // with "5ms,6ms" only value 2 lacks a rate. With no settings, a single value is allowed, and
    // two values count against one setting. The comma hint for "5,6ms" is given only when the
    // comma sits right before digits: "5, 6ms" gets none. The "write 20ms" hint appears for a
    // buffer of 256 because 20 ms at 48000 Hz is 960 samples, which would fill it. For 1024 it
    // would not, so no hint. In the rate-0 "5,6ms" row, value 1's buffer error is the one
    // reported, not value 2's missing rate.
    const std::vector<FitCase> cases = {
        {"64,128", "288+320,544+576", 0, ""},
        {"", "5.6ms+6.3ms", 44100, ""},
        {"", "608", 0, ""},
        {"48000/64,128", "5ms,600", 0, ""},
        {"64", "64", 0, ""},
        {"64,128", "288+320", 0, "--stated: 1 stated value for 2 settings: give one per setting, in the same order, "
                                 "with a comma between"},
        {"", "288,320", 48000, "--stated: 2 stated values for 1 setting: give one per setting, in the same order, "
                               "with a comma between"},
        {"64", "5,6ms", 48000, "--stated: 2 stated values for 1 setting: give one per setting, in the same order, "
                               "with a comma between; for 5.6 ms write 5.6ms, with a point"},
        {"64,128", "5,6ms+6,3ms", 48000, "--stated: 3 stated values for 2 settings: give one per setting, in the "
                                         "same order, with a comma between; for 5.6 ms write 5.6ms, with a point"},
        {"64", "5, 6ms", 48000, "--stated: 2 stated values for 1 setting: give one per setting, in the same order, "
                                "with a comma between"},
        {"64,128", "5,6ms", 48000,
         "--stated: stated value 1, \"5\": 5 samples is less than one buffer of 64: for 5.6 ms write 5.6ms, with a "
         "point"},
        {"64,128", "5,6ms", 0,
         "--stated: stated value 1, \"5\": 5 samples is less than one buffer of 64: for 5.6 ms write 5.6ms, with a "
         "point"},
        {"", "5.6ms+6.3ms", 0, "--stated 5.6ms+6.3ms is in milliseconds: give the device's rate with --rate (or as "
                               "RATE/BUFFER in --settings)"},
        {"128", "288+6.3ms", 0, "--stated 288+6.3ms" + noRate},
        {"48000/64,128", "5ms,6ms", 0, "--stated: stated value 2, \"6ms\"," + noRate},
        {"64", "0.5ms", 48000, "--stated: stated value 1, \"0.5ms\": 24 samples at 48000 Hz is less than one "
                               "buffer of 64: a round trip takes a buffer or more"},
        {"44100/64", "10+.2ms", 0, "--stated: stated value 1, \"10+.2ms\": 18.82 samples at 44100 Hz is less than "
                                   "one buffer of 64: a round trip takes a buffer or more"},
        {"256", "20", 48000, "--stated: stated value 1, \"20\": 20 samples is less than one buffer of 256: a round "
                             "trip takes a buffer or more; for milliseconds write 20ms"},
        {"1024", "20", 48000, "--stated: stated value 1, \"20\": 20 samples is less than one buffer of 1024: a "
                              "round trip takes a buffer or more"},
    };
    for (const FitCase& c : cases) {
        SCOPED_TRACE(std::string(c.settings) + " | " + c.stated);
        std::vector<Setting> settings;
        std::vector<StatedLatency> stated;
        std::string error;
        // An empty settings text means none were given, so settings stays empty for checkStated.
        if (*c.settings != '\0') {
            ASSERT_TRUE(parseSettings(c.settings, settings, error)) << error;
        }
        // Every stated list here must parse. All the errors expected in this test come from
        // checkStated.
        ASSERT_TRUE(parseStatedList(c.stated, stated, error)) << error;
        // checkStated returns true exactly when the row expects no error.
        EXPECT_EQ(checkStated(stated, settings, c.givenRate, error), c.error.empty());
        if (!c.error.empty()) {
            EXPECT_EQ(error, c.error);
        }
    }
}

// Builds the figures of an input that has a signal. A 95 % half-width of 0 or less marks that
// interval as absent, while the presence of the 1 kHz delay is given outright.
InputFigures withSignal(double subsample, double subsample95, bool hasDelay1k, double delay1k, double delay1k95) {
    InputFigures channel;
    channel.signal = true;
    channel.subsample = subsample;
    channel.hasSubsample95 = subsample95 > 0;
    channel.subsample95 = subsample95;
    channel.hasDelay1k = hasDelay1k;
    channel.delay1k = delay1k;
    channel.hasDelay1k95 = delay1k95 > 0;
    channel.delay1k95 = delay1k95;
    return channel;
}

TEST(Unreported, LateEarlyAndOnTimeInWords) {
    // 12.46 ms at 48 kHz is 598.08 samples, 11.9 ms is 571.2: 26.88 samples
    // (0.560 ms) late.
    Unreported late;
    // The 1 kHz delay (598.08) is used over the sub-sample peak (598.5): 598.08 − 571.2 = 26.88
    // samples, and 26.88 / 48 = 0.56 ms.
    ASSERT_TRUE(unreportedLatency(withSignal(598.5, 0.02, true, 598.08, 0.04), 571.2, 48000, late));
    EXPECT_TRUE(late.fromDelay1k);
    EXPECT_NEAR(late.unreported, 26.88, 1e-9);
    EXPECT_NEAR(late.unreportedMs, 0.56, 1e-9);
    EXPECT_TRUE(late.hasUnreported95);
    // The interval is the 1 kHz delay's own (0.04), not the peak's (0.02).
    EXPECT_DOUBLE_EQ(late.unreported95, 0.04);
    // The offset is the lateness rounded to whole samples with its sign turned: 26.88 late gives
    // −27.
    EXPECT_EQ(late.offsetSamples, -27);
    EXPECT_EQ(unreportedWords(late), "measured 12.460 ms (delay at 1 kHz), stated 11.900 ms, so recordings land "
                                     "26.88 \u00b1 0.04 samples (0.560 ms) late; set a recording offset of "
                                     "\u221227 samples");

    // Without the delay at 1 kHz the sub-sample peak counts: 596 against 608
    // at 48 kHz.
    Unreported early;
    // Here 608 − 596 = 12 samples early, with the peak's interval of 0.03. 596 / 48 is 12.417 ms
    // and 608 / 48 is 12.667 ms, as the words show.
    ASSERT_TRUE(unreportedLatency(withSignal(596, 0.03, false, 0, 0), 608, 48000, early));
    EXPECT_FALSE(early.fromDelay1k);
    EXPECT_TRUE(early.hasUnreported95);
    // Early gives a positive offset, the opposite sign to late.
    EXPECT_EQ(early.offsetSamples, 12);
    EXPECT_EQ(unreportedWords(early), "measured 12.417 ms (sub-sample peak), stated 12.667 ms, so recordings land "
                                      "12.00 \u00b1 0.03 samples (0.250 ms) early; set a recording offset of +12 "
                                      "samples");

    // A figure without its interval (a clipped peak) is not shown, and no
    // offset rests on it; nor on an input without a signal.
    EXPECT_FALSE(unreportedLatency(withSignal(596, 0, false, 0, 0), 608, 48000, early));
    InputFigures silent;
    EXPECT_FALSE(unreportedLatency(silent, 608, 48000, early));
}

TEST(Unreported, OnTimeWithinItsIntervalOrHalfASample) {
    struct Case {
        double measured, half;
        bool has95, onTime;
        int64_t offset;
    };
    // Against a stated 608: with an interval, on time means within it (608.3 ± 0.4 is, 608.3 ± 0.1
    // is not). Without one, it means within half a sample (608.4 is, 608.6 is not, giving −1).
    // 609.0 ± 1.5 is on time, so its offset is 0 even though the gap is a whole sample.
    const std::vector<Case> cases = {
        {608.3, 0.4, true, true, 0},   {607.7, 0.4, true, true, 0},  {608.4, 0, false, true, 0},
        {607.6, 0, false, true, 0},    {608.6, 0, false, false, -1}, {608.3, 0.1, true, false, 0},
        {609.0, 1.5, true, true, 0},   {606.0, 0, false, false, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.measured);
        // The fourth argument picks the 1 kHz delay wording, as the word checks below show. It has
        // no effect on onTime or the offset here.
        const Unreported u = unreportedOf(c.measured, c.half, c.has95, false, 608, 48000);
        EXPECT_EQ(u.onTime, c.onTime);
        EXPECT_EQ(u.offsetSamples, c.offset);
    }
    // 608.3 / 48 = 12.673 ms. On time reads simply "land on time".
    EXPECT_EQ(unreportedWords(unreportedOf(608.3, 0.4, true, true, 608, 48000)),
              "measured 12.673 ms (delay at 1 kHz), stated 12.667 ms, so recordings land on time");
    // Outside its interval yet rounding to 0 samples, the words still give the gap but say there
    // is no offset to set.
    EXPECT_EQ(unreportedWords(unreportedOf(608.3, 0.1, true, true, 608, 48000)),
              "measured 12.673 ms (delay at 1 kHz), stated 12.667 ms, so recordings land 0.30 \u00b1 0.10 samples "
              "(0.006 ms) late, under a sample: no offset to set");
}

// Points lying exactly on round trip = k × buffer + c, each without an interval. For k 2 and c 87,
// buffer 64 gives 215, the first point used further down.
std::vector<FitPoint> line(double k, double c, const std::vector<uint32_t>& buffers) {
    std::vector<FitPoint> points;
    for (const uint32_t buffer : buffers) points.push_back({buffer, k * buffer + c, false, 0});
    return points;
}

// Sets of 2 to 6 buffer sizes. The two-point sets give an exact line with no residuals to draw an
// interval from.
const std::vector<std::vector<uint32_t>> kBufferSets = {
    {64, 512}, {32, 1024}, {64, 128, 256, 512}, {32, 256, 512, 1024}, {32, 64, 128, 256, 512, 1024}};
const std::vector<double> kSlopes = {2, 3};
// The offsets include zero and a fraction, so the intercept is not always a whole number.
const std::vector<double> kOffsets = {0, 37.5, 300};
const std::vector<uint32_t> kRates = {44100, 48000, 96000};

TEST(LoopFit, ExactOnALineWithoutNoise) {
    for (const auto& buffers : kBufferSets)
        for (const double k : kSlopes)
            for (const double c : kOffsets)
                for (const uint32_t rate : kRates) {
                    SCOPED_TRACE(testing::Message() << "k " << k << " c " << c << " rate " << rate << " points "
                                                    << buffers.size());
                    LoopFit fit;
                    std::string reason;
                    // Input 3 is only passed through, to be checked against fit.input below.
                    ASSERT_TRUE(fitLoop(line(k, c, buffers), rate, 3, fit, reason)) << reason;
                    EXPECT_EQ(fit.rate, rate);
                    EXPECT_EQ(fit.input, 3);
                    EXPECT_EQ(fit.points, static_cast<int>(buffers.size()));
                    EXPECT_NEAR(fit.perBuffer, k, 1e-9);
                    EXPECT_NEAR(fit.fixedSamples, c, 1e-9);
                    // Samples become milliseconds at the rate: c 300 at 48000 Hz is 6.25 ms.
                    EXPECT_NEAR(fit.fixedMs, c * 1000.0 / rate, 1e-9);
                    // Points without widths: from 3 points the residuals, all
                    // zero, give an interval of nothing; 2 give none.
                    EXPECT_EQ(fit.hasPerBuffer95, buffers.size() > 2);
                    EXPECT_EQ(fit.hasFixedSamples95, buffers.size() > 2);
                    if (buffers.size() > 2) {
                        EXPECT_NEAR(fit.fixedSamples95, 0, 1e-9);
                    }
                }
}

TEST(LoopFit, TwoPointsTakeTheirIntervalFromThePoints) {
    // Through (64, 215 ± 0.3) and (128, 343 ± 0.4): k = 128 / 64 = 2 with
    // ± √(0.3² + 0.4²) / 64 = 0.5 / 64; c = 2 × 215 − 343 = 87 with
    // ± √(2² × 0.3² + 0.4²) = √0.52.
    const std::vector<FitPoint> points = {{64, 215, true, 0.3}, {128, 343, true, 0.4}};
    LoopFit fit;
    std::string reason;
    ASSERT_TRUE(fitLoop(points, 44100, 0, fit, reason));
    EXPECT_NEAR(fit.perBuffer, 2, 1e-9);
    // 0.5 / 64 is about 0.0078 and shows as 0.01 in the words below.
    EXPECT_NEAR(fit.perBuffer95, 0.5 / 64, 1e-12);
    EXPECT_NEAR(fit.fixedSamples, 87, 1e-9);
    EXPECT_NEAR(fit.fixedSamples95, std::sqrt(0.52), 1e-12);
    // At 44100 Hz a millisecond is 44.1 samples, so the sample interval divided by 44.1 gives its
    // width in ms. Likewise 87 samples is 1.973 ms.
    EXPECT_NEAR(fit.fixedMs95, std::sqrt(0.52) / 44.1, 1e-12);
    EXPECT_EQ(loopFitWords(fit), "the driver keeps 2.00 \u00b1 0.01 buffers in the loop, and the interface adds "
                                 "87.00 \u00b1 0.73 samples (1.973 ms) of its own");

    // One point without its width: the exact line has no interval.
    ASSERT_TRUE(fitLoop({{64, 215, true, 0.3}, {128, 343, false, 0}}, 44100, 0, fit, reason));
    EXPECT_FALSE(fit.hasPerBuffer95);
    EXPECT_TRUE(std::isnan(fit.perBuffer95));
    EXPECT_FALSE(fit.hasFixedSamples95);
    // A missing interval shows as "(no interval)" after that figure, and the millisecond figure
    // still follows.
    EXPECT_EQ(loopFitWords(fit), "the driver keeps 2.00 buffers (no interval) in the loop, and the interface adds "
                                 "87.00 samples (no interval) (1.973 ms) of its own");
}

TEST(LoopFit, APerfectLineKeepsThePointsOwnWidths) {
    std::vector<FitPoint> points = line(2, 87, {64, 128, 256, 512});
    for (FitPoint& p : points) {
        p.has95 = true;
        p.half95 = 0.5;
    }
    LoopFit fit;
    std::string reason;
    // The points sit exactly on the line, so the residuals are zero and the widths come only from
    // carrying the points' ±0.5 through the fit.
    ASSERT_TRUE(fitLoop(points, 48000, 0, fit, reason));
    // x̄ = 240 and Sxx = 176² + 112² + 16² + 272² = 117760; k's weights are
    // (x − x̄) / Sxx and c's 1/n − x̄ (x − x̄) / Sxx, so the half-widths are
    // 0.5 √(Σ w²): 0.5 / √Sxx and 0.5 √(1/4 + 240² / Sxx).
    EXPECT_NEAR(fit.perBuffer95, 0.5 / std::sqrt(117760.0), 1e-12);
    EXPECT_NEAR(fit.fixedSamples95, 0.5 * std::sqrt(0.25 + 57600.0 / 117760), 1e-12);

    // The same points put 1, −1, −1, 1 off the line scatter far beyond their
    // widths and take the residuals' interval: Σ d² = 4, Σ (x − x̄) d = 192,
    // so Σ r² = 4 − 192² / Sxx and k's half-width is t(2) √(Σ r² / 2) / √Sxx.
    const double offsets[4] = {1, -1, -1, 1};
    // The x − x̄ values are −176, −112, 16 and 272. Against the offsets 1, −1, −1, 1 they sum to
    // −176 + 112 − 16 + 272 = 192.
    for (size_t i = 0; i < 4; ++i) points[i].roundTrip += offsets[i];
    ASSERT_TRUE(fitLoop(points, 48000, 0, fit, reason));
    // 4.302653 is Student's t at 97.5 % for n − 2 = 2 degrees of freedom. The looser 1e-6
    // tolerance matches its six decimals.
    EXPECT_NEAR(fit.perBuffer95, 4.302653 * std::sqrt((4 - 36864.0 / 117760) / 2) / std::sqrt(117760.0), 1e-6);
}

TEST(LoopFit, FewerThanTwoSettingsOrOneBufferSizeGiveNoFit) {
    LoopFit fit;
    std::string reason;
    // An empty list is refused too. Its reason is not checked here.
    EXPECT_FALSE(fitLoop({}, 48000, 0, fit, reason));
    EXPECT_FALSE(fitLoop({{128, 300, true, 0.1}}, 48000, 0, fit, reason));
    EXPECT_EQ(reason, "a fit across buffer sizes needs 2 settings or more at one rate");
    // Three settings all at buffer 100 give no spread in x, so no slope can be fitted. That gets
    // its own reason, distinct from having too few settings.
    EXPECT_FALSE(fitLoop({{100, 300, true, 0.1}, {100, 301, true, 0.1}, {100, 299, true, 0.1}}, 48000, 0, fit,
                         reason));
    EXPECT_EQ(reason, "a fit across buffer sizes needs 2 buffer sizes or more at one rate");
}

// The 97.5 % quantile of Student's t by degrees of freedom, the factor for a two-sided 95 %
// interval.
TEST(LoopFit, StudentsTFromTheTableAndBeyond) {
    EXPECT_NEAR(tQuantile975(1), 12.7062, 1e-4);
    EXPECT_NEAR(tQuantile975(4), 2.7764, 1e-4);
    EXPECT_NEAR(tQuantile975(30), 2.0423, 1e-4);
    // 60 and 120 are checked with the looser 2e-3 tolerance.
    EXPECT_NEAR(tQuantile975(60), 2.0003, 2e-3);
    EXPECT_NEAR(tQuantile975(120), 1.9799, 2e-3);
    // At very many degrees of freedom t nears the normal's 1.96.
    EXPECT_NEAR(tQuantile975(100000), 1.9600, 1e-4);
}

// How often k and c land within their 95 % intervals over many draws of
// Gaussian noise of σ on each point: where the points carry their true
// half-width (1.96 σ), a tenth of it (the residuals then show the scatter
// is beyond it), or none (the residuals alone).
TEST(LoopFit, IntervalsCoverTheTruthAboutNineteenTimesInTwenty) {
    // 400 draws for each combination. The binomial spread of the covered share around 95 % is then
    // about √(0.95 × 0.05 / 400) ≈ 1.1 points.
    constexpr int kDraws = 400;
    constexpr double kSigma = 0.7;
    // One seeded state for the whole test is passed to every gaussian call in turn, so each
    // combination sees different noise.
    uint64_t state = 20261213;
    for (const auto& buffers : kBufferSets)
        for (const double widthShare : {1.0, 0.1, 0.0})
            for (const double k : kSlopes)
                for (const double c : kOffsets)
                    for (const uint32_t rate : kRates) {
                        // Two points with reduced or no widths are skipped. Two points with no
                        // widths give no interval at all, as shown above, which would trip the
                        // ASSERT below.
                        if (widthShare < 1 && buffers.size() < 3) continue;
                        int kCovered = 0;
                        int cCovered = 0;
                        for (int draw = 0; draw < kDraws; ++draw) {
                            std::vector<FitPoint> points = line(k, c, buffers);
                            for (FitPoint& p : points) {
                                p.roundTrip += kSigma * gaussian(state);
                                p.has95 = widthShare > 0;
                                // 1.96 σ is the true 95 % half-width: 1.372 at full share and
                                // 0.1372 at a tenth. A share of 0 marks the points as having no
                                // interval.
                                p.half95 = widthShare * 1.96 * kSigma;
                            }
                            LoopFit fit;
                            std::string reason;
                            ASSERT_TRUE(fitLoop(points, rate, 0, fit, reason));
                            ASSERT_TRUE(fit.hasPerBuffer95 && fit.hasFixedSamples95);
                            // The comparison adds 1 when the true slope lies within the
                            // half-width.
                            kCovered += std::fabs(fit.perBuffer - k) <= fit.perBuffer95;
                            cCovered += std::fabs(fit.fixedSamples - c) <= fit.fixedSamples95;
                        }
                        const double kShare = 100.0 * kCovered / kDraws;
                        const double cShare = 100.0 * cCovered / kDraws;
                        SCOPED_TRACE(testing::Message() << "k " << k << " c " << c << " rate " << rate << ", "
                                                        << buffers.size() << " points, widths " << widthShare
                                                        << " of the true: k covered " << kShare << " %, c "
                                                        << cShare << " %");
                        // Coverage must fall between 90 % and 99 %, about 4.6 and 3.7 spreads
                        // either side of 95 %. Intervals far too narrow or far too wide both fail.
                        EXPECT_GE(kShare, 90.0);
                        EXPECT_LE(kShare, 99.0);
                        EXPECT_GE(cShare, 90.0);
                        EXPECT_LE(cShare, 99.0);
                    }
}

}  // namespace

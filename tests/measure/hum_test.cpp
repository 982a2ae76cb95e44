// The hum estimator against hum made here from its formula: mains at and off
// 50 and 60 Hz, with and without harmonics, from -80 to -20 dBFS, under
// white noise, beside a large response left out, and noise alone, which must
// give no hum. The samples are rounded to the report's steps as the viewer
// reads them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "draws.h"
#include "numbers.h"
#include "hum.h"

namespace {

enum class Span { None, UpFront, AfterFeeding };

struct HumCase {
    const char* name;
    double rate;
    double seconds;
    double hz;      // 0: no hum
    double dbfs;    // the whole hum's level
    std::vector<double> harmonics;  // the 2nd, 3rd, ... relative to the fundamental
    double noise;   // RMS of white Gaussian noise, in steps
    double dc;      // steps
    Span span;      // a full-scale ringing response, left out
    int seeds;      // each draw of the noise is a case of its own
    double hzWithin;
};

void PrintTo(const HumCase& c, std::ostream* os) { *os << c.name; }

constexpr int64_t kResponseAt = 4800;  // 0.1 s in at 48 kHz
constexpr int64_t kSpanBegin = kResponseAt - 64;
constexpr int64_t kSpanEnd = kResponseAt + 400;

// What the report would hold: hum, a response, an offset and noise, rounded
// and clipped to 16 bits. The hum's fundamental has the amplitude that gives
// the whole hum its level: sum of squared amplitudes = (10^(dBFS/20))^2.
std::vector<int16_t> samplesOf(const HumCase& c, uint64_t seed) {
    double squares = 1.0;
    for (double h : c.harmonics) squares += h * h;
    const double fundamental = c.hz > 0 ? std::pow(10.0, c.dbfs / 20.0) / std::sqrt(squares) * kFullScaleSteps : 0.0;
    const double phase = 0.7 + 0.3 * static_cast<double>(seed);
    const auto count = static_cast<int64_t>(std::llround(c.seconds * c.rate));
    std::vector<int16_t> values(static_cast<size_t>(count));
    uint64_t state = seed * 0x2545F4914F6CDD1Dull + 1;
    for (int64_t n = 0; n < count; ++n) {
        const double t = 2.0 * kPi * c.hz * static_cast<double>(n) / c.rate + phase;
        double x = c.dc + fundamental * std::sin(t);
        for (size_t k = 0; k < c.harmonics.size(); ++k)
            x += fundamental * c.harmonics[k] * std::sin(static_cast<double>(k + 2) * t);
        if (c.noise > 0) x += c.noise * gaussian(state);
        if (c.span != Span::None && n >= kResponseAt && n < kResponseAt + 300) {
            const auto d = static_cast<double>(n - kResponseAt);
            x += 40000.0 * std::exp(-d / 60.0) * std::cos(0.3 * d);
        }
        values[static_cast<size_t>(n)] = static_cast<int16_t>(std::clamp(std::round(x), -32768.0, 32767.0));
    }
    return values;
}

class HumEstimate : public testing::TestWithParam<HumCase> {};

TEST_P(HumEstimate, FindsAndMeasuresTheHumAndNothingElse) {
    const HumCase& c = GetParam();
    double squares = 1.0;
    for (double h : c.harmonics) squares += h * h;
    const bool hum = c.hz > 0;
    for (int seed = 1; seed <= c.seeds; ++seed) {
        SCOPED_TRACE(seed);
        const std::vector<int16_t> values = samplesOf(c, static_cast<uint64_t>(seed));
        HumEstimator est;
        humStart(est, c.rate);
        if (c.span == Span::UpFront) {
            ASSERT_TRUE(humExclude(est, kSpanBegin, kSpanEnd));
        }
        for (int16_t v : values) humFeed(est, v);
        if (c.span == Span::AfterFeeding) {
            ASSERT_TRUE(humExclude(est, kSpanBegin, kSpanEnd));
        }
        const HumFit fit = humFinish(est);
        ASSERT_EQ(fit.found, hum) << "stands out " << fit.standsOut << " at " << fit.hz << " Hz";
        if (!hum) {
            EXPECT_EQ(humAt(fit, 1234), 0.0);
            continue;
        }
        EXPECT_NEAR(fit.hz, c.hz, c.hzWithin);
        EXPECT_NEAR(fit.dbfs, c.dbfs, 0.5);

        // Taken out, the fitted hum leaves the noise and the rounding,
        // around the offset; the response's span aside.
        double sum = 0;
        double sumSquares = 0;
        double count = 0;
        for (size_t n = 0; n < values.size(); ++n) {
            const auto at = static_cast<int64_t>(n);
            if (c.span != Span::None && at >= kSpanBegin && at < kSpanEnd) continue;
            const double left = values[n] - humAt(fit, at);
            sum += left;
            sumSquares += left * left;
            ++count;
        }
        const double leftRms = std::sqrt(sumSquares / count - (sum / count) * (sum / count));
        const double floor = std::sqrt(c.noise * c.noise + 1.0 / 12.0);
        EXPECT_LT(leftRms, 1.1 * floor);
    }
}

// 0.3 s at 48 kHz unless said: frequency within 0.05 Hz, level within 0.5 dB.
INSTANTIATE_TEST_SUITE_P(
    Table, HumEstimate,
    testing::Values(
        HumCase{"50 Hz at -80 dBFS", 48000, 0.3, 50.0, -80, {}, 0.5, 0, Span::None, 3, 0.05},
        HumCase{"50 Hz at -60 dBFS", 48000, 0.3, 50.0, -60, {}, 0.5, 0, Span::None, 3, 0.05},
        HumCase{"50 Hz at -40 dBFS", 48000, 0.3, 50.0, -40, {}, 0.5, 0, Span::None, 3, 0.05},
        HumCase{"50 Hz at -20 dBFS", 48000, 0.3, 50.0, -20, {}, 0.5, 0, Span::None, 3, 0.05},
        HumCase{"60 Hz with a 2nd and 3rd harmonic", 48000, 0.3, 60.0, -60, {0.5, 0.3}, 0.5, 0, Span::None, 3, 0.05},
        HumCase{"50.4 Hz at -80 dBFS with a 3rd at -10 dB", 48000, 0.3, 50.4, -80, {0.0, 0.316}, 0.5, 0, Span::None, 3,
                0.05},
        HumCase{"59.5 Hz with four harmonics", 48000, 0.3, 59.5, -40, {0.2, 0.3, 0.1, 0.05}, 0.5, 0, Span::None, 3,
                0.05},
        HumCase{"49.5 Hz at -20 dBFS, hum and nothing else", 48000, 0.3, 49.5, -20, {0.0, 0.3}, 0, 0, Span::None, 1,
                0.05},
        HumCase{"60.6 Hz at -60 dBFS under noise at -70 dBFS", 48000, 0.3, 60.6, -60, {}, 10.4, 0, Span::None, 3, 0.05},
        HumCase{"50 Hz on a large offset", 48000, 0.3, 50.0, -80, {0.0, 0.3}, 0.5, 9830, Span::None, 3, 0.05},
        HumCase{"50 Hz at 44.1 kHz", 44100, 0.3, 50.0, -60, {0.0, 0.3}, 0.5, 0, Span::None, 3, 0.05},
        HumCase{"a response left out once fed", 48000, 0.3, 50.3, -60, {0.0, 0.3}, 0.5, 0, Span::AfterFeeding, 3, 0.05},
        HumCase{"a response left out up front", 48000, 0.3, 59.7, -40, {0.2}, 0.5, 0, Span::UpFront, 3, 0.05},
        // Past the slots kept: the first 8 s give the frequency, finer.
        HumCase{"a 12 s run", 48000, 12.0, 50.2, -80, {0.0, 0.3}, 0.5, 0, Span::AfterFeeding, 1, 0.002},
        HumCase{"noise alone", 48000, 0.3, 0, 0, {}, 0.5, 0, Span::None, 300, 0},
        HumCase{"loud noise alone on an offset", 48000, 0.3, 0, 0, {}, 300, -5000, Span::None, 300, 0},
        HumCase{"noise alone at 44.1 kHz beside a response left out", 44100, 0.3, 0, 0, {}, 1.0, 0, Span::AfterFeeding, 100,
                0},
        HumCase{"noise alone for 10 s", 48000, 10.0, 0, 0, {}, 1.0, 0, Span::None, 4, 0},
        HumCase{"silence", 48000, 0.3, 0, 0, {}, 0, 0, Span::None, 1, 0}),
    [](const testing::TestParamInfo<HumCase>& row) {
        std::string name;
        for (const char* p = row.param.name; *p != '\0'; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return name;
    });

}  // namespace

// A span drops exactly the slots that hold its samples, whether it comes
// before its samples, after them, or while a slot it reaches is filling.
// Spans still to come are held up to kHumSpans; past ones need no room.
TEST(HumExclude, DropsTheSlotsThatHoldTheSpanWhenEverItIsGiven) {
    HumEstimator est;
    humStart(est, 48000);
    ASSERT_EQ(est.slotLength, 48);
    ASSERT_TRUE(humExclude(est, 1000, 1100));  // slots 20 to 22
    ASSERT_TRUE(humExclude(est, 2000, 2001));  // slot 41
    ASSERT_TRUE(humExclude(est, 3000, 3100));
    ASSERT_TRUE(humExclude(est, 4000, 4100));
    EXPECT_FALSE(humExclude(est, 5000, 5100));
    for (int n = 0; n < 1130; ++n) humFeed(est, 0);
    // The first span is behind now, which makes room.
    ASSERT_TRUE(humExclude(est, 1103, 1105));  // the end of slot 22, and slot 23, filling now
    ASSERT_TRUE(humExclude(est, 0, 48));       // slot 0 alone, long fed
    ASSERT_TRUE(humExclude(est, -20, 0));      // nothing
    for (int n = 1130; n < 48 * 90; ++n) humFeed(est, 0);
    std::vector<size_t> left;
    for (size_t i = 0; i < est.leftOut.size(); ++i)
        if (est.leftOut[i]) left.push_back(i);
    EXPECT_EQ(left, (std::vector<size_t>{0, 20, 21, 22, 23, 41, 62, 63, 64, 83, 84, 85}));
}

// Fed a slot at a time, as the viewer's scan feeds it, an estimator holds the
// same slots, spans held for later included, as fed value by value; and once
// its slots are full it says so, and more changes nothing.
TEST(HumFeedSlot, KeepsWhatFeedingEachValueKeeps) {
    HumEstimator each;
    HumEstimator slots;
    humStart(each, 44100);
    humStart(slots, 44100);
    for (HumEstimator* est : {&each, &slots}) ASSERT_TRUE(humExclude(*est, 1000, 1100));
    double sum = 0;
    int64_t filled = 0;
    uint64_t state = 7;
    for (int64_t n = 0; !humSlotsFull(slots); ++n) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        const double value = static_cast<double>(state >> 52) - 2048.0 + static_cast<double>(n % 256) / 256.0;
        humFeed(each, value);
        sum += value;
        if (++filled < slots.slotLength) continue;
        humFeedSlot(slots, sum);
        sum = 0;
        filled = 0;
    }
    EXPECT_TRUE(humSlotsFull(each));
    EXPECT_EQ(slots.slots, each.slots);
    EXPECT_EQ(slots.leftOut, each.leftOut);
    EXPECT_EQ(std::count(slots.leftOut.begin(), slots.leftOut.end(), 1), 3);  // 1000 to 1099, 44 a slot: slots 22 to 24
    humFeedSlot(slots, 1e9);
    EXPECT_EQ(slots.slots, each.slots);
}

namespace {

// Gaussian noise of 30 steps RMS at 48 kHz, and a 50.1 Hz hum whose RMS
// stands `db` from the noise's (the hum's level less the noise floor, both
// in dBFS as the page gives them; none: noise alone).
std::vector<int16_t> humUnderNoise(double seconds, double db, bool hum, uint64_t seed) {
    constexpr double kNoise = 30.0;
    const double amplitude = hum ? kNoise * std::sqrt(2.0) * std::pow(10.0, db / 20.0) : 0.0;
    const auto count = static_cast<size_t>(std::llround(seconds * 48000));
    std::vector<int16_t> values(count);
    uint64_t state = seed * 0x9E3779B97F4A7C15ull + 11;
    for (size_t n = 0; n < count; ++n) {
        const double x = amplitude * std::sin(2.0 * kPi * 50.1 * static_cast<double>(n) / 48000 + 0.3 * static_cast<double>(seed)) +
                         kNoise * gaussian(state);
        values[n] = static_cast<int16_t>(std::round(x));
    }
    return values;
}

enum class Expect { Found, NotFound, Either };

}  // namespace

// Whether a hum is found, over run lengths and hum levels against the noise:
// the bar for its level is the same at every length (about 33 dB under the
// noise floor at 48 kHz, where its power in the slots is kHumBarDb under the
// noise's), so a hum 36 dB under the noise is not found even over 8 s, and
// one 20 dB under it is found even over 0.3 s. A shorter run tells less, so
// it also needs the fit to stand out of what noise alone explains: 30 dB
// under the noise is found from a few seconds on, not in 0.3 s; in 1 s it
// may go either way. Noise alone is never hum.
TEST(HumEstimate, FindsTheHumByTheSameBarWhateverTheRunsLength) {
    constexpr double kSeconds[] = {0.3, 1.0, 4.0, 8.0};
    constexpr Expect F = Expect::Found;
    constexpr Expect N = Expect::NotFound;
    struct Row {
        const char* name;
        double db;
        bool hum;
        Expect expect[4];  // at each length
    };
    const Row rows[] = {
        {"10 dB under the noise", -10, true, {F, F, F, F}},
        {"20 dB under", -20, true, {F, F, F, F}},
        {"30 dB under", -30, true, {N, Expect::Either, F, F}},
        {"36 dB under", -36, true, {N, N, N, N}},
        {"45 dB under", -45, true, {N, N, N, N}},
        {"noise alone", 0, false, {N, N, N, N}},
    };
    for (const Row& row : rows) {
        for (size_t length = 0; length < 4; ++length) {
            if (row.expect[length] == Expect::Either) continue;
            for (uint64_t seed = 1; seed <= 3; ++seed) {
                SCOPED_TRACE(std::string(row.name) + " over " + std::to_string(kSeconds[length]) + " s, seed " +
                             std::to_string(seed));
                HumEstimator est;
                humStart(est, 48000);
                for (int16_t v : humUnderNoise(kSeconds[length], row.db, row.hum, seed)) humFeed(est, v);
                const HumFit fit = humFinish(est);
                EXPECT_EQ(fit.found, row.expect[length] == Expect::Found)
                    << "stands out " << fit.standsOut << ", " << fit.toNoiseDb << " dB to the noise at " << fit.hz << " Hz";
                // The hum, not noise beside it: this faint, the frequency
                // is only as fine as the noise lets it be.
                if (fit.found) {
                    EXPECT_NEAR(fit.hz, 50.1, 0.5);
                }
            }
        }
    }
}

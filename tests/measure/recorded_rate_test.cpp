// The device's rate from the samples it recorded in the seconds asked for:
// the common rate within a few buffers of them, and none where none fits,
// two would, or nothing says how long it ran.
#include <gtest/gtest.h>

#include "recorded_rate.h"

namespace {

struct Recording {
    int64_t samples;
    uint32_t seconds;
    uint32_t buffer;  // 0: not known
    uint32_t rate;    // 0: none told
};

TEST(RateFromRecording, IsTheCommonRateItsLengthFits) {
    const Recording cases[] = {
        {48128, 1, 256, 48000},       // half a buffer over, as the stand-in records
        {96512, 2, 0, 48000},         // two buffers over, the size unknown
        {88192, 2, 0, 44100},
        {88200 - 4 * 64, 2, 64, 44100},      // the slack's edge, short ...
        {88200 - 4 * 64 - 1, 2, 64, 0},      // ... and past it
        {96000 + 4 * 512, 1, 0, 96000},      // the unknown size's edge
        {192000 * 3 + 1024, 3, 1024, 192000},
        {176400, 1, 128, 176400},
        {51200, 1, 256, 0},           // a device that runs as fast as it can
        {46000, 1, 2048, 0},          // 44100 and 48000 fit alike
        {48000, 0, 256, 0},           // no seconds: nothing to divide by
        {0, 2, 256, 0},
        {24000, 1, 256, 0},           // cut short
    };
    for (const Recording& recording : cases)
        EXPECT_EQ(rateFromRecording(recording.samples, recording.seconds, recording.buffer), recording.rate)
            << recording.samples << " samples in " << recording.seconds << " s at buffers of " << recording.buffer;
}

TEST(RateFromRecording, WordsGroupTheSamplesInThousands) {
    EXPECT_EQ(recordedWords(88192, 2), "88,192 samples in 2 s");
    EXPECT_EQ(recordedWords(512, 0), "512 samples in 0 s");
    EXPECT_EQ(recordedWords(1000000, 10), "1,000,000 samples in 10 s");
}

}  // namespace

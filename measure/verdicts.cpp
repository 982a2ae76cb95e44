// The verdict on each input, and whether its hum matters to the user.
#include "verdicts.h"

#include <algorithm>
#include <cmath>

namespace {

// The largest distance from the resting level of any sample more than
// kAmbiguousApart samples from the peak's stretch: the samples around the
// peak within half its height of the resting level, less some noise, so that
// noise riding on a wide pulse does not cut it short.
double secondArrival(const ChannelScan& channel, const Rest& rest, double height, double noiseRms) {
    const double from = height / 2.0 - 4.0 * noiseRms;
    const int64_t peak = channel.headerPosition - channel.nearStart;
    const auto size = static_cast<int64_t>(channel.near.size());
    int64_t first = peak;
    while (first > 0 && std::fabs(valueAt(channel, first - 1) - rest.mean) >= from) --first;
    int64_t last = peak;
    while (last + 1 < size && std::fabs(valueAt(channel, last + 1) - rest.mean) >= from) ++last;
    double second = 0;
    for (int64_t k = 0; k < size; ++k)
        if (k < first - kAmbiguousApart || k > last + kAmbiguousApart)
            second = std::max(second, std::fabs(valueAt(channel, k) - rest.mean));
    // The extremes of the samples not kept still hold the hum: they count for
    // their distance from the rest less the hum's widest swing, so that hum
    // alone never makes a second arrival.
    const double swing = humSwing(channel.humFit);
    if (channel.farCount > 0)
        second = std::max({second, channel.farMax - rest.mean - swing, rest.mean - channel.farMin - swing});
    if (channel.laterSeen)
        second = std::max({second, channel.laterMax - rest.mean - swing, rest.mean - channel.laterMin - swing});
    return second;
}

}  // namespace

bool isAmbiguous(const ChannelScan& channel, const Rest& rest, const InputFigures& result) {
    const double height = std::fabs(channel.cleanPeak - rest.mean);
    const double second = secondArrival(channel, rest, height, result.noiseRms);
    const double strongShare = std::pow(10.0, -kAmbiguousWithinDb / 20.0);
    const double overNoise = std::pow(10.0, kAmbiguousOverNoiseDb / 20.0);
    return second >= strongShare * height && second >= overNoise * result.noiseRms;
}

const char* verdictOf(const InputFigures& figures, bool clipped, bool ambiguous) {
    if (figures.silent) return "silent";
    if (clipped) return "clipped";
    if (ambiguous) return "ambiguous";
    if (figures.hasRatio && figures.peakToNoiseDb < kWeakBelowDb) return "weak";
    if (figures.polarity < 0) return "inverted";
    return "ok";
}

bool humMatters(const InputFigures& channel) {
    if (!channel.hasHum) return false;
    return channel.noiseRms <= 0 || channel.humDbfs >= channel.noiseDbfs - kHumMattersWithinDb;
}

// The sub-sample peak: where the band-limited signal through the samples
// reaches its extreme, and its 95 % interval.
#include "subsample.h"

#include <vector>

#include "bandlimited.h"
#include "interval.h"

namespace {

// What the interval allows for beyond the noise: the reconstruction's own
// error. It lies well under the noise down to 60 dB under the peak; from
// 80 dB down it sets the interval, with room to spare.
constexpr double kSubsampleFloor = 0.0002;

}  // namespace

// The sub-sample peak and its interval. A peak at the clipping level may have
// clipped: its extreme is then that of the pulse restored from the samples
// that did not clip, where that can be done.
void measurePeak(const ChannelScan& channel, const std::vector<double>& values, const Rest& rest, uint32_t rate,
                 InputFigures& result) {
    std::vector<double> restored;
    int64_t extreme = result.position;
    if (channel.headerPeak >= kClipLevel) {
        // The values clipped as they came, hum and all: they are restored
        // as they came, exactly (so that those at full scale compare equal
        // to it), and the hum is taken out after.
        restored.resize(values.size());
        for (size_t k = 0; k < restored.size(); ++k) restored[k] = channel.near[k] - rest.mean;
        if (restoreClipped(restored, channel.nearStart, extreme, result.polarity, kClipLevel - rest.mean,
                           -kClipLevel - 1 - rest.mean)) {
            for (size_t k = 0; k < restored.size(); ++k) restored[k] -= channel.near[k] - channel.clean[k];
        } else {
            restored.clear();
        }
    }
    double deviation = 0.0;
    result.subsample =
        bandLimitedPeak(restored.empty() ? values : restored, channel.nearStart, extreme, result.polarity, &deviation);
    result.subsampleMs = millisecondsOf(result.subsample, rate);
    result.subsample95 = halfWidth95(deviation * noiseForIntervals(result.noiseRms, channel.step), kSubsampleFloor);
    result.subsample95Ms = millisecondsOf(result.subsample95, rate);
    result.hasSubsample95 = intervalHolds(result.subsample95, result, kSubsample95FromDb);
}


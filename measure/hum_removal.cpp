// Taking the mains hum out of a column: fitted over the whole run with the
// response left out, and subtracted from the samples kept and the window.
#include "hum_removal.h"

#include <algorithm>
#include <cmath>

#include "response.h"

namespace {

// The kept samples and the peak's value with the hum of `fit` taken out; as
// they are where it found none.
void takeOutHum(ChannelScan& channel, const HumFit& fit) {
    channel.humFit = fit;
    channel.clean.resize(channel.near.size());
    for (size_t k = 0; k < channel.near.size(); ++k)
        channel.clean[k] = channel.near[k] - (fit.found ? humAt(fit, channel.nearStart + static_cast<int64_t>(k)) : 0.0);
    channel.cleanPeak = channel.peakValue - (fit.found ? humAt(fit, channel.headerPosition) : 0.0);
}

// Leaves the response's stretch out of the hum's estimate. Every sample has
// been fed, so no span is held for later and none is refused.
void leaveOutResponse(ChannelScan& channel, const Pulse& pulse, const Rest& rest) {
    const Stretch stretch = responseStretch(channel, pulse, rest);
    humExclude(channel.hum, channel.nearStart + stretch.first, channel.nearStart + stretch.last + 1);
}

}  // namespace

Pulse findPulseWithoutHum(ChannelScan& channel, Rest& rest, InputFigures& result) {
    const InputFigures before = result;
    const Rest atStart = rest;
    takeOutHum(channel, HumFit{});
    Pulse pulse = findPulse(channel, rest, result);
    for (int round = 0; round < 2; ++round) {
        leaveOutResponse(channel, pulse, rest);
        const HumFit fit = humFinish(channel.hum);
        if (!fit.found && !channel.humFit.found) break;
        takeOutHum(channel, fit);
        result = before;
        rest = atStart;
        pulse = findPulse(channel, rest, result);
    }
    result.hasHum = channel.humFit.found;
    if (result.hasHum) {
        result.humHz = channel.humFit.hz;
        result.humDbfs = channel.humFit.dbfs;
    }
    return pulse;
}

void takeHumOutOfWindow(std::vector<int16_t>& window, int64_t start, const HumFit& fit) {
    if (!fit.found) return;
    for (size_t k = 0; k < window.size(); ++k) {
        const double value = window[k] - humAt(fit, start + static_cast<int64_t>(k));
        window[k] = static_cast<int16_t>(std::clamp(std::round(value), -32768.0, 32767.0));
    }
}

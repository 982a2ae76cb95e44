// The order of a column's analysis: the hum out, the pulse and its noise,
// the verdict, and where there is a signal the sub-sample peak and the
// response.
#include "analysis.h"

#include <cmath>
#include <vector>

#include "hum_removal.h"
#include "numbers.h"
#include "pulse.h"
#include "response.h"
#include "subsample.h"
#include "verdicts.h"

namespace {

// Everything that follows from the peak of a column that is not silent.
// The figures that need a signal are worked out only where there is one.
void analyseColumn(ChannelScan& channel, uint32_t rate, InputFigures& result) {
    Rest rest;
    rest.threshold = 0.5 * channel.step;
    const Pulse pulse = findPulseWithoutHum(channel, rest, result);
    result.rest = rest.mean;
    result.verdict = verdictOf(result, channel.clipped, isAmbiguous(channel, rest, result));
    result.signal = result.verdict != "weak";
    // Noise alone has no sign: what the peak of its largest value says is
    // chance.
    if (!result.signal) {
        result.polarity = 0;
        return;
    }
    result.latencyMs = millisecondsOf(static_cast<double>(result.position), rate);
    std::vector<double> values(channel.clean.size());
    for (size_t k = 0; k < values.size(); ++k) values[k] = channel.clean[k] - rest.mean;
    measurePeak(channel, values, rest, rate, result);
    measureAcrossBand(channel, values, pulse, rest, rate, result);
}

}  // namespace

bool finishScan(ReportScan& scan, uint32_t rate, ReportFigures& figures, std::string& error) {
    closeScan(scan);

    figures = ReportFigures{};
    figures.rows = scan.rows;
    figures.bucketSize = scan.bucketSize;
    for (size_t k = 0; k < scan.channels.size(); ++k) {
        ChannelScan& channel = scan.channels[k];
        if (!headerHolds(channel, k, error)) return false;

        InputFigures result;
        result.input = static_cast<int>(k);
        result.bits = channel.bits;
        result.fromCapture = channel.fromCapture;
        result.peak = channel.headerPeak;
        result.position = channel.headerPosition;
        // One value throughout, zero or an offset, carries nothing: its
        // "peak" is the first row. A report of zeros throughout names no
        // peak at all, whatever a capture's lower bits hold under them.
        result.silent = channel.lowest == channel.highest || channel.headerPosition < 0;
        if (result.silent)
            result.verdict = verdictOf(result, false, false);
        else
            analyseColumn(channel, rate, result);
        // AES17's full scale is a sine's RMS, √2 below its peak.
        if (result.noiseRms > 0) result.noiseDbfs = 20.0 * std::log10(result.noiseRms * std::sqrt(2.0) / kFullScaleSteps);
        result.windowStart = channel.windowStart;
        result.window = std::move(channel.window);
        takeHumOutOfWindow(result.window, result.windowStart, channel.humFit);
        result.overviewMin = std::move(channel.overviewMin);
        result.overviewMax = std::move(channel.overviewMax);
        figures.channels.push_back(std::move(result));
    }
    return true;
}

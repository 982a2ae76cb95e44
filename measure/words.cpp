// The figures in words and digits.
#include "words.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

std::string fixed(double value, int decimals) {
    const double scale = std::pow(10.0, decimals);
    const bool negative = std::round(std::fabs(value) * scale) > 0 && value < 0;
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, std::fabs(value));
    return negative ? "\u2212" + std::string(text) : std::string(text);
}

double halfWidthShown(double half, int decimals) {
    if (!std::isfinite(half) || half < 0) return std::nan("");
    const double scale = std::pow(10.0, decimals);
    return std::max(1.0, std::ceil(half * scale - 1e-9)) / scale;
}

std::string withInterval(double value, double half, bool holds, int decimals, const std::string& unit) {
    const double shown = halfWidthShown(half, decimals);
    if (!holds || std::isnan(shown)) return fixed(value, decimals) + " " + unit + " (" + kNoInterval + ")";
    return fixed(value, decimals) + " \u00b1 " + fixed(shown, decimals) + " " + unit;
}

std::string latencyWords(const InputFigures& channel, bool withMs) {
    std::string words = withInterval(channel.subsample, channel.subsample95, channel.hasSubsample95, kSampleDecimals,
                                     "samples");
    if (withMs) words += " (" + fixed(channel.subsampleMs, kMsDecimals) + " ms)";
    return words;
}

std::string latencyMsWords(const InputFigures& channel) {
    return withInterval(channel.subsampleMs, channel.subsample95Ms, channel.hasSubsample95, kMsDecimals, "ms");
}

std::string delay1kWords(const InputFigures& channel) {
    if (!channel.hasDelay1k) return "not passed";
    return withInterval(channel.delay1k, channel.delay1k95, channel.hasDelay1k95, kSampleDecimals, "samples") + " (" +
           withInterval(channel.delay1kMs, channel.delay1k95Ms, channel.hasDelay1k95, kMsDecimals, "ms") + ")";
}

std::string noSignalWords(const InputFigures& channel) {
    return "no signal (" + channel.verdict + ")";
}

std::string levelWords(double db, const std::string& unit) {
    return fixed(db, kDbDecimals) + " " + unit;
}

std::string humFigures(double hz, double dbfs) {
    return fixed(hz, 1) + " Hz at " + levelWords(dbfs, "dBFS");
}

std::string humFigures(const InputFigures& channel) { return humFigures(channel.humHz, channel.humDbfs); }

std::string humWarning(const InputFigures& channel) {
    return "input " + std::to_string(channel.input) + ": mains hum, " + humFigures(channel) +
           ", taken out of its figures; check for a ground loop: balanced cables or a ground lift, or the two "
           "devices on one socket";
}

std::string unreportedWords(const Unreported& unreported) {
    std::string words = "measured " + fixed(millisecondsOf(unreported.measured, unreported.rate), kMsDecimals) +
                        " ms (" + (unreported.fromDelay1k ? "delay at 1 kHz" : "sub-sample peak") + "), stated " +
                        fixed(millisecondsOf(unreported.stated, unreported.rate), kMsDecimals) +
                        " ms, so recordings land ";
    if (unreported.onTime) return words + "on time";
    const double shown = halfWidthShown(unreported.unreported95, kSampleDecimals);
    words += fixed(std::fabs(unreported.unreported), kSampleDecimals);
    if (unreported.hasUnreported95 && !std::isnan(shown)) words += " \u00b1 " + fixed(shown, kSampleDecimals);
    words += " samples (" + fixed(std::fabs(unreported.unreportedMs), kMsDecimals) + " ms) " +
             (unreported.unreported > 0 ? "late" : "early");
    if (unreported.offsetSamples == 0) return words + ", under a sample: no offset to set";
    return words + "; set a recording offset of " + (unreported.offsetSamples > 0 ? "+" : "") +
           fixed(static_cast<double>(unreported.offsetSamples), 0) + " samples";
}

std::string loopFitWords(const LoopFit& fit) {
    return "the driver keeps " +
           withInterval(fit.perBuffer, fit.perBuffer95, fit.hasPerBuffer95, kSampleDecimals, "buffers") +
           " in the loop, and the interface adds " +
           withInterval(fit.fixedSamples, fit.fixedSamples95, fit.hasFixedSamples95, kSampleDecimals, "samples") +
           " (" + fixed(fit.fixedMs, kMsDecimals) + " ms) of its own";
}

namespace {

// "64", "64 and 128", "64, 128 and 256".
std::string sizeList(const std::vector<uint32_t>& sizes) {
    std::string list;
    for (size_t i = 0; i < sizes.size(); ++i) {
        if (i > 0) list += i + 1 == sizes.size() ? " and " : ", ";
        list += std::to_string(sizes[i]);
    }
    return list;
}

}  // namespace

std::string sizeNotTakenWords(const LoopFit& fit) {
    const std::vector<uint32_t>& sizes = fit.notTakenBuffers;
    const std::string from = sizes.empty() ? "" : std::to_string(sizes[0]);
    const std::vector<uint32_t> rest(sizes.begin() + (sizes.empty() ? 0 : 1), sizes.end());
    return "the round trip did not change from " + from + " to " + sizeList(rest) +
           " samples: the driver probably did not take the new buffer size; check that its settings panel keeps "
           "the choice";
}

std::string leftOutWords(const LoopFit& fit) {
    if (fit.leftOutBuffers.empty()) return "";
    std::vector<uint32_t> sizes = fit.leftOutBuffers;
    std::sort(sizes.begin(), sizes.end());
    sizes.erase(std::unique(sizes.begin(), sizes.end()), sizes.end());
    return "left out of the fit: " + sizeList(sizes) + " samples, whose runs stepped by whole " +
           "buffers between starts";
}

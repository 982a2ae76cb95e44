// Each input's figures over the runs of a series.
#include "series.h"

#include <algorithm>
#include <cmath>

#include "numbers.h"

namespace {

Spread spreadOf(const std::vector<double>& values) {
    Spread spread;
    if (values.empty()) return spread;
    spread.min = *std::min_element(values.begin(), values.end());
    spread.max = *std::max_element(values.begin(), values.end());
    spread.median = medianOf(values);
    return spread;
}

}  // namespace

std::vector<InputSpread> spreadOverRuns(const std::vector<RunFigures>& runs) {
    size_t inputs = 0;
    for (const RunFigures& run : runs) inputs = std::max(inputs, run.figures.channels.size());
    std::vector<InputSpread> spreads;
    for (size_t k = 0; k < inputs; ++k) {
        InputSpread spread;
        spread.input = static_cast<int>(k);
        std::vector<double> latencies;
        std::vector<double> subsamples;
        std::vector<double> delays1k;
        std::vector<double> onsets;
        for (const RunFigures& run : runs) {
            if (k >= run.figures.channels.size()) continue;
            const InputFigures& channel = run.figures.channels[k];
            ++spread.runsWithInput;
            auto counted = std::find_if(spread.verdicts.begin(), spread.verdicts.end(),
                                        [&](const auto& entry) { return entry.first == channel.verdict; });
            if (counted == spread.verdicts.end())
                spread.verdicts.emplace_back(channel.verdict, 1);
            else
                ++counted->second;
            if (!channel.signal) continue;
            latencies.push_back(static_cast<double>(channel.position));
            subsamples.push_back(channel.subsample);
            onsets.push_back(channel.onset);
            if (channel.hasDelay1k) delays1k.push_back(channel.delay1k);
        }
        spread.runs = static_cast<int>(latencies.size());
        spread.delay1kRuns = static_cast<int>(delays1k.size());
        spread.latencySamples = spreadOf(latencies);
        spread.subsample = spreadOf(subsamples);
        spread.delay1k = spreadOf(delays1k);
        spread.onset = spreadOf(onsets);
        spreads.push_back(std::move(spread));
    }
    return spreads;
}

namespace {

// The median's half-width from the runs' own and from their scatter: the
// median of N values scatters about 1.25 / sqrt(N) of one value's standard
// deviation.
double medianHalfWidth(const std::vector<double>& values, const std::vector<double>& halves) {
    double half = medianOf(halves);
    const auto n = static_cast<double>(values.size());
    if (values.size() >= 2) {
        double mean = 0;
        for (double v : values) mean += v / n;
        double squares = 0;
        for (double v : values) squares += (v - mean) * (v - mean);
        const double deviation = std::sqrt(squares / (n - 1));
        half = std::max(half, 1.96 * 1.2533 * deviation / std::sqrt(n));
    }
    return half;
}

SettingInput settingInput(const std::vector<RunFigures>& runs, const SettingRuns& setting, size_t k) {
    SettingInput input;
    input.input = static_cast<int>(k);
    std::vector<double> values;
    std::vector<double> halves;
    bool everyHas95 = true;
    input.fromDelay1k = true;
    for (size_t r : setting.runs) {
        const ReportFigures& figures = runs[r].figures;
        if (k >= figures.channels.size() || !figures.channels[k].signal) continue;
        const RoundTrip trip = roundTripOf(figures.channels[k]);
        values.push_back(trip.samples);
        if (trip.has95) halves.push_back(trip.half95);
        everyHas95 = everyHas95 && trip.has95;
        input.fromDelay1k = input.fromDelay1k && trip.fromDelay1k;
    }
    input.runs = static_cast<int>(values.size());
    if (values.empty()) {
        input.fromDelay1k = false;
        return input;
    }
    input.roundTrip = spreadOf(values);
    input.has95 = everyHas95;
    input.roundTrip95 = everyHas95 ? medianHalfWidth(values, halves) : std::nan("");
    if (setting.hasStated) {
        input.hasUnreported = true;
        input.unreported = unreportedOf(input.roundTrip.median, input.roundTrip95, input.has95, input.fromDelay1k,
                                        setting.statedSamples, setting.rate);
    }
    return input;
}

}  // namespace

std::vector<SettingSummary> summariseSettings(const std::vector<RunFigures>& runs,
                                              const std::vector<SettingRuns>& settings) {
    std::vector<SettingSummary> summaries;
    for (const SettingRuns& setting : settings) {
        SettingSummary summary;
        summary.setting = setting;
        size_t inputs = 0;
        for (size_t r : setting.runs) inputs = std::max(inputs, runs[r].figures.channels.size());
        for (size_t k = 0; k < inputs; ++k) summary.inputs.push_back(settingInput(runs, setting, k));
        summaries.push_back(std::move(summary));
    }
    return summaries;
}

std::vector<LoopFit> fitSettings(const std::vector<SettingSummary>& settings) {
    std::vector<uint32_t> rates;
    for (const SettingSummary& summary : settings)
        if (std::find(rates.begin(), rates.end(), summary.setting.rate) == rates.end())
            rates.push_back(summary.setting.rate);
    std::vector<LoopFit> fits;
    for (uint32_t rate : rates) {
        size_t inputs = 0;
        for (const SettingSummary& summary : settings)
            if (summary.setting.rate == rate) inputs = std::max(inputs, summary.inputs.size());
        for (size_t k = 0; k < inputs; ++k) {
            std::vector<FitPoint> points;
            for (const SettingSummary& summary : settings) {
                if (summary.setting.rate != rate || k >= summary.inputs.size() || summary.inputs[k].runs == 0)
                    continue;
                const SettingInput& input = summary.inputs[k];
                points.push_back({summary.setting.bufferSamples, input.roundTrip.median, input.has95,
                                  input.roundTrip95});
            }
            LoopFit fit;
            std::string unused;
            if (fitLoop(points, rate, static_cast<int>(k), fit, unused)) fits.push_back(fit);
        }
    }
    return fits;
}

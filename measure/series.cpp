// Each input's figures over the runs of a series.
#include "series.h"

#include <algorithm>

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

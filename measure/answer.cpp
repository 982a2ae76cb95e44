// The answer worked out from the series' figures: each input's round trip,
// its offset, and what to look at before trusting them.
#include "answer.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "verdicts.h"

bool oneOffsetFor(const std::vector<double>& unreported, int64_t& offset) {
    if (unreported.empty()) return false;
    // The offset makes up −unreported: it must lie within half a sample of
    // each, so between the largest less a half and the smallest plus one.
    double lowest = HUGE_VAL;
    double highest = -HUGE_VAL;
    for (double u : unreported) {
        lowest = std::min(lowest, -u);
        highest = std::max(highest, -u);
    }
    const double from = highest - 0.5;
    const double to = lowest + 0.5;
    auto candidate = static_cast<int64_t>(std::llround((lowest + highest) / 2));
    if (static_cast<double>(candidate) < from) candidate = static_cast<int64_t>(std::ceil(from));
    if (static_cast<double>(candidate) > to) candidate = static_cast<int64_t>(std::floor(to));
    if (static_cast<double>(candidate) < from || static_cast<double>(candidate) > to) return false;
    offset = candidate;
    return true;
}

namespace {

AnswerTrip tripOf(const SettingInput& input, const SettingRuns& setting, size_t index, bool acrossSettings) {
    AnswerTrip trip;
    trip.setting = acrossSettings ? index : 0;
    trip.rate = setting.rate;
    trip.bufferSamples = acrossSettings ? setting.bufferSamples : 0;
    trip.runs = input.runs;
    trip.samples = input.roundTrip.median;
    trip.fromDelay1k = input.fromDelay1k;
    trip.has95 = input.has95;
    trip.half95 = input.roundTrip95;
    trip.hasUnreported = input.hasUnreported;
    trip.unreported = input.unreported;
    return trip;
}

// The input's entry, made where it is first met.
AnswerInput& entryFor(std::vector<AnswerInput>& inputs, int input) {
    for (AnswerInput& entry : inputs)
        if (entry.input == input) return entry;
    inputs.push_back(AnswerInput{});
    inputs.back().input = input;
    return inputs.back();
}

// Across settings, where every setting measured has a stated round trip:
// whether one offset serves them all.
void settleOneOffset(AnswerInput& input) {
    std::vector<double> unreported;
    for (const AnswerTrip& trip : input.trips) {
        if (!trip.hasUnreported) return;
        unreported.push_back(trip.unreported.unreported);
    }
    input.hasOneOffset = !unreported.empty();
    input.oneOffsetHolds = oneOffsetFor(unreported, input.oneOffset);
}

void acrossSettingsAnswer(const SeriesSettings& series, Answer& answer) {
    answer.acrossSettings = true;
    for (const SettingSummary& summary : series.settings)
        if (summary.setting.rate != series.settings[0].setting.rate) answer.sameRate = false;
    std::vector<AnswerInput> inputs;
    for (size_t n = 0; n < series.settings.size(); ++n)
        for (const SettingInput& input : series.settings[n].inputs)
            if (input.runs > 0) entryFor(inputs, input.input).trips.push_back(tripOf(input, series.settings[n].setting, n, true));
    std::sort(inputs.begin(), inputs.end(), [](const AnswerInput& a, const AnswerInput& b) { return a.input < b.input; });
    for (AnswerInput& input : inputs) settleOneOffset(input);
    answer.inputs = std::move(inputs);
}

void overRunsAnswer(const std::vector<RunFigures>& runs, Answer& answer) {
    const SettingSummary summary = summariseRuns(runs);
    for (const SettingInput& input : summary.inputs) {
        if (input.runs == 0) continue;
        AnswerInput entry;
        entry.input = input.input;
        entry.trips.push_back(tripOf(input, summary.setting, 0, false));
        answer.inputs.push_back(entry);
    }
}

// Adds input k to the warning of the same kind and counts, or starts one:
// inputs alike are said together.
void addToWarning(std::vector<AnswerWarning>& warnings, const AnswerWarning& like, int input) {
    for (AnswerWarning& warning : warnings)
        if (warning.kind == like.kind && warning.verdict == like.verdict && warning.runs == like.runs &&
            warning.ofRuns == like.ofRuns && warning.rate == like.rate && warning.buffers == like.buffers) {
            warning.inputs.push_back(input);
            return;
        }
    warnings.push_back(like);
    warnings.back().inputs.push_back(input);
}

// Each input's verdicts other than ok, and its hum where it matters, over
// every run that has the input.
void runWarnings(const std::vector<RunFigures>& runs, std::vector<AnswerWarning>& warnings) {
    size_t inputs = 0;
    for (const RunFigures& run : runs) inputs = std::max(inputs, run.figures.channels.size());
    std::vector<AnswerWarning> verdicts;
    std::vector<AnswerWarning> hums;
    for (size_t k = 0; k < inputs; ++k) {
        std::vector<std::pair<std::string, int>> counts;  // in the order first met
        int withInput = 0;
        int humRuns = 0;
        for (const RunFigures& run : runs) {
            if (k >= run.figures.channels.size()) continue;
            const InputFigures& channel = run.figures.channels[k];
            ++withInput;
            if (humMatters(channel)) ++humRuns;
            if (channel.verdict == "ok") continue;
            auto counted = std::find_if(counts.begin(), counts.end(),
                                        [&](const auto& entry) { return entry.first == channel.verdict; });
            if (counted == counts.end()) counts.emplace_back(channel.verdict, 1);
            else ++counted->second;
        }
        for (const auto& count : counts) {
            AnswerWarning like;
            like.kind = AnswerWarningKind::verdict;
            like.verdict = count.first;
            like.runs = count.second;
            like.ofRuns = withInput;
            addToWarning(verdicts, like, static_cast<int>(k));
        }
        if (humRuns == 0) continue;
        AnswerWarning like;
        like.kind = AnswerWarningKind::hum;
        like.runs = humRuns;
        like.ofRuns = withInput;
        addToWarning(hums, like, static_cast<int>(k));
    }
    warnings.insert(warnings.end(), verdicts.begin(), verdicts.end());
    warnings.insert(warnings.end(), hums.begin(), hums.end());
}

// Across settings: each setting whose runs stepped between starts, and each
// rate whose round trip did not change with the buffer size.
void settingWarnings(const SeriesSettings& series, std::vector<AnswerWarning>& warnings) {
    for (const SettingSummary& summary : series.settings)
        for (const SettingInput& input : summary.inputs) {
            if (input.runs == 0 || input.startToStart != StartToStart::bufferStep) continue;
            AnswerWarning like;
            like.kind = AnswerWarningKind::bufferStep;
            like.rate = summary.setting.rate;
            like.buffers = {summary.setting.bufferSamples};
            addToWarning(warnings, like, input.input);
        }
    for (const LoopFit& fit : series.fits) {
        if (!fit.sizeNotTaken) continue;
        AnswerWarning like;
        like.kind = AnswerWarningKind::sizeNotTaken;
        like.rate = fit.rate;
        like.buffers = fit.notTakenBuffers;
        addToWarning(warnings, like, fit.input);
    }
}

}  // namespace

Answer answerOf(const SeriesFacts& facts, const std::vector<RunFigures>& runs) {
    Answer answer;
    answer.withMs = facts.rateFrom != RateFrom::assumed;
    if (facts.settings != nullptr)
        acrossSettingsAnswer(*facts.settings, answer);
    else
        overRunsAnswer(runs, answer);
    runWarnings(runs, answer.warnings);
    if (facts.settings != nullptr) settingWarnings(*facts.settings, answer.warnings);
    return answer;
}

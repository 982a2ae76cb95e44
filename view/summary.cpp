// The JSON summary: each run's figures for each input, then each input's
// spread over the runs. The page's data is the same summary with the plot
// data added and the repeated frequencies left out, so the figures the page
// shows are the ones the summary gives.
#include "summary.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include <nlohmann/json.hpp>


namespace {

using Json = nlohmann::ordered_json;

// Values to a step far finer than they can be trusted (0.001 dB, 0.001
// samples), so that a series of many runs keeps its summary and page small.
Json rounded(const std::vector<double>& values, int decimals) {
    // Dividing by a whole power of ten gives the double nearest the decimal,
    // which prints as that decimal.
    const double scale = std::pow(10.0, decimals);
    Json list = Json::array();
    list.get_ref<Json::array_t&>().reserve(values.size());
    for (double value : values) list.push_back(std::round(value * scale) / scale);
    return list;
}

// A figure, or null where it does not hold.
Json figure(bool holds, double value) {
    return holds ? Json(value) : Json(nullptr);
}

// Delay and gain across the band, null at each frequency the path does not
// pass; null as a whole without a signal, as the other figures.
Json responseJson(const InputFigures& channel) {
    if (!channel.signal) return nullptr;
    const Response& response = channel.response;
    return Json{{"hz", rounded(response.hz, 2)},
                {"gainDb", rounded(response.gainDb, 3)},
                {"phaseDelay", rounded(response.phaseDelay, 3)},
                {"groupDelay", rounded(response.groupDelay, 3)}};
}

Json channelJson(const InputFigures& channel) {
    const bool signal = channel.signal;
    Json entry;
    entry["input"] = channel.input;
    entry["peak"] = channel.peak;
    entry["position"] = channel.position;
    entry["polarity"] = channel.polarity;
    entry["latencySamples"] = signal ? Json(channel.position) : Json(nullptr);
    entry["latencyMs"] = figure(signal, channel.latencyMs);
    entry["onset"] = figure(signal, channel.onset);
    entry["subsample"] = figure(signal, channel.subsample);
    entry["subsampleMs"] = figure(signal, channel.subsampleMs);
    entry["subsample95"] = figure(signal && channel.hasSubsample95, channel.subsample95);
    entry["subsample95Ms"] = figure(signal && channel.hasSubsample95, channel.subsample95Ms);
    entry["noiseRms"] = channel.noiseRms;
    entry["noiseDbfs"] = figure(channel.noiseRms > 0, channel.noiseDbfs);
    entry["bits"] = channel.bits;
    entry["bitsFrom"] = channel.fromCapture ? "capture" : "report";
    entry["peakToNoiseDb"] = figure(channel.hasRatio, channel.peakToNoiseDb);
    entry["humHz"] = figure(channel.hasHum, channel.humHz);
    entry["humDbfs"] = figure(channel.hasHum, channel.humDbfs);
    entry["verdict"] = channel.verdict;
    entry["delay1k"] = figure(signal && channel.hasDelay1k, channel.delay1k);
    entry["delay1kMs"] = figure(signal && channel.hasDelay1k, channel.delay1kMs);
    entry["delay1k95"] = figure(signal && channel.hasDelay1k && channel.hasDelay1k95, channel.delay1k95);
    entry["delay1k95Ms"] = figure(signal && channel.hasDelay1k && channel.hasDelay1k95, channel.delay1k95Ms);
    entry["response"] = responseJson(channel);
    return entry;
}

Json spreadJson(const Spread& spread, int count, double scale = 1.0) {
    if (count == 0) return Json{{"min", nullptr}, {"median", nullptr}, {"max", nullptr}};
    return Json{{"min", spread.min * scale}, {"median", spread.median * scale}, {"max", spread.max * scale}};
}

Json summaryObject(uint32_t rate, const std::vector<RunFigures>& runs, const std::vector<InputSpread>& spreads) {
    Json root;
    root["version"] = kSummaryVersion;
    root["rate"] = rate;
    root["runs"] = Json::array();
    for (const RunFigures& run : runs) {
        Json entry;
        entry["report"] = run.report;
        entry["rows"] = run.figures.rows;
        entry["channels"] = Json::array();
        for (const InputFigures& channel : run.figures.channels) entry["channels"].push_back(channelJson(channel));
        entry["warnings"] = run.warnings;
        root["runs"].push_back(std::move(entry));
    }
    root["inputs"] = Json::array();
    for (const InputSpread& input : spreads) {
        Json entry;
        entry["input"] = input.input;
        entry["runs"] = input.runs;
        entry["latencySamples"] = spreadJson(input.latencySamples, input.runs);
        entry["subsample"] = spreadJson(input.subsample, input.runs);
        entry["subsampleMs"] = spreadJson(input.subsample, input.runs, millisecondsOf(1.0, rate));
        entry["delay1k"] = spreadJson(input.delay1k, input.delay1kRuns);
        entry["onset"] = spreadJson(input.onset, input.runs);
        entry["verdicts"] = Json::object();
        for (const auto& verdict : input.verdicts) entry["verdicts"][verdict.first] = verdict.second;
        entry["runsWithInput"] = input.runsWithInput;
        entry["delay1kRuns"] = input.delay1kRuns;
        root["inputs"].push_back(std::move(entry));
    }
    return root;
}

// A path need not be valid UTF-8; dumping replaces what is not rather than
// throwing.
std::string dump(const Json& json) {
    return json.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Two spaces an indent and one key a line, but a list of plain values on
// one line: a response's hundreds of numbers take one line each, not one
// line a number, and the summary of a long series stays a third the size.
void writeIndented(const Json& json, const std::string& indent, std::string& out) {
    const std::string inner = indent + "  ";
    const bool nested = json.is_array() &&
                        std::any_of(json.begin(), json.end(), [](const Json& value) { return value.is_structured(); });
    if (json.is_object() && !json.empty()) {
        out += "{";
        for (auto item = json.begin(); item != json.end(); ++item) {
            out += (item == json.begin() ? "\n" : ",\n") + inner + dump(Json(item.key())) + ": ";
            writeIndented(item.value(), inner, out);
        }
        out += "\n" + indent + "}";
    } else if (json.is_array() && nested) {
        out += "[";
        for (size_t k = 0; k < json.size(); ++k) {
            out += (k == 0 ? "\n" : ",\n") + inner;
            writeIndented(json[k], inner, out);
        }
        out += "\n" + indent + "]";
    } else if (json.is_array()) {
        out += "[";
        for (size_t k = 0; k < json.size(); ++k) out += (k == 0 ? "" : ", ") + dump(json[k]);
        out += "]";
    } else {
        out += dump(json);
    }
}


}  // namespace

std::string summaryJson(uint32_t rate, const std::vector<RunFigures>& runs) {
    std::string text;
    writeIndented(summaryObject(rate, runs, spreadOverRuns(runs)), "", text);
    text += '\n';
    return text;
}

std::string pageDataJson(uint32_t rate, const std::vector<RunFigures>& runs, const std::vector<InputSpread>& spreads) {
    Json data = summaryObject(rate, runs, spreads);
    // The frequencies are the same in every run: the page takes them from
    // the first run with a response for the input, and the others go.
    std::vector<bool> hasFrequencies;
    for (size_t r = 0; r < runs.size(); ++r) {
        Json& channels = data["runs"][r]["channels"];
        for (size_t k = 0; k < channels.size(); ++k) {
            Json& entry = channels[k];
            if (hasFrequencies.size() <= k) hasFrequencies.resize(k + 1, false);
            if (entry["response"].is_null()) continue;
            if (hasFrequencies[k]) entry["response"].erase("hz");
            hasFrequencies[k] = true;
        }
    }
    for (size_t r = 0; r < runs.size(); ++r) {
        const ReportFigures& figures = runs[r].figures;
        Json& run = data["runs"][r];
        // One of several runs has no overview.
        const bool overview = !figures.channels.empty() && !figures.channels[0].overviewMin.empty();
        if (overview) run["bucketSize"] = figures.bucketSize;
        for (size_t k = 0; k < figures.channels.size(); ++k) {
            const InputFigures& channel = figures.channels[k];
            Json& entry = run["channels"][k];
            // An input without a signal is not plotted: its window would be
            // dead weight, run after run.
            entry["rest"] = channel.rest;
            entry["windowStart"] = channel.windowStart;
            entry["window"] = channel.signal ? Json(channel.window) : Json::array();
            if (!overview) continue;
            entry["overviewMin"] = channel.overviewMin;
            entry["overviewMax"] = channel.overviewMax;
        }
    }
    return dump(data);
}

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

#include "answer.h"
#include "words.h"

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
    // A figure and its interval are both numbers or both null.
    entry["subsample"] = figure(signal && channel.hasSubsample95, channel.subsample);
    entry["subsampleMs"] = figure(signal && channel.hasSubsample95, channel.subsampleMs);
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

// An input measured against the driver's stated round trip: null where it
// has no signal.
void addUnreported(const InputFigures& channel, double stated, Json& entry) {
    const bool has = channel.hasUnreported;
    const Unreported& unreported = channel.unreported;
    entry["stated"] = stated;
    entry["unreported"] = figure(has, unreported.unreported);
    entry["unreported95"] = figure(has && unreported.hasUnreported95, unreported.unreported95);
    entry["unreportedMs"] = figure(has, unreported.unreportedMs);
    entry["unreportedFrom"] = has ? Json(unreported.fromDelay1k ? "delay1k" : "subsample") : Json(nullptr);
}

// RateFrom's names, in its order.
const char* const kRateFromNames[] = {"given", "setting", "recording", "assumed"};

// The runs that were started and not kept, each with its folder and why.
Json failedJson(const SeriesFacts& facts) {
    Json list = Json::array();
    for (const FailedRun& failed : facts.failed) {
        Json entry{{"run", failed.run}, {"folder", failed.folder}, {"reason", failed.reason}};
        if (facts.settings != nullptr) entry["setting"] = failed.setting;
        list.push_back(std::move(entry));
    }
    return list;
}


const char* startToStartName(StartToStart kind) {
    switch (kind) {
        case StartToStart::varies: return "varies";
        case StartToStart::bufferStep: return "bufferStep";
        default: return "holds";
    }
}

// A spread in milliseconds at the rate; null where there is no one rate
// (the settings' rates differ).
Json spreadMsJson(const Spread& spread, int count, uint32_t rate) {
    if (rate == 0) return spreadJson(spread, 0);
    return spreadJson(spread, count, millisecondsOf(1.0, rate));
}

// An input at one setting: its round trip over the setting's runs, how they
// relate from start to start, and, for the page's overlay of the setting's
// runs, where their peaks and onsets lie.
Json settingInputJson(const SettingInput& input, const InputSpread* spread, uint32_t rate) {
    Json entry;
    const bool any = input.runs > 0;
    entry["input"] = input.input;
    entry["runs"] = input.runs;
    entry["roundTrip"] = spreadJson(input.roundTrip, input.runs);
    entry["roundTripMs"] = spreadJson(input.roundTrip, input.runs, millisecondsOf(1.0, rate));
    entry["roundTrip95"] = figure(any && input.has95, input.roundTrip95);
    entry["roundTripFrom"] = any ? Json(input.fromDelay1k ? "delay1k" : "subsample") : Json(nullptr);
    entry["unreported"] = figure(input.hasUnreported, input.unreported.unreported);
    entry["unreported95"] =
        figure(input.hasUnreported && input.unreported.hasUnreported95, input.unreported.unreported95);
    entry["unreportedMs"] = figure(input.hasUnreported, input.unreported.unreportedMs);
    entry["startToStart"] = any ? Json(startToStartName(input.startToStart)) : Json(nullptr);
    entry["startToStartWords"] = input.startToStartWords;
    entry["leftOutOfFit"] = input.leftOutOfFit;
    const int withSignal = spread != nullptr ? spread->runs : 0;
    entry["latencySamples"] = spreadJson(spread != nullptr ? spread->latencySamples : Spread{}, withSignal);
    entry["subsample"] = spreadJson(spread != nullptr ? spread->subsample : Spread{}, withSignal);
    entry["onset"] = spreadJson(spread != nullptr ? spread->onset : Spread{}, withSignal);
    return entry;
}

Json settingsJson(const SeriesSettings& series, const std::vector<RunFigures>& runs) {
    Json list = Json::array();
    for (const SettingSummary& summary : series.settings) {
        const SettingRuns& setting = summary.setting;
        Json entry;
        entry["rate"] = setting.rate;
        entry["bufferSamples"] = setting.bufferSamples;
        entry["runs"] = setting.runs.size();
        entry["attempted"] = setting.attempted;
        entry["failed"] = setting.failed;
        entry["runNumbers"] = Json::array();
        for (size_t r : setting.runs) entry["runNumbers"].push_back(runNumberOf(runs, r));
        entry["stated"] = figure(setting.hasStated, setting.statedSamples);
        entry["inputs"] = Json::array();
        const std::vector<InputSpread> spreads = spreadOverRuns(runs, setting.runs);
        for (const SettingInput& input : summary.inputs) {
            const auto k = static_cast<size_t>(input.input);
            Json in = settingInputJson(input, k < spreads.size() ? &spreads[k] : nullptr, setting.rate);
            in["stated"] = figure(setting.hasStated, setting.statedSamples);
            entry["inputs"].push_back(std::move(in));
        }
        // Each run's place in runs[], for the page's overlay of the setting.
        entry["runIndexes"] = setting.runs;
        list.push_back(std::move(entry));
    }
    return list;
}

// Each fit; where the buffer size was not taken, the settings it names and
// no figures, which would mean nothing.
Json fitsJson(const SeriesSettings& series) {
    Json list = Json::array();
    for (const LoopFit& fit : series.fits) {
        const bool holds = !fit.sizeNotTaken;
        list.push_back(Json{{"rate", fit.rate},
                            {"input", fit.input},
                            {"points", fit.points},
                            {"perBuffer", figure(holds, fit.perBuffer)},
                            {"perBuffer95", figure(holds && fit.hasPerBuffer95, fit.perBuffer95)},
                            {"fixedSamples", figure(holds, fit.fixedSamples)},
                            {"fixedSamples95", figure(holds && fit.hasFixedSamples95, fit.fixedSamples95)},
                            {"fixedMs", figure(holds, fit.fixedMs)},
                            {"fixedMs95", figure(holds && fit.hasFixedSamples95, fit.fixedMs95)},
                            {"sizeNotTaken", fit.sizeNotTaken},
                            {"notTakenSettings", fit.notTakenSettings},
                            {"notTakenBuffers", fit.notTakenBuffers},
                            {"sizeNotTakenWords", fit.sizeNotTaken ? Json(sizeNotTakenWords(fit)) : Json(nullptr)},
                            {"leftOutSettings", fit.leftOutSettings},
                            {"leftOutBuffers", fit.leftOutBuffers}});
    }
    return list;
}

// Of several runs at one setting, each input's median round trip against
// the stated one: the figure the page gives under "Over the runs".
void addUnreportedOverRuns(const SettingSummary& overRuns, Json& inputs) {
    for (Json& entry : inputs) {
        const auto k = entry["input"].get<size_t>();
        const bool has = k < overRuns.inputs.size() && overRuns.inputs[k].hasUnreported;
        const Unreported none;
        const Unreported& unreported = has ? overRuns.inputs[k].unreported : none;
        entry["stated"] = overRuns.setting.statedSamples;
        entry["unreported"] = figure(has, unreported.unreported);
        entry["unreported95"] = figure(has && unreported.hasUnreported95, unreported.unreported95);
        entry["unreportedMs"] = figure(has, unreported.unreportedMs);
        entry["unreportedFrom"] = has ? Json(unreported.fromDelay1k ? "delay1k" : "subsample") : Json(nullptr);
    }
}

// An input's round trip at one setting (or over all the runs), in
// milliseconds where the rate is known, and against the stated one.
Json answerTripJson(const AnswerTrip& trip, const Answer& answer) {
    const bool ms = answer.withMs;
    const bool has95 = trip.has95 && std::isfinite(trip.half95);
    const Unreported& unreported = trip.unreported;
    Json entry;
    if (answer.acrossSettings) entry["setting"] = trip.setting;
    entry["rate"] = trip.rate;
    entry["bufferSamples"] = answer.acrossSettings ? Json(trip.bufferSamples) : Json(nullptr);
    entry["runs"] = trip.runs;
    entry["roundTrip"] = trip.samples;
    entry["roundTrip95"] = figure(has95, trip.half95);
    entry["roundTripMs"] = figure(ms, millisecondsOf(trip.samples, trip.rate));
    entry["roundTrip95Ms"] = figure(ms && has95, millisecondsOf(trip.half95, trip.rate));
    entry["roundTripFrom"] = trip.fromDelay1k ? "delay1k" : "subsample";
    entry["stated"] = figure(trip.hasUnreported, unreported.stated);
    entry["unreported"] = figure(trip.hasUnreported, unreported.unreported);
    entry["unreported95"] = figure(trip.hasUnreported && unreported.hasUnreported95, unreported.unreported95);
    entry["onTime"] = trip.hasUnreported ? Json(unreported.onTime) : Json(nullptr);
    entry["offset"] = trip.hasUnreported ? Json(unreported.offsetSamples) : Json(nullptr);
    return entry;
}

const char* warningKindName(AnswerWarningKind kind) {
    switch (kind) {
        case AnswerWarningKind::hum: return "hum";
        case AnswerWarningKind::bufferStep: return "bufferStep";
        case AnswerWarningKind::sizeNotTaken: return "sizeNotTaken";
        case AnswerWarningKind::verdict: break;
    }
    return "verdict";
}

// The answer's facts, each warning with its line, and every line in order.
Json answerJson(const Answer& answer) {
    Json root;
    root["acrossSettings"] = answer.acrossSettings;
    root["withMs"] = answer.withMs;
    root["inputs"] = Json::array();
    for (const AnswerInput& input : answer.inputs) {
        Json entry;
        entry["input"] = input.input;
        entry["trips"] = Json::array();
        for (const AnswerTrip& trip : input.trips) entry["trips"].push_back(answerTripJson(trip, answer));
        entry["oneOffsetHolds"] = input.hasOneOffset ? Json(input.oneOffsetHolds) : Json(nullptr);
        entry["oneOffset"] = input.hasOneOffset && input.oneOffsetHolds ? Json(input.oneOffset) : Json(nullptr);
        root["inputs"].push_back(std::move(entry));
    }
    const std::vector<std::string> warningLines = answerWarningLines(answer);
    root["warnings"] = Json::array();
    for (size_t w = 0; w < answer.warnings.size(); ++w) {
        const AnswerWarning& warning = answer.warnings[w];
        Json entry{{"kind", warningKindName(warning.kind)}, {"inputs", warning.inputs}};
        if (warning.kind == AnswerWarningKind::verdict) entry["verdict"] = warning.verdict;
        if (warning.kind == AnswerWarningKind::verdict || warning.kind == AnswerWarningKind::hum) {
            entry["runs"] = warning.runs;
            entry["ofRuns"] = warning.ofRuns;
        } else {
            entry["rate"] = warning.rate;
            entry["buffers"] = warning.buffers;
        }
        entry["line"] = warningLines[w];
        root["warnings"].push_back(std::move(entry));
    }
    root["lines"] = answerLines(answer);
    return root;
}

Json summaryObject(const SeriesFacts& facts, const std::vector<RunFigures>& runs,
                   const std::vector<InputSpread>& spreads) {
    const uint32_t rate = facts.rate;
    const SeriesSettings* settings = facts.settings;
    Json root;
    root["version"] = kSummaryVersion;
    root["rate"] = rate == 0 ? Json(nullptr) : Json(rate);
    root["rateFrom"] = kRateFromNames[static_cast<int>(facts.rateFrom)];
    root["rateAssumed"] = facts.rateFrom == RateFrom::assumed;
    root["rateWords"] = facts.rateWords.empty() ? Json(nullptr) : Json(facts.rateWords);
    root["answer"] = answerJson(answerOf(facts, runs));
    root["failed"] = failedJson(facts);
    root["runs"] = Json::array();
    for (size_t r = 0; r < runs.size(); ++r) {
        const RunFigures& run = runs[r];
        Json entry;
        entry["run"] = runNumberOf(runs, r);
        entry["report"] = run.report;
        entry["rows"] = run.figures.rows;
        entry["channels"] = Json::array();
        for (const InputFigures& channel : run.figures.channels) {
            Json figures = channelJson(channel);
            if (run.hasStated) addUnreported(channel, run.statedSamples, figures);
            entry["channels"].push_back(std::move(figures));
        }
        entry["warnings"] = run.warnings;
        root["runs"].push_back(std::move(entry));
    }
    root["inputs"] = Json::array();
    for (const InputSpread& input : spreads) {
        Json entry;
        entry["input"] = input.input;
        entry["runs"] = input.runs;
        entry["latencySamples"] = spreadJson(input.latencySamples, input.runs);
        entry["subsample"] = spreadJson(input.subsample, input.subsampleRuns);
        entry["subsampleMs"] = spreadMsJson(input.subsample, input.subsampleRuns, rate);
        entry["delay1k"] = spreadJson(input.delay1k, input.delay1kRuns);
        entry["onset"] = spreadJson(input.onset, input.runs);
        entry["verdicts"] = Json::object();
        for (const auto& verdict : input.verdicts) entry["verdicts"][verdict.first] = verdict.second;
        entry["runsWithInput"] = input.runsWithInput;
        entry["delay1kRuns"] = input.delay1kRuns;
        root["inputs"].push_back(std::move(entry));
    }
    if (settings == nullptr && runs.size() > 1 && runs[0].hasStated)
        addUnreportedOverRuns(summariseRuns(runs), root["inputs"]);
    if (settings != nullptr) {
        root["settings"] = settingsJson(*settings, runs);
        root["fit"] = fitsJson(*settings);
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

std::string summaryJson(const SeriesFacts& facts, const std::vector<RunFigures>& runs) {
    std::string text;
    writeIndented(summaryObject(facts, runs, spreadOverRuns(runs)), "", text);
    text += '\n';
    return text;
}

std::string pageDataJson(const SeriesFacts& facts, const std::vector<RunFigures>& runs,
                         const std::vector<InputSpread>& spreads) {
    Json data = summaryObject(facts, runs, spreads);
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

namespace {

// A figure for the table: empty where it does not hold, else as many
// decimals as the JSON's figures are worth to a spreadsheet.
std::string csvFigure(bool holds, double value) {
    if (!holds) return "";
    char text[64];
    std::snprintf(text, sizeof text, "%.4f", value);
    return text;
}

// A cell of text, quoted where it holds a comma, a quote or a line break.
std::string csvText(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

// Whether a fit at the setting's rate names the setting as one whose size
// was not taken, for input k.
bool sizeNotTakenAt(const SeriesSettings& series, size_t setting, int input) {
    for (const LoopFit& fit : series.fits)
        if (fit.input == input && fit.sizeNotTaken &&
            std::find(fit.notTakenSettings.begin(), fit.notTakenSettings.end(), setting) != fit.notTakenSettings.end())
            return true;
    return false;
}

}  // namespace

std::string settingsCsv(const SeriesSettings& series) {
    std::string csv =
        "rate,bufferSamples,runs,attempted,failed,input,roundTripMin,roundTripMedian,roundTripMax,roundTripMedianMs,"
        "roundTrip95,roundTripFrom,stated,unreported,unreported95,unreportedMs,startToStart,startToStartWords,"
        "leftOutOfFit,sizeNotTaken\r\n";
    for (size_t n = 0; n < series.settings.size(); ++n) {
        const SettingSummary& summary = series.settings[n];
        const SettingRuns& setting = summary.setting;
        const std::string head = std::to_string(setting.rate) + "," + std::to_string(setting.bufferSamples) + "," +
                                 std::to_string(setting.runs.size()) + "," + std::to_string(setting.attempted) + "," +
                                 (setting.failed ? "yes" : "no") + ",";
        const std::string stated = csvFigure(setting.hasStated, setting.statedSamples);
        if (summary.inputs.empty()) csv += head + ",,,,,,," + stated + ",,,,,,,\r\n";
        for (const SettingInput& input : summary.inputs) {
            const bool any = input.runs > 0;
            const Unreported& unreported = input.unreported;
            csv += head + std::to_string(input.input) + "," + csvFigure(any, input.roundTrip.min) + "," +
                   csvFigure(any, input.roundTrip.median) + "," + csvFigure(any, input.roundTrip.max) + "," +
                   csvFigure(any, millisecondsOf(input.roundTrip.median, setting.rate)) + "," +
                   csvFigure(any && input.has95, input.roundTrip95) + "," +
                   (any ? (input.fromDelay1k ? "delay1k" : "subsample") : "") + "," + stated + "," +
                   csvFigure(input.hasUnreported, unreported.unreported) + "," +
                   csvFigure(input.hasUnreported && unreported.hasUnreported95, unreported.unreported95) + "," +
                   csvFigure(input.hasUnreported, unreported.unreportedMs) + "," +
                   (any ? startToStartName(input.startToStart) : "") + "," + csvText(input.startToStartWords) + "," +
                   (input.leftOutOfFit ? "yes" : "no") + "," +
                   (sizeNotTakenAt(series, n, input.input) ? "yes" : "no") + "\r\n";
        }
    }
    return csv;
}

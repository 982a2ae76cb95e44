// The HTML page. It carries everything it needs: the plotting library, the
// page's own script and stylesheet (view/page.js and page.css) are compiled
// into the program, the figures and plot data are embedded as JSON, and a
// content security policy keeps the page from reaching anything outside
// itself. The element ids written here and the data's keys are what page.js
// reads; the comment atop it lists them.
#include "page.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "answer.h"
#include "page_assets.h"
#include "plot_assets.h"
#include "verdicts.h"
#include "words.h"

namespace {

const char kDash[] = "&ndash;";

std::string escapeHtml(const std::string& text) {
    std::string escaped;
    for (char c : text) {
        switch (c) {
            case '&': escaped += "&amp;"; break;
            case '<': escaped += "&lt;"; break;
            case '>': escaped += "&gt;"; break;
            case '"': escaped += "&quot;"; break;
            case '\'': escaped += "&#39;"; break;
            default: escaped += c;
        }
    }
    return escaped;
}

std::string asText(const unsigned char* bytes, size_t size) {
    return std::string(reinterpret_cast<const char*>(bytes), size);
}

// The sub-sample peak under its plot, in samples and milliseconds; where
// it has no interval, why it is not shown.
std::string subsamplePlotText(const InputFigures& channel) {
    if (channel.hasSubsample95)
        return "sub-sample peak " + latencyWords(channel, false) + " (" + latencyMsWords(channel) + ")";
    if (channel.verdict == "clipped") return "no sub-sample peak: the peak clipped";
    if (!std::isfinite(channel.subsample95)) return "no sub-sample peak: the peak is flat";
    return "no sub-sample peak: the peak is too near the noise";
}

// The bits an input's figures came from, and where from: a capture at its
// own width, or the report's 16 bits when the capture could not be used
// (the run's warnings say why).
std::string resolutionText(const InputFigures& channel) {
    if (channel.fromCapture) return std::to_string(channel.bits) + " bits";
    return "16 bits <span class=\"fallback\">(the report's: no capture used)</span>";
}

std::string td(const std::string& text, const std::string& cellClass = "") {
    if (cellClass.empty()) return "<td>" + text + "</td>";
    return "<td class=\"" + cellClass + "\">" + text + "</td>";
}

// The report's own peak and position: a measurement where a signal arrived,
// and, greyed, only what the report states where none did.
std::string reportCell(const InputFigures& channel, const std::string& text) {
    if (channel.signal) return td(text);
    return "<td class=\"report-only\" title=\"As the report states it: nothing arrived above the noise, so it "
           "measures nothing\">" + text + "</td>";
}

// The figures table's columns, in order: each one's heading and an input's
// cell, with a dash where the figure means nothing. The figures a user reads
// first (the latency, the noise floor, the hum, the verdict) come first, in
// sight at any window's width; the method's follow. A new figure is one line
// here, after its field in InputFigures and its key in the summary.
struct FigureColumn {
    const char* heading;
    std::string (*cell)(const InputFigures& channel);
};
const FigureColumn kFigureColumns[] = {
    {"Input", [](const InputFigures& c) { return td(std::to_string(c.input)); }},
    {"Latency (samples)",
     [](const InputFigures& c) { return td(c.signal ? std::to_string(c.position) : kDash, "latency-samples"); }},
    {"Latency (ms)",
     [](const InputFigures& c) { return td(c.signal ? fixed(c.latencyMs, kMsDecimals) : kDash, "latency-ms"); }},
    {"Sub-sample peak",
     [](const InputFigures& c) { return td(c.hasSubsample95 ? latencyWords(c, false) : kDash, "subsample"); }},
    {"Sub-sample peak (ms)",
     [](const InputFigures& c) { return td(c.hasSubsample95 ? latencyMsWords(c) : kDash, "subsample-ms"); }},
    {"Noise floor (dBFS)",
     [](const InputFigures& c) { return td(c.noiseRms > 0 ? fixed(c.noiseDbfs, kDbDecimals) : kDash, "noise-dbfs"); }},
    {"Mains hum", [](const InputFigures& c) { return td(c.hasHum ? humFigures(c) : kDash, "hum-figures"); }},
    {"Verdict", [](const InputFigures& c) { return td(c.verdict, "verdict verdict-" + c.verdict); }},
    {"Peak", [](const InputFigures& c) { return reportCell(c, std::to_string(c.peak)); }},
    {"Position", [](const InputFigures& c) { return reportCell(c, std::to_string(c.position)); }},
    {"Polarity", [](const InputFigures& c) { return td(c.polarity > 0 ? "+" : c.polarity < 0 ? "&minus;" : kDash); }},
    {"Onset", [](const InputFigures& c) { return td(c.signal ? fixed(c.onset, kSampleDecimals) : kDash); }},
    {"Delay at 1 kHz",
     [](const InputFigures& c) { return td(c.signal && !c.delay1kWithheld ? delay1kWords(c) : kDash, "delay1k"); }},
    {"Noise RMS (16-bit LSB)", [](const InputFigures& c) { return td(fixed(c.noiseRms, c.bits > 16 ? 3 : 2)); }},
    {"Resolution", [](const InputFigures& c) { return td(resolutionText(c), "bits"); }},
    {"Peak to noise (dB)",
     [](const InputFigures& c) { return td(c.hasRatio ? fixed(c.peakToNoiseDb, kDbDecimals) : kDash); }},
};

// The figures table of the given rows, with any headings of their own first
// (the run's, over several runs), in a box that scrolls sideways where the
// window is narrower than the table.
std::string figuresTable(const std::string& before, const std::string& rows) {
    std::string table = "<div class=\"table-box\">\n<table id=\"summary\"" +
                        std::string(before.empty() ? "" : " class=\"over-runs\"") + ">\n<tr>" + before;
    for (const FigureColumn& column : kFigureColumns) table += "<th>" + std::string(column.heading) + "</th>";
    return table + "</tr>\n" + rows + "</table>\n</div>\n";
}

// One input's row, after any cells of its own.
std::string figuresRow(const std::string& id, const std::string& before, const InputFigures& channel) {
    std::string row = "<tr id=\"row-" + id + "\">" + before;
    for (const FigureColumn& column : kFigureColumns) row += column.cell(channel);
    return row + "</tr>\n";
}

// Each of min, median and max in samples, with its milliseconds beside it.
std::string spreadCells(const Spread& spread, bool any, int decimals, uint32_t rate) {
    if (!any) return "<td>&ndash;</td><td>&ndash;</td><td>&ndash;</td>";
    std::string cells;
    for (double value : {spread.min, spread.median, spread.max})
        cells += "<td>" + fixed(value, decimals) + " <span class=\"ms\">(" + fixed(millisecondsOf(value, rate), kMsDecimals) +
                 " ms)</span></td>";
    return cells;
}

// Each input's row of the spread over the runs, after any cells of its own
// (the setting's), its id "spread-" + idPrefix + the input.
std::string spreadRows(const std::vector<InputSpread>& spreads, uint32_t rate, const std::string& idPrefix,
                       const std::string& before) {
    std::string rows;
    for (const InputSpread& spread : spreads) {
        std::string verdicts;
        for (const auto& verdict : spread.verdicts)
            verdicts += (verdicts.empty() ? "" : ", ") + verdict.first + " " + std::to_string(verdict.second);
        rows += "<tr id=\"spread-" + idPrefix + std::to_string(spread.input) + "\">" + before + "<td>" +
                std::to_string(spread.input) + "</td><td class=\"runs\">" + std::to_string(spread.runs) + " of " +
                std::to_string(spread.runsWithInput) + " runs</td>" +
                spreadCells(spread.latencySamples, spread.runs > 0, 0, rate) +
                spreadCells(spread.subsample, spread.subsampleRuns > 0, kSampleDecimals, rate) +
                spreadCells(spread.delay1k, spread.delay1kRuns > 0, kSampleDecimals, rate) +
                "<td class=\"verdict\">" + verdicts + "</td></tr>\n";
    }
    return rows;
}

// The spread table's head, with a heading of its own first where given.
std::string spreadTable(const std::string& beforeHeading, const std::string& rows) {
    return "<div class=\"table-box\">\n<table id=\"spread\">\n<tr>" + beforeHeading +
           "<th rowspan=\"2\">Input</th><th rowspan=\"2\">Runs with a signal</th>"
           "<th colspan=\"3\">Latency (samples)</th><th colspan=\"3\">Sub-sample peak (samples)</th>"
           "<th colspan=\"3\">Delay at 1 kHz (samples)</th>"
           "<th rowspan=\"2\">Verdicts</th></tr>\n<tr><th>min</th><th>median</th><th>max</th>"
           "<th>min</th><th>median</th><th>max</th><th>min</th><th>median</th><th>max</th></tr>\n" +
           rows + "</table>\n</div>\n";
}

// Whether every setting is at one rate.
bool oneRate(const SeriesSettings& series) {
    for (const SettingSummary& summary : series.settings)
        if (summary.setting.rate != series.settings[0].setting.rate) return false;
    return true;
}

// A setting as the page names it: its buffer size, and its rate where the
// settings' rates differ.
std::string settingLabel(const SettingRuns& setting, bool sameRate) {
    const std::string buffer = std::to_string(setting.bufferSamples) + " samples";
    return sameRate ? buffer : std::to_string(setting.rate) + " Hz, " + buffer;
}

// Across settings each setting's runs apart, each at its own rate.
std::string spreadTableOverSettings(const std::vector<RunFigures>& runs, const SeriesSettings& series) {
    std::string rows;
    const bool sameRate = oneRate(series);
    for (size_t n = 0; n < series.settings.size(); ++n) {
        const SettingRuns& setting = series.settings[n].setting;
        if (setting.runs.empty()) continue;
        rows += spreadRows(spreadOverRuns(runs, setting.runs), setting.rate, std::to_string(n) + "-",
                           td(settingLabel(setting, sameRate)));
    }
    return spreadTable("<th rowspan=\"2\">Setting</th>", rows);
}

const char kTrustNote[] =
    "<p class=\"key\" id=\"trust\">&plusmn;: the half-width of the figure's 95 % interval; a figure that can "
    "have none (the peak too near the noise, clipped or flat) is not shown. Noise floor: the RMS before the "
    "response, in dBFS against a full-scale sine (AES17). Mains hum is taken out before any figure is measured and "
    "warned of within 20 dB of the noise floor. How each figure is measured: see docs/figures.md.</p>\n";
static_assert(kHumMattersWithinDb == 20.0, "the note above gives the hum's margin");

// The rate says what every millisecond on the page is worth; the report
// does not state it. It was given, or each setting gave its own, or it was
// found from the recording or assumed, and then how is said.
std::string rateNote(const SeriesFacts& facts) {
    if (facts.rate == 0)
        return "<span id=\"rate\">Milliseconds at each setting's own rate</span>" +
               (facts.rateWords.empty() ? std::string(".") : ": " + escapeHtml(facts.rateWords) + ".");
    const std::string at = "<span id=\"rate\">Milliseconds at " + std::to_string(facts.rate) + " Hz</span>";
    switch (facts.rateFrom) {
        case RateFrom::given: return at + ", the rate given (--rate); the report does not state it.";
        case RateFrom::setting: return at + ", the rate the settings give (--settings); the report does not state it.";
        case RateFrom::recording:
        case RateFrom::assumed: break;
    }
    // Words that begin with the rate go on from the note's own.
    const std::string lead = std::to_string(facts.rate) + " Hz,";
    if (facts.rateWords.rfind(lead, 0) == 0) return at + "," + escapeHtml(facts.rateWords.substr(lead.size())) + ".";
    return at + ": " + escapeHtml(facts.rateWords) + ".";
}

// The runs that were started and not kept, each with why and its folder,
// which holds what the program printed.
std::string failedRunsList(const SeriesFacts& facts) {
    if (facts.failed.empty()) return "";
    std::string list = "<p class=\"source\">Runs not kept, each folder with what asioloop printed:</p>\n"
                       "<ul class=\"source\" id=\"failed\">\n";
    for (const FailedRun& failed : facts.failed)
        list += "<li id=\"failed-" + std::to_string(failed.run) + "\">Run " + std::to_string(failed.run) + " " +
                escapeHtml(failed.reason) + " (" + escapeHtml(failed.folder) + ")</li>\n";
    return list + "</ul>\n";
}

const char kDelayNote[] =
    "<p class=\"key\" id=\"delay-note\">Delay at 1 kHz: how late a 1 kHz tone comes back, the delay the audio "
    "meets; through a filter that is not linear-phase it parts from the sub-sample peak.</p>\n";

// An input's gain and delays against frequency, drawn by page.js into
// gain-K and delay-K from each run's response.
std::string responseSection(const std::string& k, bool severalRuns) {
    return "<section class=\"response\" id=\"response-" + k + "\">\n<h3>Input " + k +
           ": gain and delay against frequency</h3>\n<p class=\"key\">Gain in dB of full scale; delay in samples "
           "from the start of the report, solid the phase delay, dashed the group delay." +
           std::string(severalRuns ? " One line per run." : "") +
           " Drag to zoom, double-click to zoom out.</p>\n<div class=\"plot\" id=\"gain-" + k +
           "\"></div>\n<div class=\"plot\" id=\"delay-" + k + "\"></div>\n</section>\n";
}

// Whether a run's warning is the hum warning of one of its inputs: the
// page's hum lines say those, with the runs they concern.
bool isHumWarning(const RunFigures& run, const std::string& warning) {
    for (const InputFigures& channel : run.figures.channels)
        if (humMatters(channel) && humWarning(channel) == warning) return true;
    return false;
}

// The warnings the program printed for a run, as a mark beside it, but for
// the hum's and those said once for several runs (`shared`).
std::string warningMark(const RunFigures& run, const std::vector<std::string>& shared = {}) {
    std::string text;
    for (const std::string& warning : run.warnings) {
        if (isHumWarning(run, warning) || std::find(shared.begin(), shared.end(), warning) != shared.end()) continue;
        text += (text.empty() ? "" : "; ") + escapeHtml(warning);
    }
    return text.empty() ? text : " <span class=\"warning\">&#9888; " + text + "</span>";
}

// A warning that more than one run gave, and those runs' numbers.
struct SharedWarning {
    std::string text;
    std::vector<uint32_t> runs;
};

std::vector<SharedWarning> sharedWarnings(const std::vector<RunFigures>& runs) {
    std::vector<SharedWarning> all;
    for (size_t r = 0; r < runs.size(); ++r)
        for (const std::string& warning : runs[r].warnings) {
            if (isHumWarning(runs[r], warning)) continue;
            auto found = std::find_if(all.begin(), all.end(), [&](const SharedWarning& w) { return w.text == warning; });
            if (found == all.end()) found = all.insert(all.end(), SharedWarning{warning, {}});
            if (std::find(found->runs.begin(), found->runs.end(), runNumberOf(runs, r)) == found->runs.end())
                found->runs.push_back(runNumberOf(runs, r));
        }
    std::vector<SharedWarning> shared;
    for (const SharedWarning& warning : all)
        if (warning.runs.size() > 1) shared.push_back(warning);
    return shared;
}

// Each shared warning once, with the runs it concerns: "In all 7 runs: ...",
// "In runs 2, 3 and 5: ...".
std::string sharedWarningsList(const std::vector<SharedWarning>& shared, size_t runCount) {
    if (shared.empty()) return "";
    std::string list = "<ul class=\"source\" id=\"shared-warnings\">\n";
    for (const SharedWarning& warning : shared) {
        std::string runs;
        for (size_t i = 0; i < warning.runs.size(); ++i)
            runs += (i == 0 ? "" : i + 1 == warning.runs.size() ? " and " : ", ") + std::to_string(warning.runs[i]);
        const std::string which = warning.runs.size() == runCount ? "In all " + std::to_string(runCount) + " runs"
                                                                  : "In runs " + runs;
        list += "<li class=\"warning\">&#9888; " + which + ": " + escapeHtml(warning.text) + "</li>\n";
    }
    return list + "</ul>\n";
}

// The inputs with a signal and their latencies; those without one are in
// the table and in their own sections.
std::string titleOfRun(const RunFigures& run) {
    std::string title;
    for (const InputFigures& channel : run.figures.channels) {
        if (!channel.signal) continue;
        if (!title.empty()) title += ", ";
        title += "input " + std::to_string(channel.input) + ": " + latencyWords(channel);
    }
    return title.empty() ? "no input has a signal" : title;
}

// What an input's mains hum is, and what to check.
std::string humLine(const std::string& id, const std::string& what) {
    return "<p class=\"hum\" id=\"hum-" + id + "\">&#9888; Mains hum on " + what +
           ", taken out of the samples before the figures were measured. Hum most often comes from a ground loop "
           "between the two devices: check for one by trying balanced cables or a ground lift, or by plugging both "
           "devices into one socket.</p>\n";
}

// The hum line of each input of one run whose hum matters.
std::string humLinesOfRun(const RunFigures& run) {
    std::string lines;
    for (const InputFigures& channel : run.figures.channels)
        if (humMatters(channel))
            lines += humLine(std::to_string(channel.input), "input " + std::to_string(channel.input) + ": " + humFigures(channel));
    return lines;
}

// Of several runs, a line for each input whose hum matters in any of them:
// in how many, and the range of its frequency and level over those.
std::string humLinesOverRuns(const std::vector<RunFigures>& runs, const std::vector<InputSpread>& spreads) {
    std::string lines;
    for (const InputSpread& spread : spreads) {
        const auto k = static_cast<size_t>(spread.input);
        int count = 0;
        double lowHz = HUGE_VAL, highHz = -HUGE_VAL, lowDb = HUGE_VAL, highDb = -HUGE_VAL;
        for (const RunFigures& run : runs) {
            if (k >= run.figures.channels.size() || !humMatters(run.figures.channels[k])) continue;
            const InputFigures& channel = run.figures.channels[k];
            ++count;
            lowHz = std::min(lowHz, channel.humHz);
            highHz = std::max(highHz, channel.humHz);
            lowDb = std::min(lowDb, channel.humDbfs);
            highDb = std::max(highDb, channel.humDbfs);
        }
        if (count == 0) continue;
        const std::string low = humFigures(lowHz, lowDb);
        const std::string high = humFigures(highHz, highDb);
        const std::string hum = low == high ? low : low + " to " + high;
        lines += humLine(std::to_string(spread.input), "input " + std::to_string(spread.input) + " in " +
                                                           std::to_string(count) + " of " +
                                                           std::to_string(spread.runsWithInput) + " runs: " + hum);
    }
    return lines;
}

// In place of the plots of an input where nothing arrived above the noise:
// what to check.
std::string noSignalSection(const std::string& k, const std::string& verdict, const std::string& heading) {
    return "<section class=\"channel\" id=\"channel-" + k + "\">\n<h2>Input " + k + ": " + heading +
           "</h2>\n<p class=\"no-signal\" id=\"no-signal-" + k + "\">Nothing arrived above the noise on input " + k +
           " (" + verdict + "), so it has no latency and nothing is plotted. Check the cable from the output to this "
           "input, the input's gain, and that the output is wired to this channel.</p>\n</section>\n";
}

// An input's cells in the settings' table, as plain text (empty: none),
// for the page and for the table that is copied.
struct SettingCells {
    std::string roundTrip;   // the median with its interval where one holds
    std::string ms;
    std::string overRuns;    // the runs' range
    std::string unreported;  // how late or early recordings land, in short
    std::string offset;      // the recording offset to set, in whole samples
    std::string starts;      // how the runs relate from start to start
    std::string startsClass;
};

// The recording offset to set, in whole samples, as a table gives it.
std::string offsetText(const Unreported& unreported) {
    const int64_t offset = unreported.offsetSamples;
    if (offset == 0) return unreported.onTime ? "none" : "none (under a sample)";
    return (offset > 0 ? "+" : "") + fixed(static_cast<double>(offset), 0) + " samples";
}

SettingCells settingCells(const SettingInput& input, uint32_t rate) {
    SettingCells cells;
    if (input.hasUnreported) {
        // In short: the sentence under the table says it in full.
        const Unreported& unreported = input.unreported;
        cells.unreported = unreported.onTime
                               ? "on time"
                               : withInterval(std::fabs(unreported.unreported), unreported.unreported95,
                                              unreported.hasUnreported95, kSampleDecimals, "samples") +
                                     (unreported.unreported > 0 ? " late" : " early");
        cells.offset = offsetText(unreported);
    }
    if (input.runs == 0) return cells;
    cells.roundTrip = input.has95 ? withInterval(input.roundTrip.median, input.roundTrip95, true, kSampleDecimals,
                                                 "samples")
                                  : fixed(input.roundTrip.median, kSampleDecimals) + " samples";
    cells.ms = fixed(millisecondsOf(input.roundTrip.median, rate), kMsDecimals) + " ms";
    cells.overRuns = fixed(input.roundTrip.min, kSampleDecimals) + " to " + fixed(input.roundTrip.max, kSampleDecimals);
    // Where the runs stepped by whole buffers, the input is left out of the fit.
    cells.startsClass = "starts";
    if (input.leftOutOfFit) {
        cells.starts = input.startToStartWords + "; left out of the fit";
        cells.startsClass = "starts left-out";
    } else if (input.startToStart == StartToStart::varies) {
        cells.starts = input.startToStartWords;
        cells.startsClass = "starts varies";
    } else if (input.runs > 1) {
        cells.starts = "holds";
    }
    return cells;
}

// A cell of text, or a dash where it is empty.
std::string textCell(const std::string& text, const std::string& cellClass = "") {
    return text.empty() ? td(kDash) : td(escapeHtml(text), cellClass);
}

// One row for each input at each setting, one for a setting with no run
// kept: the runs there, each input's round trip, against the driver's stated
// round trip what a recording's offset must make up, and how its runs
// relate from start to start.
std::string settingsTable(const SeriesSettings& series) {
    std::string table = "<div class=\"table-box\">\n<table id=\"settings\">\n<tr><th>Rate</th><th>Buffer</th>"
                        "<th>Runs</th><th>Input</th><th>Round trip</th><th>Round trip (ms)</th><th>Over the runs</th>"
                        "<th>Stated</th><th>Unreported</th><th>Offset</th><th>Start to start</th></tr>\n";
    for (size_t n = 0; n < series.settings.size(); ++n) {
        const SettingSummary& summary = series.settings[n];
        const SettingRuns& setting = summary.setting;
        const std::string runs = std::to_string(setting.runs.size()) + " of " + std::to_string(setting.attempted) +
                                 (setting.failed ? ", a run failed" : "");
        const std::string head = td(std::to_string(setting.rate) + " Hz") +
                                 td(std::to_string(setting.bufferSamples) + " samples") +
                                 td(runs, setting.runs.empty() ? "runs failed" : "runs");
        const std::string stated = setting.hasStated ? fixed(setting.statedSamples, kSampleDecimals) + " samples" : kDash;
        const std::string id = " id=\"setting-" + std::to_string(n);
        if (summary.inputs.empty())
            table += "<tr" + id + "\">" + head + td(kDash) + td("no run kept") + td(kDash) + td(kDash) + td(stated) +
                     td(kDash) + td(kDash) + td(kDash) + "</tr>\n";
        for (const SettingInput& input : summary.inputs) {
            const SettingCells cells = settingCells(input, setting.rate);
            table += "<tr" + id + "-" + std::to_string(input.input) + "\">" + head + td(std::to_string(input.input)) +
                     textCell(cells.roundTrip, "round-trip") + textCell(cells.ms) + textCell(cells.overRuns) +
                     td(stated) + textCell(cells.unreported, "unreported") + textCell(cells.offset, "offset") +
                     textCell(cells.starts, cells.startsClass) + "</tr>\n";
        }
    }
    return table + "</table>\n</div>\n";
}

// Under the table, each setting's input against the stated round trip in a
// sentence: what was measured and stated, and the offset that mends it.
std::string statedLinesOfSettings(const SeriesSettings& series) {
    std::string lines;
    const bool sameRate = oneRate(series);
    for (size_t n = 0; n < series.settings.size(); ++n)
        for (const SettingInput& input : series.settings[n].inputs)
            if (input.hasUnreported)
                lines += "<p class=\"stated\" id=\"stated-" + std::to_string(n) + "-" + std::to_string(input.input) +
                         "\">At " + settingLabel(series.settings[n].setting, sameRate) + ", input " +
                         std::to_string(input.input) + ": " + unreportedWords(input.unreported) + ".</p>\n";
    return lines;
}

// Beside the table, each setting's input left out of the fit and why.
std::string leftOutLines(const SeriesSettings& series) {
    std::string lines;
    const bool sameRate = oneRate(series);
    for (size_t n = 0; n < series.settings.size(); ++n)
        for (const SettingInput& input : series.settings[n].inputs)
            if (input.leftOutOfFit)
                lines += "<p class=\"left-out\" id=\"left-out-" + std::to_string(n) + "-" +
                         std::to_string(input.input) + "\">&#9888; Left out of the fit: input " +
                         std::to_string(input.input) + " at " + settingLabel(series.settings[n].setting, sameRate) +
                         ", whose runs stepped by whole buffers between starts: " +
                         escapeHtml(input.startToStartWords) + ".</p>\n";
    return lines;
}

// A fit in a sentence, with what it leaves out; where the buffer size was
// not taken, that in place of it.
std::string fitSentence(const LoopFit& fit) {
    const std::string at = std::to_string(fit.rate) + "-" + std::to_string(fit.input);
    const std::string who = "At " + std::to_string(fit.rate) + " Hz, input " + std::to_string(fit.input) + ": ";
    if (fit.sizeNotTaken)
        return "<p class=\"fit not-taken\" id=\"not-taken-" + at + "\">&#9888; " + who + sizeNotTakenWords(fit) +
               ".</p>\n";
    const std::string leftOut = leftOutWords(fit);
    return "<p class=\"fit\" id=\"fit-" + at + "\">" + who + loopFitWords(fit) +
           (leftOut.empty() ? "" : "; " + leftOut) + ".</p>\n";
}

// The settings' table, what it leaves out of the fits, each fit in a
// sentence, and the plot of the round trip against the buffer size that
// page.js draws into settings-plot.
std::string settingsSection(const SeriesSettings& series) {
    std::string section = "<section id=\"settings-section\">\n<h2>Across the settings</h2>\n" +
                          settingsTable(series) + statedLinesOfSettings(series) + leftOutLines(series);
    for (const LoopFit& fit : series.fits) section += fitSentence(fit);
    section += "<p class=\"key\">The round trip is the delay at 1 kHz where every run of the setting has it, else "
               "the sub-sample peak of every run; the line through each rate's points is round trip = buffers in the "
               "loop &times; buffer size + what the interface adds. A setting given twice is two points.</p>\n"
               "<div class=\"plot\" id=\"settings-plot\"></div>\n</section>\n";
    return section;
}

// Each input with a signal against the driver's stated round trip.
std::string statedLinesOfRun(const RunFigures& run) {
    std::string lines;
    for (const InputFigures& channel : run.figures.channels)
        if (channel.hasUnreported)
            lines += "<p class=\"stated\" id=\"stated-" + std::to_string(channel.input) + "\">Input " +
                     std::to_string(channel.input) + ": " + unreportedWords(channel.unreported) + ".</p>\n";
    return lines;
}

// Of several runs at one setting, from each input's median over them: the
// figure the summary gives in its inputs.
std::string statedLinesOverRuns(const std::vector<RunFigures>& runs) {
    if (runs.empty() || !runs[0].hasStated) return "";
    std::string lines;
    for (const SettingInput& input : summariseRuns(runs).inputs)
        if (input.hasUnreported)
            lines += "<p class=\"stated\" id=\"stated-" + std::to_string(input.input) + "\">Input " +
                     std::to_string(input.input) + ", the median over " + std::to_string(input.runs) + " runs: " +
                     unreportedWords(input.unreported) + ".</p>\n";
    return lines;
}

// One run: its figures, each input around its peak with the peak and onset
// marked, and the whole run.
std::string bodyOfRun(const SeriesFacts& facts, const RunFigures& run) {
    const ReportFigures& figures = run.figures;
    std::string body = "<p class=\"source\">Report " + escapeHtml(run.report) + ", " + std::to_string(figures.rows) +
                       " samples" + warningMark(run) + ". " + rateNote(facts) + "</p>\n" + failedRunsList(facts) +
                       humLinesOfRun(run);
    std::string rows;
    for (const InputFigures& channel : figures.channels) rows += figuresRow(std::to_string(channel.input), "", channel);
    body += figuresTable("", rows) + statedLinesOfRun(run) + kTrustNote + kDelayNote;

    for (const InputFigures& channel : figures.channels) {
        const std::string k = std::to_string(channel.input);
        if (!channel.signal) {
            body += noSignalSection(k, channel.verdict, noSignalWords(channel));
            continue;
        }
        body += "<section class=\"channel\" id=\"channel-" + k + "\">\n";
        body += "<h2>Input " + k + ": " + latencyWords(channel) + ", " + channel.verdict + "</h2>\n";
        body += "<p class=\"key\">Samples " + std::to_string(channel.windowStart) + " to " +
                std::to_string(channel.windowStart + static_cast<int64_t>(channel.window.size()) - 1) +
                " kept. Red ring and line: the peak at " + std::to_string(channel.position) +
                "; orange diamond and dashed line: the onset at " +
                fixed(channel.onset, kSampleDecimals) + "; " + subsamplePlotText(channel) +
                ". Drag to zoom, double-click for every sample kept.</p>\n";
        body += "<div class=\"plot\" id=\"plot-" + k + "\"></div>\n</section>\n";
        body += responseSection(k, false);
    }
    // A run read as one of a series that then kept only it has no overview.
    if (figures.channels.empty() || figures.channels[0].overviewMin.empty()) return body;
    body += "<section>\n<h2>The whole run</h2>\n<p class=\"key\">Each input's smallest and largest value over every " +
            std::to_string(figures.bucketSize) + (figures.bucketSize == 1 ? " sample" : " samples") +
            ".</p>\n<div class=\"plot\" id=\"overview\"></div>\n</section>\n";
    return body;
}

// Each input with a signal in some run: the range of its sub-sample peaks
// over those runs, with milliseconds at the rate, or the one value when
// all agree. Empty where no input has a signal.
std::string inputsTitle(const std::vector<InputSpread>& spreads, uint32_t rate) {
    std::string title;
    for (const InputSpread& spread : spreads) {
        if (spread.runs == 0) continue;
        if (!title.empty()) title += ", ";
        // Where no run has a sub-sample peak, the whole-sample peaks.
        const bool sub = spread.subsampleRuns > 0;
        const Spread& peaks = sub ? spread.subsample : spread.latencySamples;
        const std::string low = fixed(peaks.min, sub ? kSampleDecimals : 0);
        const std::string high = fixed(peaks.max, sub ? kSampleDecimals : 0);
        const std::string lowMs = fixed(millisecondsOf(peaks.min, rate), kMsDecimals);
        const std::string highMs = fixed(millisecondsOf(peaks.max, rate), kMsDecimals);
        title += "input " + std::to_string(spread.input) + ": ";
        title += low == high ? low + " samples (" + lowMs + " ms)"
                             : low + " to " + high + " samples (" + lowMs + " to " + highMs + " ms)";
        if (spread.runs < spread.runsWithInput)
            title += " in " + std::to_string(spread.runs) + " of " + std::to_string(spread.runsWithInput) + " runs";
    }
    return title;
}

std::string titleOverRuns(const std::vector<InputSpread>& spreads, size_t runCount, uint32_t rate) {
    const std::string title = inputsTitle(spreads, rate);
    if (title.empty()) return "no input has a signal in any of " + std::to_string(runCount) + " runs";
    return title + " over " + std::to_string(runCount) + " runs";
}

// Across settings, each setting's inputs over its own runs at its own rate:
// runs at different buffer sizes give different round trips, and a range
// over all of them would say nothing.
std::string titleOverSettings(const std::vector<RunFigures>& runs, const SeriesSettings& series) {
    std::string title;
    const bool sameRate = oneRate(series);
    for (const SettingSummary& summary : series.settings) {
        const SettingRuns& setting = summary.setting;
        const std::string inputs = inputsTitle(spreadOverRuns(runs, setting.runs), setting.rate);
        if (inputs.empty()) continue;
        title += (title.empty() ? "at " : "; at ") + settingLabel(setting, sameRate) + ", " + inputs;
    }
    if (title.empty()) return "no input has a signal in any of " + std::to_string(runs.size()) + " runs";
    return title + " over " + std::to_string(runs.size()) + " runs";
}

const char kOverlayKey[] =
    "<p class=\"key\">One line per run over a grey band from the runs' smallest to largest value; the bar along "
    "the top spans their sub-sample peaks, the dot and red line at the median. Drag to zoom, double-click for every "
    "sample kept.</p>\n";

// Each input's runs around the peak one over the other, in plot-K.
std::string overlaySections(const std::vector<InputSpread>& spreads) {
    std::string body;
    for (const InputSpread& spread : spreads) {
        const std::string k = std::to_string(spread.input);
        if (spread.runs == 0) {
            body += noSignalSection(k, "in every run", "no signal in any run");
            continue;
        }
        body += "<section class=\"channel\" id=\"channel-" + k + "\">\n<h2>Input " + k +
                ": every run around its peak</h2>\n" + kOverlayKey + "<div class=\"plot\" id=\"plot-" + k +
                "\"></div>\n</section>\n";
        body += responseSection(k, true);
    }
    return body;
}

// Across settings, each input's runs around the peak setting by setting,
// each in its own window (plot-S-K, S the setting's index).
std::string overlaySectionsBySetting(const std::vector<RunFigures>& runs, const SeriesSettings& series,
                                     const std::vector<InputSpread>& spreads) {
    std::string body;
    const bool sameRate = oneRate(series);
    for (const InputSpread& spread : spreads) {
        const std::string k = std::to_string(spread.input);
        if (spread.runs == 0) {
            body += noSignalSection(k, "in every run", "no signal in any run");
            continue;
        }
        body += "<section class=\"channel\" id=\"channel-" + k + "\">\n<h2>Input " + k +
                ": every run around its peak, setting by setting</h2>\n" + kOverlayKey;
        for (size_t n = 0; n < series.settings.size(); ++n) {
            const SettingRuns& setting = series.settings[n].setting;
            const std::vector<InputSpread> own = spreadOverRuns(runs, setting.runs);
            const auto at = static_cast<size_t>(spread.input);
            if (at >= own.size() || own[at].runs == 0) continue;
            const std::string id = std::to_string(n) + "-" + k;
            body += "<h3 id=\"overlay-" + id + "\">At " + settingLabel(setting, sameRate) + ": " +
                    inputsTitle({own[at]}, setting.rate) + "</h3>\n<div class=\"plot\" id=\"plot-" + id +
                    "\"></div>\n";
        }
        body += "</section>\n" + responseSection(k, true);
    }
    return body;
}

// Several runs: the reports, each input's spread over them, every run's
// figures, and each input's runs around the peak one over the other; across
// settings, each setting's runs apart.
std::string bodyOverRuns(const SeriesFacts& facts, uint32_t rate, const std::vector<RunFigures>& runs,
                         const std::vector<InputSpread>& spreads, const SeriesSettings* settings) {
    const std::vector<SharedWarning> shared = sharedWarnings(runs);
    std::vector<std::string> sharedTexts;
    for (const SharedWarning& warning : shared) sharedTexts.push_back(warning.text);
    std::string body = "<p class=\"source\">" + rateNote(facts) + "</p>\n<p class=\"source\">" +
                       std::to_string(runs.size()) + " reports:</p>\n<ol class=\"source\">\n";
    for (size_t r = 0; r < runs.size(); ++r)
        body += "<li value=\"" + std::to_string(runNumberOf(runs, r)) + "\">" + escapeHtml(runs[r].report) + ", " +
                std::to_string(runs[r].figures.rows) + " samples" + warningMark(runs[r], sharedTexts) + "</li>\n";
    body += "</ol>\n" + sharedWarningsList(shared, runs.size()) + failedRunsList(facts) + humLinesOverRuns(runs, spreads);
    if (settings != nullptr) body += settingsSection(*settings);
    // Across settings each setting has its own stated round trip, in the table.
    const std::string over = settings == nullptr ? spreadTable("", spreadRows(spreads, rate, "", "")) +
                                                       statedLinesOverRuns(runs)
                                                 : spreadTableOverSettings(runs, *settings);
    body += "<h2>Over the runs</h2>\n" + over + "<h2>Each run</h2>\n";
    std::string rows;
    for (size_t r = 0; r < runs.size(); ++r) {
        const std::string run = std::to_string(runNumberOf(runs, r));
        for (const InputFigures& channel : runs[r].figures.channels)
            rows += figuresRow(run + "-" + std::to_string(channel.input), td(run), channel);
    }
    body += figuresTable("<th>Run</th>", rows) + kTrustNote + kDelayNote;
    return body + (settings == nullptr ? overlaySections(spreads) : overlaySectionsBySetting(runs, *settings, spreads));
}

// ---- the answer and the text that is copied ----------------------------

// A Markdown table: a cell's bars escaped, the figures' columns aligned right.
std::string markdownTable(const std::vector<std::string>& headings,
                          const std::vector<std::vector<std::string>>& rows) {
    const auto line = [](const std::vector<std::string>& cells) {
        std::string text = "|";
        for (const std::string& cell : cells) {
            std::string escaped;
            for (char c : cell) escaped += c == '|' ? std::string("\\|") : std::string(1, c);
            text += " " + (escaped.empty() ? std::string("\u2013") : escaped) + " |";
        }
        return text + "\n";
    };
    std::string table = line(headings) + "|";
    for (size_t c = 0; c < headings.size(); ++c) table += " ---: |";
    table += "\n";
    for (const std::vector<std::string>& row : rows) table += line(row);
    return table;
}

// The settings' table as the page shows it, a row for each input at each
// setting.
std::string settingsMarkdown(const SeriesSettings& series) {
    std::vector<std::vector<std::string>> rows;
    for (const SettingSummary& summary : series.settings) {
        const SettingRuns& setting = summary.setting;
        const std::vector<std::string> head = {
            std::to_string(setting.rate) + " Hz", std::to_string(setting.bufferSamples) + " samples",
            std::to_string(setting.runs.size()) + " of " + std::to_string(setting.attempted)};
        const std::string stated = setting.hasStated ? fixed(setting.statedSamples, kSampleDecimals) + " samples" : "";
        if (summary.inputs.empty()) {
            std::vector<std::string> row = head;
            row.insert(row.end(), {"", "no run kept", "", stated, "", "", ""});
            rows.push_back(row);
        }
        for (const SettingInput& input : summary.inputs) {
            const SettingCells cells = settingCells(input, setting.rate);
            std::vector<std::string> row = head;
            row.insert(row.end(), {std::to_string(input.input), cells.roundTrip, cells.ms, stated, cells.unreported,
                                   cells.offset, cells.starts});
            rows.push_back(row);
        }
    }
    return markdownTable({"Rate", "Buffer", "Runs", "Input", "Round trip", "Round trip (ms)", "Stated", "Unreported",
                          "Offset", "Start to start"},
                         rows);
}

// Without settings, each input's round trip and offset from the answer, and
// its verdicts over the runs.
std::string inputsMarkdown(const Answer& answer, const std::vector<InputSpread>& spreads) {
    std::vector<std::vector<std::string>> rows;
    for (const InputSpread& spread : spreads) {
        std::vector<std::string> row = {std::to_string(spread.input),
                                        std::to_string(spread.runs) + " of " + std::to_string(spread.runsWithInput)};
        std::string trip, ms, offset;
        for (const AnswerInput& input : answer.inputs) {
            if (input.input != spread.input) continue;
            const AnswerTrip& t = input.trips[0];
            trip = withInterval(t.samples, t.half95, t.has95, kSampleDecimals, "samples");
            if (answer.withMs) ms = fixed(millisecondsOf(t.samples, t.rate), kMsDecimals) + " ms";
            if (t.hasUnreported) offset = offsetText(t.unreported);
        }
        std::string verdicts;
        for (const auto& verdict : spread.verdicts)
            verdicts += (verdicts.empty() ? "" : ", ") + verdict.first + " " + std::to_string(verdict.second);
        row.insert(row.end(), {trip, ms, offset, verdicts});
        rows.push_back(row);
    }
    return markdownTable({"Input", "Runs with a signal", "Round trip", "Round trip (ms)", "Offset", "Verdicts"}, rows);
}

// What the copy button copies: the answer's lines, then the table, as plain
// text a forum post or a spreadsheet takes.
std::string shareText(const Answer& answer, const std::vector<InputSpread>& spreads, const SeriesSettings* settings) {
    std::string text;
    for (const std::string& line : answerLines(answer)) text += line + "\n";
    return text + "\n" + (settings != nullptr ? settingsMarkdown(*settings) : inputsMarkdown(answer, spreads));
}

// The answer ahead of everything else: each input's lines, then each
// warning with what to do, and the button that copies them with the table.
// page.js copies the text area's value.
std::string answerSection(const Answer& answer, const std::string& share) {
    std::string section = "<section id=\"answer\">\n<h2>The answer</h2>\n<ul class=\"answer\">\n";
    for (const std::string& line : answerInputLines(answer)) section += "<li>" + escapeHtml(line) + "</li>\n";
    section += "</ul>\n";
    const std::vector<std::string> warnings = answerWarningLines(answer);
    if (!warnings.empty()) {
        section += "<ul class=\"answer-warnings\">\n";
        for (const std::string& line : warnings) section += "<li>&#9888; " + escapeHtml(line) + "</li>\n";
        section += "</ul>\n";
    }
    return section +
           "<p class=\"share\"><button type=\"button\" id=\"copy-answer\">Copy the answer and the table</button> "
           "<span id=\"copy-status\" role=\"status\"></span></p>\n<textarea id=\"share-text\" hidden readonly>" +
           escapeHtml(share) + "</textarea>\n</section>\n";
}

// The head with the plotting library, the body, then the data and the
// script that plots it, which needs everything before it.
std::string wholePage(const std::string& title, const std::string& body, const std::string& data) {
    std::string page;
    page += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
    page += "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
            "script-src 'unsafe-inline'; style-src 'unsafe-inline'; img-src data:\">\n";
    page += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
    page += "<title>asioloop latency: " + escapeHtml(title) + "</title>\n";
    page += "<!-- The plots are drawn by uPlot, included below under its licence:\n\n";
    page += asText(plot_assets::kPlotLicence, plot_assets::kPlotLicenceSize);
    page += "\n-->\n<style>\n";
    page += asText(plot_assets::kPlotStyle, plot_assets::kPlotStyleSize);
    page += "\n</style>\n<style>\n";
    page += asText(page_assets::kPageStyle, page_assets::kPageStyleSize);
    page += "</style>\n<script>\n";
    page += asText(plot_assets::kPlotScript, plot_assets::kPlotScriptSize);
    page += "\n</script>\n</head>\n<body>\n";

    page += "<h1 id=\"title\">Latency: " + escapeHtml(title) + "</h1>\n";
    page += body;

    // '<' occurs only inside JSON strings, where \u003c means the same and
    // cannot close the script element.
    page += "<script type=\"application/json\" id=\"view-data\">";
    page.reserve(page.size() + data.size() + page_assets::kPageScriptSize + 64);
    for (char c : data) {
        if (c == '<')
            page += "\\u003c";
        else
            page += c;
    }
    page += "</script>\n<script>\n";
    page += asText(page_assets::kPageScript, page_assets::kPageScriptSize);
    page += "</script>\n</body>\n</html>\n";
    return page;
}

}  // namespace

std::string pageHtml(const SeriesFacts& facts, const std::vector<RunFigures>& runs) {
    const uint32_t rate = facts.rate;
    const SeriesSettings* settings = facts.settings;
    const std::vector<InputSpread> spreads = spreadOverRuns(runs);
    const std::string data = pageDataJson(facts, runs, spreads);
    const Answer answer = answerOf(facts, runs);
    const std::string first = answerSection(answer, shareText(answer, spreads, settings));
    if (runs.size() == 1)
        return wholePage(titleOfRun(runs[0]),
                         first + bodyOfRun(facts, runs[0]) + (settings != nullptr ? settingsSection(*settings) : ""),
                         data);
    const std::string title =
        settings != nullptr ? titleOverSettings(runs, *settings) : titleOverRuns(spreads, runs.size(), rate);
    return wholePage(title, first + bodyOverRuns(facts, rate, runs, spreads, settings), data);
}

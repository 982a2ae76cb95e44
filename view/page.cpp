// The JSON summary and the HTML page. The page carries everything it needs:
// the plotting library and its stylesheet are compiled into the program, the
// figures and plot data are embedded as JSON, and a content security policy
// keeps the page from reaching anything outside itself.
#include "page.h"

#include <algorithm>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "plot_assets.h"

namespace {

using Json = nlohmann::ordered_json;

Json channelJson(const InputFigures& channel) {
    Json entry;
    entry["input"] = channel.input;
    entry["peak"] = channel.peak;
    entry["position"] = channel.position;
    entry["polarity"] = channel.polarity;
    if (channel.silent) {
        entry["latencySamples"] = nullptr;
        entry["latencyMs"] = nullptr;
        entry["onset"] = nullptr;
        entry["subsample"] = nullptr;
    } else {
        entry["latencySamples"] = channel.position;
        entry["latencyMs"] = channel.latencyMs;
        entry["onset"] = channel.onset;
        entry["subsample"] = channel.subsample;
    }
    entry["noiseRms"] = channel.noiseRms;
    entry["peakToNoiseDb"] = channel.hasRatio ? Json(channel.peakToNoiseDb) : Json(nullptr);
    entry["verdict"] = channel.verdict;
    return entry;
}

Json spreadJson(const Spread& spread, bool any) {
    if (!any) return Json{{"min", nullptr}, {"median", nullptr}, {"max", nullptr}};
    return Json{{"min", spread.min}, {"median", spread.median}, {"max", spread.max}};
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
        root["runs"].push_back(std::move(entry));
    }
    root["inputs"] = Json::array();
    for (const InputSpread& input : spreads) {
        Json entry;
        entry["input"] = input.input;
        entry["runs"] = input.runs;
        entry["latencySamples"] = spreadJson(input.latencySamples, input.runs > 0);
        entry["subsample"] = spreadJson(input.subsample, input.runs > 0);
        entry["verdicts"] = Json::object();
        for (const auto& verdict : input.verdicts) entry["verdicts"][verdict.first] = verdict.second;
        root["inputs"].push_back(std::move(entry));
    }
    return root;
}

Spread spreadOf(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    Spread spread;
    const size_t n = values.size();
    spread.min = values.front();
    spread.max = values.back();
    spread.median = n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
    return spread;
}

// A path need not be valid UTF-8; dumping replaces what is not rather than
// throwing.
std::string dump(const Json& json, int indent) {
    return json.dump(indent, ' ', false, Json::error_handler_t::replace);
}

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

std::string fixed(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

std::string latencyText(const InputFigures& channel) {
    if (channel.silent) return "silent";
    return std::to_string(channel.position) + " samples (" + fixed(channel.latencyMs, 3) + " ms)";
}

const char kPageStyle[] = R"css(
body { font: 14px/1.4 system-ui, sans-serif; margin: 1.5em; color: #222; background: #fff; }
h1 { font-size: 1.3em; margin: 0 0 .3em; }
h2 { font-size: 1.1em; margin: 1.5em 0 .3em; }
.source { color: #555; margin: 0 0 1em; }
table { border-collapse: collapse; }
th, td { border: 1px solid #ccc; padding: .25em .6em; text-align: right; }
th { background: #f3f3f3; }
td.verdict { font-weight: bold; text-align: left; }
.verdict-ok { color: #17692a; }
.verdict-silent, .verdict-weak { color: #8a6100; }
.verdict-clipped, .verdict-inverted, .verdict-ambiguous { color: #b00020; }
.key { color: #555; font-size: .9em; margin: .2em 0; }
.plot { min-height: 40px; }
)css";

// Draws the plots from the embedded data once the page has loaded.
const char kPageScript[] = R"js(
(function () {
  'use strict';
  var data = JSON.parse(document.getElementById('view-data').textContent);
  var colours = ['#1f77b4', '#2ca02c', '#9467bd', '#8c564b', '#e377c2', '#17becf', '#7f7f7f', '#bcbd22'];
  var peakColour = '#d62728', onsetColour = '#ff7f0e';

  function plotWidth(element) {
    return Math.max(360, Math.min(1200, element.clientWidth || document.body.clientWidth - 40));
  }

  // Vertical lines at given sample positions, drawn over the series.
  function markers(lines) {
    return {
      hooks: {
        draw: [function (u) {
          var ctx = u.ctx;
          ctx.save();
          lines.forEach(function (line) {
            var x = Math.round(u.valToPos(line.at, 'x', true));
            if (x < u.bbox.left || x > u.bbox.left + u.bbox.width) return;
            ctx.strokeStyle = line.colour;
            ctx.lineWidth = 2 * devicePixelRatio;
            ctx.setLineDash(line.dashed ? [6 * devicePixelRatio, 4 * devicePixelRatio] : []);
            ctx.beginPath();
            ctx.moveTo(x, u.bbox.top);
            ctx.lineTo(x, u.bbox.top + u.bbox.height);
            ctx.stroke();
          });
          ctx.restore();
        }]
      }
    };
  }

  var plots = [];

  // Several runs: each input's windows one over the other, on the samples
  // they share or not.
  function drawRuns() {
    var inputs = 0;
    data.runs.forEach(function (run) { inputs = Math.max(inputs, run.channels.length); });
    for (var k = 0; k < inputs; ++k) {
      var element = document.getElementById('plot-' + k);
      var first = Infinity, last = -Infinity;
      data.runs.forEach(function (run) {
        var channel = run.channels[k];
        if (!channel || channel.position < 0) return;
        first = Math.min(first, channel.windowStart);
        last = Math.max(last, channel.windowStart + channel.window.length - 1);
      });
      if (first > last) {
        element.textContent = 'Every value is zero in every run: nothing to plot.';
        continue;
      }
      var xs = [];
      for (var x = first; x <= last; ++x) xs.push(x);
      var columns = [xs], series = [{label: 'sample'}];
      data.runs.forEach(function (run, r) {
        var channel = run.channels[k];
        var ys = new Array(xs.length).fill(null);
        if (channel && channel.position >= 0)
          for (var i = 0; i < channel.window.length; ++i) ys[channel.windowStart + i - first] = channel.window[i];
        columns.push(ys);
        series.push({label: 'run ' + (r + 1), stroke: colours[r % colours.length], width: 1.5});
      });
      var plot = new uPlot({
        width: plotWidth(element), height: 280,
        scales: {x: {time: false}},
        cursor: {drag: {x: true, y: false}},
        series: series,
        axes: [{label: 'sample'}, {label: 'value', size: 60}]
      }, columns, element);
      element.setAttribute('data-drawn', 'true');
      plots.push([plot, element]);
    }
  }

  function drawRun(run) {
    run.channels.forEach(function (channel, k) {
      var element = document.getElementById('plot-' + k);
      if (channel.position < 0) {
        element.textContent = 'Every value is zero: nothing to plot.';
        return;
      }
      var xs = new Array(channel.window.length);
      for (var i = 0; i < xs.length; ++i) xs[i] = channel.windowStart + i;
      var marks = [{at: channel.onset, colour: onsetColour, dashed: true}, {at: channel.position, colour: peakColour}];
      var plot = new uPlot({
        width: plotWidth(element), height: 280,
        scales: {x: {time: false}},
        cursor: {drag: {x: true, y: false}},
        series: [{label: 'sample'}, {label: 'input ' + channel.input, stroke: colours[k % colours.length], width: 1.5}],
        axes: [{label: 'sample'}, {label: 'value', size: 60}],
        plugins: [markers(marks)]
      }, [xs, channel.window], element);
      element.setAttribute('data-drawn', 'true');
      plots.push([plot, element]);
    });

    var overview = document.getElementById('overview');
    var xs = [], series = [{label: 'sample'}], columns = [], bands = [];
    var buckets = run.channels.length ? run.channels[0].overviewMin.length : 0;
    for (var b = 0; b < buckets; ++b) xs.push(b * run.bucketSize);
    columns.push(xs);
    run.channels.forEach(function (channel, k) {
      var colour = colours[k % colours.length];
      series.push({label: 'input ' + channel.input + ' max', stroke: colour, width: 1});
      series.push({label: 'input ' + channel.input + ' min', stroke: colour, width: 1});
      columns.push(channel.overviewMax, channel.overviewMin);
      bands.push({series: [2 * k + 1, 2 * k + 2], fill: colour + '40'});
    });
    if (buckets > 0) {
      var overviewPlot = new uPlot({
        width: plotWidth(overview), height: 220,
        scales: {x: {time: false}},
        series: series, bands: bands,
        axes: [{label: 'sample'}, {label: 'value', size: 60}]
      }, columns, overview);
      overview.setAttribute('data-drawn', 'true');
      plots.push([overviewPlot, overview]);
    }
  }

  if (data.runs.length > 1) drawRuns(); else drawRun(data.runs[0]);

  window.addEventListener('resize', function () {
    plots.forEach(function (entry) { entry[0].setSize({width: plotWidth(entry[1]), height: entry[0].height}); });
  });
})();
)js";

std::string asText(const unsigned char* bytes, size_t size) {
    return std::string(reinterpret_cast<const char*>(bytes), size);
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
        for (const RunFigures& run : runs) {
            if (k >= run.figures.channels.size() || run.figures.channels[k].silent) continue;
            const InputFigures& channel = run.figures.channels[k];
            latencies.push_back(static_cast<double>(channel.position));
            subsamples.push_back(channel.subsample);
            auto counted = std::find_if(spread.verdicts.begin(), spread.verdicts.end(),
                                        [&](const auto& entry) { return entry.first == channel.verdict; });
            if (counted == spread.verdicts.end())
                spread.verdicts.emplace_back(channel.verdict, 1);
            else
                ++counted->second;
        }
        spread.runs = static_cast<int>(latencies.size());
        if (!latencies.empty()) {
            spread.latencySamples = spreadOf(latencies);
            spread.subsample = spreadOf(subsamples);
        }
        spreads.push_back(std::move(spread));
    }
    return spreads;
}

std::string summaryJson(uint32_t rate, const std::vector<RunFigures>& runs) {
    return dump(summaryObject(rate, runs, spreadOverRuns(runs)), 2) + "\n";
}

namespace {

// The table of one run's figures; several runs get a column naming the run.
std::string figuresTable(const std::vector<RunFigures>& runs) {
    const bool several = runs.size() > 1;
    std::string table = "<table id=\"summary\">\n<tr>" + std::string(several ? "<th>Run</th>" : "") +
                        "<th>Input</th><th>Peak</th><th>Position</th><th>Polarity</th>"
                        "<th>Latency (samples)</th><th>Latency (ms)</th><th>Onset</th><th>Sub-sample peak</th>"
                        "<th>Noise RMS</th><th>Peak to noise (dB)</th><th>Verdict</th></tr>\n";
    for (size_t r = 0; r < runs.size(); ++r) {
        for (const InputFigures& channel : runs[r].figures.channels) {
            const bool silent = channel.silent;
            const std::string id = several ? std::to_string(r + 1) + "-" + std::to_string(channel.input)
                                           : std::to_string(channel.input);
            table += "<tr id=\"row-" + id + "\">";
            if (several) table += "<td>" + std::to_string(r + 1) + "</td>";
            table += "<td>" + std::to_string(channel.input) + "</td>";
            table += "<td>" + std::to_string(channel.peak) + "</td>";
            table += "<td>" + std::to_string(channel.position) + "</td>";
            table += "<td>" + std::string(channel.polarity > 0 ? "+" : channel.polarity < 0 ? "&minus;" : "&ndash;") +
                     "</td>";
            table += "<td class=\"latency-samples\">" + (silent ? "&ndash;" : std::to_string(channel.position)) + "</td>";
            table += "<td class=\"latency-ms\">" + (silent ? "&ndash;" : fixed(channel.latencyMs, 3)) + "</td>";
            table += "<td>" + (silent ? "&ndash;" : fixed(channel.onset, 2)) + "</td>";
            table += "<td class=\"subsample\">" + (silent ? "&ndash;" : fixed(channel.subsample, 3)) + "</td>";
            table += "<td>" + fixed(channel.noiseRms, 2) + "</td>";
            table += "<td>" + (channel.hasRatio ? fixed(channel.peakToNoiseDb, 1) : "&ndash;") + "</td>";
            table += "<td class=\"verdict verdict-" + channel.verdict + "\">" + channel.verdict + "</td></tr>\n";
        }
    }
    return table + "</table>\n";
}

std::string spreadCells(const Spread& spread, bool any, int decimals) {
    if (!any) return "<td>&ndash;</td><td>&ndash;</td><td>&ndash;</td>";
    return "<td>" + fixed(spread.min, decimals) + "</td><td>" + fixed(spread.median, decimals) + "</td><td>" +
           fixed(spread.max, decimals) + "</td>";
}

std::string spreadTable(const std::vector<InputSpread>& spreads, size_t runCount) {
    std::string table = "<table id=\"spread\">\n<tr><th rowspan=\"2\">Input</th><th rowspan=\"2\">Runs</th>"
                        "<th colspan=\"3\">Latency (samples)</th><th colspan=\"3\">Sub-sample peak</th>"
                        "<th rowspan=\"2\">Verdicts</th></tr>\n<tr><th>min</th><th>median</th><th>max</th>"
                        "<th>min</th><th>median</th><th>max</th></tr>\n";
    for (const InputSpread& spread : spreads) {
        std::string verdicts;
        for (const auto& verdict : spread.verdicts)
            verdicts += (verdicts.empty() ? "" : ", ") + verdict.first + " " + std::to_string(verdict.second);
        table += "<tr id=\"spread-" + std::to_string(spread.input) + "\"><td>" + std::to_string(spread.input) +
                 "</td><td>" + std::to_string(spread.runs) + " of " + std::to_string(runCount) + "</td>" +
                 spreadCells(spread.latencySamples, spread.runs > 0, 0) + spreadCells(spread.subsample, spread.runs > 0, 3) +
                 "<td class=\"verdict\">" + (verdicts.empty() ? "silent" : verdicts) + "</td></tr>\n";
    }
    return table + "</table>\n";
}

const char kTrustNote[] =
    "<p class=\"key\" id=\"trust\">The sub-sample peak is where the band-limited signal through the samples "
    "reaches its extreme. On a clean path whose content lies below 0.45 of the rate (a converter's filters, a "
    "fractional delay) it is within 0.01 samples of the true position without noise or 50 dB or more above it, "
    "within 0.03 samples at 40 dB and within 0.15 samples at 20 dB; a narrower band needs more headroom for the "
    "same accuracy. It is only as true as the path is symmetric: a filter that is not linear-phase moves it from "
    "the first arrival, and a clipped, ambiguous or weak input makes it a guess. A lone sample gives its own "
    "position exactly. The noise floor is the RMS, mean removed, of the samples before the response begins, its "
    "pre-ringing included; a path without noise shows 0.</p>\n";

}  // namespace

std::string pageHtml(uint32_t rate, const std::vector<RunFigures>& runs) {
    // The plot data rides along with the summary's figures.
    const std::vector<InputSpread> spreads = spreadOverRuns(runs);
    Json data = summaryObject(rate, runs, spreads);
    for (size_t r = 0; r < runs.size(); ++r) {
        const ReportFigures& figures = runs[r].figures;
        Json& run = data["runs"][r];
        run["bucketSize"] = figures.bucketSize;
        for (size_t k = 0; k < figures.channels.size(); ++k) {
            const InputFigures& channel = figures.channels[k];
            Json& entry = run["channels"][k];
            entry["windowStart"] = channel.windowStart;
            entry["window"] = channel.window;
            entry["overviewMin"] = channel.overviewMin;
            entry["overviewMax"] = channel.overviewMax;
        }
    }
    // '<' occurs only inside JSON strings, where \u003c means the same and
    // cannot close the script element.
    std::string dataText;
    for (char c : dump(data, -1)) {
        if (c == '<')
            dataText += "\\u003c";
        else
            dataText += c;
    }

    const bool several = runs.size() > 1;
    std::string title;
    if (several) {
        for (const InputSpread& spread : spreads) {
            if (!title.empty()) title += ", ";
            title += "input " + std::to_string(spread.input) + ": ";
            title += spread.runs == 0 ? "silent"
                                      : fixed(spread.subsample.min, 2) + " to " + fixed(spread.subsample.max, 2) + " samples";
        }
        title += " over " + std::to_string(runs.size()) + " runs";
    } else {
        for (const InputFigures& channel : runs[0].figures.channels) {
            if (!title.empty()) title += ", ";
            title += "input " + std::to_string(channel.input) + ": " + latencyText(channel);
        }
    }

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
    page += "\n</style>\n<style>";
    page += kPageStyle;
    page += "</style>\n<script>\n";
    page += asText(plot_assets::kPlotScript, plot_assets::kPlotScriptSize);
    page += "\n</script>\n</head>\n<body>\n";

    page += "<h1 id=\"title\">Latency: " + escapeHtml(title) + "</h1>\n";
    if (several) {
        page += "<p class=\"source\">" + std::to_string(runs.size()) + " reports at " + std::to_string(rate) +
                " Hz:</p>\n<ol class=\"source\">\n";
        for (const RunFigures& run : runs)
            page += "<li>" + escapeHtml(run.report) + ", " + std::to_string(run.figures.rows) + " samples</li>\n";
        page += "</ol>\n<h2>Over the runs</h2>\n" + spreadTable(spreads, runs.size()) + "<h2>Each run</h2>\n";
    } else {
        page += "<p class=\"source\">Report " + escapeHtml(runs[0].report) + ", " +
                std::to_string(runs[0].figures.rows) + " samples at " + std::to_string(rate) + " Hz</p>\n";
    }
    page += figuresTable(runs);
    page += kTrustNote;

    if (several) {
        for (const InputSpread& spread : spreads) {
            const std::string k = std::to_string(spread.input);
            page += "<section class=\"channel\" id=\"channel-" + k + "\">\n<h2>Input " + k + ": every run around its peak</h2>\n";
            page += "<p class=\"key\">One line per run; drag to zoom, double-click to zoom out.</p>\n";
            page += "<div class=\"plot\" id=\"plot-" + k + "\"></div>\n</section>\n";
        }
    } else {
        const ReportFigures& figures = runs[0].figures;
        for (const InputFigures& channel : figures.channels) {
            const std::string k = std::to_string(channel.input);
            page += "<section class=\"channel\" id=\"channel-" + k + "\">\n";
            page += "<h2>Input " + k + ": " + latencyText(channel) + ", " + channel.verdict + "</h2>\n";
            if (!channel.silent)
                page += "<p class=\"key\">Samples " + std::to_string(channel.windowStart) + " to " +
                        std::to_string(channel.windowStart + static_cast<int64_t>(channel.window.size()) - 1) +
                        "; solid red line: the peak at " + std::to_string(channel.position) +
                        ", dashed orange line: the onset at " + fixed(channel.onset, 2) +
                        ". Drag to zoom, double-click to zoom out.</p>\n";
            page += "<div class=\"plot\" id=\"plot-" + k + "\"></div>\n</section>\n";
        }
        page += "<section>\n<h2>The whole run</h2>\n<p class=\"key\">Each input's smallest and largest value over every " +
                std::to_string(figures.bucketSize) + (figures.bucketSize == 1 ? " sample" : " samples") +
                ".</p>\n<div class=\"plot\" id=\"overview\"></div>\n</section>\n";
    }

    page += "<script type=\"application/json\" id=\"view-data\">" + dataText + "</script>\n";
    page += "<script>";
    page += kPageScript;
    page += "</script>\n</body>\n</html>\n";
    return page;
}

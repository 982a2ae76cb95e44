// The viewer as its users meet it: the default paths, the outputs and their
// JSON, and bad input, which gets one line on standard error, its own exit
// status, and leaves nothing written.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>
#include <unistd.h>

#include "measure.h"
#include "page.h"
#include "report_text.h"
#include "series.h"
#include "summary.h"
#include "test_support.h"
#include "view.h"
#include "words.h"

namespace fs = std::filesystem;

namespace {

struct Outcome {
    int status;
    std::string out;
    std::string err;
};

Outcome run(const std::vector<std::string>& arguments) {
    std::ostringstream err;
    std::streambuf* previous = std::cerr.rdbuf(err.rdbuf());
    Outcome outcome{};
    {
        CapturedConsole console;
        outcome.status = runView(arguments);
        outcome.out = console.text();
    }
    std::cerr.rdbuf(previous);
    outcome.err = err.str();
    return outcome;
}

std::set<std::string> namesIn(const std::string& folder) {
    std::set<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

void writeFile(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

const std::string kGood = reportText({with(noise(300, 30), 120, {30000}), with(noise(300, 30), 200, {-20000})});

TEST(ViewCommand, WritesPageAndSummaryBesideTheProgramsReport) {
    TempFolder folder;
    writeFile(folder.file("ASIO PCM.txt"), kGood);
    const Outcome outcome = run({"--rate", "44100"});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(namesIn(folder.path()), (std::set<std::string>{"ASIO PCM.txt", "ASIO PCM.html", "ASIO PCM.json"}));

    const nlohmann::json json = nlohmann::json::parse(readFileBytes(folder.file("ASIO PCM.json")));
    EXPECT_EQ(json["version"], 2);
    EXPECT_EQ(json["rate"], 44100);
    ASSERT_EQ(json["runs"].size(), 1u);
    EXPECT_EQ(json["runs"][0]["report"], folder.file("ASIO PCM.txt").string());
    EXPECT_EQ(json["runs"][0]["rows"], 300);
    ASSERT_EQ(json["runs"][0]["channels"].size(), 2u);
    const nlohmann::json& second = json["runs"][0]["channels"][1];
    EXPECT_EQ(second["input"], 1);
    EXPECT_EQ(second["peak"], 20000);
    EXPECT_EQ(second["position"], 200);
    EXPECT_EQ(second["polarity"], -1);
    EXPECT_EQ(second["latencySamples"], 200);
    EXPECT_DOUBLE_EQ(second["latencyMs"].get<double>(), 200 * 1000.0 / 44100);
    EXPECT_EQ(second["onset"], 199.5);
    EXPECT_TRUE(second["subsample"].is_number());
    EXPECT_TRUE(second["noiseRms"].is_number());
    EXPECT_TRUE(second["peakToNoiseDb"].is_number());
    EXPECT_EQ(second["verdict"], "inverted");

    // The page carries its own library and reaches nothing outside itself.
    const std::string page = readFileBytes(folder.file("ASIO PCM.html"));
    EXPECT_NE(page.find("Permission is hereby granted"), std::string::npos);
    EXPECT_NE(page.find("time: false"), std::string::npos);
    EXPECT_EQ(page.find("src="), std::string::npos);
    EXPECT_EQ(page.find("href="), std::string::npos);
}

// Zeros, a constant offset of a 24-bit input without noise, and noise
// alone: nothing arrived, so there is no figure to read, only the peak and
// its position as the report states them, the noise and the verdict.
TEST(ViewCommand, InputsWithoutASignalHaveNullFigures) {
    Column noiseOnly(3000);
    uint32_t state = 7;
    for (int& value : noiseOnly) {
        state = state * 1664525u + 1013904223u;
        value = static_cast<int>(state >> 24) % 61 - 30;
    }
    TempFolder folder;
    writeFile(folder.file("r.txt"), reportText({Column(3000, 0), Column(3000, -2), noiseOnly}));
    ASSERT_EQ(run({folder.file("r.txt").string(), "--out", folder.file("page.htm").string()}).status, 0);
    const nlohmann::json json = nlohmann::json::parse(readFileBytes(folder.file("page.json")));
    const char* verdicts[] = {"silent", "silent", "weak"};
    for (size_t k = 0; k < 3; ++k) {
        SCOPED_TRACE("input " + std::to_string(k));
        const nlohmann::json& channel = json["runs"][0]["channels"][k];
        for (const char* field : {"latencySamples", "latencyMs", "onset", "subsample", "subsampleMs", "subsample95",
                                  "subsample95Ms", "delay1k", "delay1kMs", "delay1k95", "delay1k95Ms", "response",
                                  "humHz", "humDbfs"})
            EXPECT_TRUE(channel[field].is_null()) << field;
        EXPECT_EQ(channel["verdict"], verdicts[k]);
        // Counted in no run's figures, only in the verdicts.
        const nlohmann::json& input = json["inputs"][k];
        EXPECT_EQ(input["runs"], 0);
        EXPECT_EQ(input["runsWithInput"], 1);
        EXPECT_TRUE(input["latencySamples"]["median"].is_null());
        EXPECT_TRUE(input["delay1k"]["median"].is_null());
        EXPECT_EQ(input["verdicts"], (nlohmann::json{{verdicts[k], 1}}));
    }
    // The header's peak and position stay.
    EXPECT_EQ(json["runs"][0]["channels"][0]["position"], -1);
    EXPECT_EQ(json["runs"][0]["channels"][1]["peak"], 2);
    EXPECT_EQ(json["runs"][0]["channels"][1]["position"], 0);
    // Noise alone has no sign, however its largest value fell.
    for (size_t k = 0; k < 3; ++k) EXPECT_EQ(json["runs"][0]["channels"][k]["polarity"], 0) << "input " << k;
    EXPECT_TRUE(json["runs"][0]["channels"][2]["peakToNoiseDb"].is_number());

    // No plot, one line of what to check, and a title that names no input.
    const std::string page = readFileBytes(folder.file("page.htm"));
    for (const char* id : {"plot-", "gain-", "delay-"})
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(page.find("id=\"" + std::string(id) + std::to_string(k) + "\""), std::string::npos) << id << k;
    EXPECT_NE(page.find("id=\"no-signal-2\">Nothing arrived above the noise on input 2 (weak)"), std::string::npos);
    EXPECT_NE(page.find("Check the cable"), std::string::npos);
    // The report's peak and position stay in the table, marked as the
    // report's, after the verdict and beside no polarity.
    EXPECT_TRUE(std::regex_search(page, std::regex("<td class=\"verdict verdict-weak\">weak</td><td class=\"report-only\""
                                                   "[^>]*>[0-9]+</td><td class=\"report-only\"[^>]*>[0-9]+</td>"
                                                   "<td>&ndash;</td>")));
    EXPECT_NE(page.find("<title>asioloop latency: no input has a signal</title>"), std::string::npos);
}

// The data embedded in a page, for its script.
nlohmann::json pageData(const std::string& page) {
    const std::string open = "id=\"view-data\">";
    const size_t start = page.find(open) + open.size();
    return nlohmann::json::parse(page.substr(start, page.find("</script>", start) - start));
}

// How often `part` occurs in `text`.
int occurrences(const std::string& text, const std::string& part) {
    int found = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++found;
    return found;
}

// Mains hum at 50.3 Hz with a 3rd harmonic, -53.6 dBFS in all, on an input
// with a pulse and on one with nothing else, and none on a third: the hum's
// figures in the summary, a warning on the run and a line on the page for
// each input with hum, naming the input, the hum and what to check; the
// plotted window without the hum; null where there is none.
TEST(ViewCommand, MainsHumIsMeasuredNamedAndTakenOutOfThePlot) {
    constexpr double kHz = 50.3;
    constexpr double kAmplitude = 0.002 * 32768;  // the fundamental's, in steps
    const double dbfs = 20 * std::log10(0.002 * std::sqrt(1 + 0.3 * 0.3));
    const auto humAt = [&](size_t n) {
        const double t = 2 * 3.14159265358979323846 * kHz * static_cast<double>(n) / 48000 + 0.4;
        return kAmplitude * (std::sin(t) + 0.3 * std::sin(3 * t));
    };
    Column pulse(48000);
    Column humOnly(48000);
    for (size_t n = 0; n < pulse.size(); ++n) {
        pulse[n] = static_cast<int>(std::lround(humAt(n) + (n == 20000 ? 30000 : 0)));
        humOnly[n] = static_cast<int>(std::lround(humAt(n)));
    }
    TempFolder folder;
    writeFile(folder.file("r.txt"), reportText({pulse, humOnly, with(noise(48000, 3), 20000, {30000})}));
    const Outcome outcome = run({folder.file("r.txt").string(), "--out", folder.file("page.html").string()});
    ASSERT_EQ(outcome.status, 0) << outcome.err;

    const nlohmann::json json = nlohmann::json::parse(readFileBytes(folder.file("page.json")));
    const nlohmann::json& channels = json["runs"][0]["channels"];
    const char* verdicts[] = {"ok", "weak", "ok"};
    for (size_t k = 0; k < 2; ++k) {
        SCOPED_TRACE("input " + std::to_string(k));
        EXPECT_EQ(channels[k]["verdict"], verdicts[k]);
        EXPECT_NEAR(channels[k]["humHz"].get<double>(), kHz, 0.01);
        EXPECT_NEAR(channels[k]["humDbfs"].get<double>(), dbfs, 0.05);
    }
    EXPECT_TRUE(channels[2]["humHz"].is_null());
    EXPECT_TRUE(channels[2]["humDbfs"].is_null());
    // Rounded to a tenth of a hertz and of a dB, the same in the warning,
    // the page's hum line and its column.
    const std::string check =
        " dBFS, taken out of its figures; check for a ground loop: balanced cables or a ground lift, or the two devices "
        "on one socket";
    // (The report stands without captures, whose warnings come first.)
    nlohmann::json humWarnings = nlohmann::json::array();
    for (const auto& warning : json["runs"][0]["warnings"])
        if (warning.get<std::string>().find("mains hum") != std::string::npos) humWarnings.push_back(warning);
    EXPECT_EQ(humWarnings,
              (nlohmann::json{"input 0: mains hum, 50.3 Hz at \u221253.6" + check,
                              "input 1: mains hum, 50.3 Hz at \u221253.6" + check}));

    const std::string page = readFileBytes(folder.file("page.html"));
    for (int k = 0; k < 3; ++k) {
        const std::regex line("<p class=\"hum\" id=\"hum-" + std::to_string(k) + "\">[^<]*Mains hum on input " +
                              std::to_string(k) +
                              ": 50\\.3 Hz at \u221253\\.6 dBFS[^<]*ground loop[^<]*balanced cables or a ground "
                              "lift, or by plugging both devices into one socket\\.</p>");
        EXPECT_EQ(std::regex_search(page, line), k < 2) << k;
    }
    EXPECT_EQ(occurrences(page, "<td class=\"hum-figures\">50.3 Hz at \u221253.6 dBFS</td>"), 2);
    // Around the peak the page plots the values without the hum: the
    // resting level, within the rounding, but for the pulse.
    const nlohmann::json data = pageData(page);
    const nlohmann::json& plotted = data["runs"][0]["channels"][0];
    const int64_t start = plotted["windowStart"];
    for (size_t k = 0; k < plotted["window"].size(); ++k) {
        const int value = plotted["window"][k];
        EXPECT_NEAR(value, start + static_cast<int64_t>(k) == 20000 ? 30000 : 0, 1) << start + static_cast<int64_t>(k);
    }
}

// Hum 30 dB under an input's noise floor, over 4.5 s, where it is found: its
// figures in the summary and the page's column, and no warning and no hum
// line, since the noise covers it. Hum at -70 dBFS with nothing but the
// report's rounding under it, at -98 dBFS: warned of, as hum on an input
// without noise is.
TEST(ViewCommand, HumIsWarnedOfOnlyWithin20dBOfTheNoiseFloor) {
    constexpr size_t kRows = 216000;
    constexpr double kNoise = 30;  // RMS, in steps: -57.8 dBFS
    const double faint = kNoise * std::sqrt(2.0) * std::pow(10.0, -30 / 20.0);  // the hum's amplitude, in steps
    const double loud = std::pow(10.0, -70 / 20.0) * 32768;
    const double noiseDbfs = 20 * std::log10(kNoise * std::sqrt(2.0) / 32768);
    Column underNoise(kRows);
    Column alone(kRows);
    uint64_t state = 5;
    const auto uniform = [&] {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return (static_cast<double>(state >> 11) + 0.5) / 9007199254740992.0;
    };
    for (size_t n = 0; n < kRows; ++n) {
        const double t = 2 * 3.14159265358979323846 * 50.0 * static_cast<double>(n) / 48000;
        const double gaussian = std::sqrt(-2 * std::log(uniform())) * std::cos(2 * 3.14159265358979323846 * uniform());
        underNoise[n] = static_cast<int>(std::lround(faint * std::sin(t) + kNoise * gaussian));
        alone[n] = static_cast<int>(std::lround(loud * std::sin(t + 1)));
    }
    TempFolder folder;
    writeFile(folder.file("r.txt"), reportText({underNoise, alone}));
    const Outcome outcome = run({folder.file("r.txt").string(), "--out", folder.file("page.html").string()});
    ASSERT_EQ(outcome.status, 0) << outcome.err;

    const nlohmann::json json = nlohmann::json::parse(readFileBytes(folder.file("page.json")));
    const nlohmann::json& channels = json["runs"][0]["channels"];
    EXPECT_NEAR(channels[0]["noiseDbfs"].get<double>(), noiseDbfs, 0.2);
    ASSERT_FALSE(channels[0]["humHz"].is_null());
    EXPECT_NEAR(channels[0]["humHz"].get<double>(), 50.0, 0.05);
    EXPECT_NEAR(channels[0]["humDbfs"].get<double>(), noiseDbfs - 30, 1.5);
    EXPECT_NEAR(channels[1]["humDbfs"].get<double>(), -70, 0.1);
    EXPECT_LT(channels[1]["noiseDbfs"].get<double>(), -97);
    nlohmann::json humWarnings = nlohmann::json::array();
    for (const auto& warning : json["runs"][0]["warnings"])
        if (warning.get<std::string>().find("mains hum") != std::string::npos) humWarnings.push_back(warning);
    ASSERT_EQ(humWarnings.size(), 1u) << humWarnings;
    EXPECT_EQ(humWarnings[0].get<std::string>().rfind("input 1: mains hum, 50.0 Hz at \u221270.", 0), 0u);

    const std::string page = readFileBytes(folder.file("page.html"));
    char faintText[64];
    std::snprintf(faintText, sizeof faintText, "%.1f Hz at \u2212%.1f dBFS", channels[0]["humHz"].get<double>(),
                  -channels[0]["humDbfs"].get<double>());
    EXPECT_EQ(occurrences(page, std::string("<td class=\"hum-figures\">") + faintText + "</td>"), 1);
    EXPECT_EQ(occurrences(page, faintText), 1) << "only in the column";
    EXPECT_EQ(occurrences(page, "id=\"hum-0\""), 0);
    EXPECT_EQ(occurrences(page, "id=\"hum-1\""), 1);
}

TEST(ViewCommand, SummaryGivesEachInputsDelayAndGainAcrossTheBand) {
    // Input 0 is a plain 549-sample path; input 1 decays, so its phase and
    // group delays part and tell the two keys apart.
    TempFolder folder;
    const std::string report = folder.file("r.txt").string();
    writeFile(report, reportText({with(Column(1200, 0), 549, {30000}),
                                  with(Column(1200, 0), 300, {24000, 12000, 6000, 3000, 1500, 750, 375, 188, 94, 47})}));
    ASSERT_EQ(run({report, "--out", folder.file("page.html").string()}).status, 0);
    const nlohmann::json json = nlohmann::json::parse(readFileBytes(folder.file("page.json")));
    const nlohmann::json& plain = json["runs"][0]["channels"][0];
    EXPECT_NEAR(plain["delay1k"].get<double>(), 549, 1e-9);
    EXPECT_NEAR(plain["delay1kMs"].get<double>(), 549 / 48.0, 1e-9);
    const nlohmann::json& response = plain["response"];
    ASSERT_EQ(response.size(), 4u);
    ASSERT_GT(response["hz"].size(), 100u);
    for (const char* key : {"gainDb", "phaseDelay", "groupDelay"}) {
        ASSERT_EQ(response[key].size(), response["hz"].size()) << key;
    }
    for (size_t k = 0; k < response["hz"].size(); ++k) {
        EXPECT_NEAR(response["gainDb"][k].get<double>(), 20 * std::log10(30000 / 32768.0), 0.0005) << k;
        EXPECT_NEAR(response["phaseDelay"][k].get<double>(), 549, 1e-9) << k;
        EXPECT_NEAR(response["groupDelay"][k].get<double>(), 549, 1e-9) << k;
    }

    // The summary carries the analysis's figures exactly, each under its key.
    ReportFigures figures;
    std::string error;
    ASSERT_EQ(readReport(report, kDefaultWindow, kDefaultRate, figures, error), ReportStatus::read) << error;
    const Response& decay = figures.channels[1].response;
    ASSERT_NE(decay.phaseDelay, decay.groupDelay);
    const nlohmann::json& decaying = json["runs"][0]["channels"][1];
    EXPECT_EQ(decaying["delay1k"].get<double>(), figures.channels[1].delay1k);
    // The response's values to a hundredth of a Hz and a thousandth of a dB
    // or a sample.
    const auto expectRounded = [&](const char* key, const std::vector<double>& values, double step) {
        const std::vector<double> written = decaying["response"][key].get<std::vector<double>>();
        ASSERT_EQ(written.size(), values.size()) << key;
        for (size_t k = 0; k < values.size(); ++k) EXPECT_NEAR(written[k], values[k], step / 2 + 1e-12) << key << k;
    };
    expectRounded("hz", decay.hz, 0.01);
    expectRounded("gainDb", decay.gainDb, 0.001);
    expectRounded("phaseDelay", decay.phaseDelay, 0.001);
    expectRounded("groupDelay", decay.groupDelay, 0.001);

    // The page shows the delay at 1 kHz and has room for each input's plots
    // on a logarithmic frequency axis.
    const std::string page = readFileBytes(folder.file("page.html"));
    EXPECT_NE(page.find("<td class=\"delay1k\">549.00 \u00b1 0.0"), std::string::npos);
    for (const char* id : {"gain-0", "delay-0", "gain-1", "delay-1"})
        EXPECT_NE(page.find("id=\"" + std::string(id) + "\""), std::string::npos) << id;
    EXPECT_NE(page.find("distr: 3"), std::string::npos);
}

// Runs the viewer from inside a folder.
Outcome runIn(const std::string& folder, const std::vector<std::string>& arguments) {
    const fs::path previous = fs::current_path();
    fs::current_path(folder);
    Outcome outcome = run(arguments);
    fs::current_path(previous);
    return outcome;
}

TEST(ViewCommand, SeveralRunsGiveEachInputsSpread) {
    // Input 0 arrives at 120, 122 and 121; input 1 at 200, then is silent,
    // then 203 inverted; input 2 exists in the last run only.
    TempFolder folder;
    writeFile(folder.file("1.txt"), reportText({with(noise(300, 30), 120, {30000}), with(noise(300, 30), 200, {20000})}));
    writeFile(folder.file("2.txt"), reportText({with(noise(300, 30), 122, {30000}), Column(300, 0)}));
    writeFile(folder.file("3.txt"), reportText({with(noise(300, 30), 121, {30000}), with(noise(300, 30), 203, {-20000}),
                                                with(noise(300, 30), 50, {9000})}));
    const Outcome outcome = runIn(folder.path(), {"1.txt", "2.txt", "3.txt"});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(namesIn(folder.path()),
              (std::set<std::string>{"1.txt", "2.txt", "3.txt", "asioloop-runs.html", "asioloop-runs.json"}));

    const nlohmann::json json = nlohmann::json::parse(readFileBytes(folder.file("asioloop-runs.json")));
    EXPECT_EQ(json["version"], 2);
    ASSERT_EQ(json["runs"].size(), 3u);
    EXPECT_EQ(json["runs"][1]["report"], "2.txt");
    EXPECT_EQ(json["runs"][2]["channels"].size(), 3u);
    ASSERT_EQ(json["inputs"].size(), 3u);
    const nlohmann::json& first = json["inputs"][0];
    EXPECT_EQ(first["runs"], 3);
    EXPECT_EQ(first["latencySamples"], (nlohmann::json{{"min", 120}, {"median", 121}, {"max", 122}}));
    // The faint noise pattern moves the sub-sample peaks and the delays at
    // 1 kHz a little off the samples.
    EXPECT_NEAR(first["subsample"]["min"].get<double>(), 120, 0.01);
    EXPECT_NEAR(first["subsample"]["median"].get<double>(), 121, 0.01);
    EXPECT_NEAR(first["subsample"]["max"].get<double>(), 122, 0.01);
    EXPECT_NEAR(first["delay1k"]["min"].get<double>(), 120, 0.01);
    EXPECT_NEAR(first["delay1k"]["median"].get<double>(), 121, 0.01);
    EXPECT_NEAR(first["delay1k"]["max"].get<double>(), 122, 0.01);
    EXPECT_EQ(first["verdicts"], (nlohmann::json{{"ok", 3}}));
    // Two runs: the median is the mean of the middle two.
    const nlohmann::json& second = json["inputs"][1];
    EXPECT_EQ(second["runs"], 2);
    EXPECT_EQ(second["latencySamples"], (nlohmann::json{{"min", 200}, {"median", 201.5}, {"max", 203}}));
    EXPECT_EQ(second["verdicts"], (nlohmann::json{{"ok", 1}, {"silent", 1}, {"inverted", 1}}));
    EXPECT_EQ(second["runsWithInput"], 3);
    EXPECT_NEAR(second["delay1k"]["median"].get<double>(), 201.5, 0.01);
    EXPECT_EQ(json["inputs"][2]["runs"], 1);

    EXPECT_NEAR(first["subsampleMs"]["median"].get<double>(), 121 / 48.0, 0.001);

    const std::string page = readFileBytes(folder.file("asioloop-runs.html"));
    EXPECT_NE(page.find("id=\"spread-1\""), std::string::npos);
    EXPECT_NE(page.find("<td class=\"runs\">2 of 3 runs</td>"), std::string::npos);
    // The heading: each input's range in samples and milliseconds, one value
    // where the runs agree, and how many runs had a signal where not all did.
    const size_t open = page.find("<h1 id=\"title\">");
    const std::string title = page.substr(open, page.find("</h1>", open) - open);
    EXPECT_TRUE(std::regex_search(title, std::regex(R"(input 0: 1(19\.99|20\.00) to 12[12]\.\d\d samples \(2\.500 to 2\.54\d ms\))")))
        << title;
    EXPECT_TRUE(std::regex_search(title, std::regex(R"(input 1: [\d.]+ to [\d.]+ samples \([\d.]+ to [\d.]+ ms\) in 2 of 3 runs)")))
        << title;
    EXPECT_TRUE(std::regex_search(title, std::regex(R"(input 2: (49\.99|50\.0[01]) samples \(1\.04\d ms\) over 3 runs)")))
        << title;
    EXPECT_NE(page.find("Milliseconds at 48000 Hz"), std::string::npos);
    // Of several runs each keeps a short window for the overlay, no overview.
    const nlohmann::json data = pageData(page);
    for (const nlohmann::json& run : data["runs"]) {
        EXPECT_FALSE(run.contains("bucketSize"));
        for (const nlohmann::json& channel : run["channels"]) {
            EXPECT_FALSE(channel.contains("overviewMin"));
            const int position = channel["position"];
            if (position < 0) continue;
            const int start = std::max(0, position - 64);
            EXPECT_EQ(channel["windowStart"], start);
            EXPECT_EQ(channel["window"].size(), static_cast<size_t>(position + 64 - start + 1));
        }
    }
}

// A band-limited pulse (a Hann-windowed sinc, flat to 0.45 of the rate)
// whose peak and delay at 1 kHz both lie at 300.25 samples, over faint noise.
Column peakAt300Quarter() {
    constexpr double kPi = 3.14159265358979323846;
    Column column = noise(1000, 3);
    for (int n = 260; n < 341; ++n) {
        const double t = n - 300.25;
        const double sinc = std::sin(0.9 * kPi * t) / (0.9 * kPi * t);
        column[static_cast<size_t>(n)] += static_cast<int>(std::lround(30000 * sinc * (0.5 + 0.5 * std::cos(kPi * t / 41))));
    }
    return column;
}

// A path 300.25 samples long at 96 kHz reads 3.128 ms, where its whole
// sample reads 3.125.
TEST(ViewCommand, SubsamplePeakHasItsOwnMilliseconds) {
    TempFolder folder;
    writeFile(folder.file("r.txt"), reportText({peakAt300Quarter()}));
    ASSERT_EQ(run({"--rate", "96000", folder.file("r.txt").string()}).status, 0);
    const nlohmann::json json = nlohmann::json::parse(readFileBytes(folder.file("r.json")));
    const nlohmann::json& channel = json["runs"][0]["channels"][0];
    EXPECT_EQ(channel["latencySamples"], 300);
    EXPECT_NEAR(channel["subsample"].get<double>(), 300.25, 0.02);
    EXPECT_NEAR(channel["subsampleMs"].get<double>(), 300.25 / 96, 0.0002);
    const std::string page = readFileBytes(folder.file("r.html"));
    EXPECT_NE(page.find("<td class=\"subsample-ms\">3.128 \u00b1 0.00"), std::string::npos);
    EXPECT_NE(page.find("Milliseconds at 96000 Hz"), std::string::npos);
}

// The driver's stated round trip against a band-limited peak at 300.25
// samples, whose delay at 1 kHz is the same: recordings land late, early or
// on time, and the page says what offset mends it.
TEST(ViewCommand, StatedLatencyGivesWhatTheDriverLeavesUnreported) {
    TempFolder folder;
    writeFile(folder.file("r.txt"), reportText({peakAt300Quarter()}));
    const struct {
        const char* stated;
        double samples;     // at 96 kHz
        const char* words;  // on the page
    } cases[] = {
        {"150+100", 250, "so recordings land 50.25 \u00b1 0.0"},
        {"5ms", 480, "so recordings land 179.75 \u00b1 0.0"},
        {"1.5ms+1.6276ms", 300.2496, "so recordings land on time"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stated);
        ASSERT_EQ(run({"--rate", "96000", "--stated", c.stated, folder.file("r.txt").string()}).status, 0);
        const nlohmann::json channel =
            nlohmann::json::parse(readFileBytes(folder.file("r.json")))["runs"][0]["channels"][0];
        EXPECT_NEAR(channel["stated"].get<double>(), c.samples, 1e-9);
        EXPECT_EQ(channel["unreportedFrom"], "delay1k");
        const double truth = 300.25 - c.samples;
        EXPECT_LE(std::fabs(channel["unreported"].get<double>() - truth), channel["unreported95"].get<double>());
        EXPECT_NEAR(channel["unreportedMs"].get<double>(), channel["unreported"].get<double>() / 96, 1e-9);
        const std::string page = readFileBytes(folder.file("r.html"));
        EXPECT_NE(page.find(c.words), std::string::npos) << page.substr(page.find("class=\"stated\""), 300);
    }
    const std::string page = readFileBytes(folder.file("r.html"));
    EXPECT_EQ(page.find("set a recording offset"), std::string::npos);
    ASSERT_EQ(run({"--rate", "96000", "--stated", "150+100", folder.file("r.txt").string()}).status, 0);
    EXPECT_NE(readFileBytes(folder.file("r.html")).find("late; set a recording offset of \u221250 samples"),
              std::string::npos);
    ASSERT_EQ(run({"--rate", "96000", "--stated", "5ms", folder.file("r.txt").string()}).status, 0);
    EXPECT_NE(readFileBytes(folder.file("r.html")).find("early; set a recording offset of +180 samples"),
              std::string::npos);
}

// Of several runs with the driver's stated round trip, each input's median
// against it: the summary holds it, and the page gives the summary's figure.
TEST(ViewCommand, SeveralRunsGiveTheUnreportedLatencyOfTheirMedian) {
    TempFolder folder;
    writeFile(folder.file("1.txt"), reportText({with(noise(300, 30), 120, {30000})}));
    writeFile(folder.file("2.txt"), reportText({with(noise(300, 30), 124, {30000})}));
    writeFile(folder.file("3.txt"), reportText({with(noise(300, 30), 121, {30000})}));
    const Outcome outcome = runIn(folder.path(), {"--stated", "100", "1.txt", "2.txt", "3.txt"});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    const nlohmann::json json = nlohmann::json::parse(readFileBytes(folder.file("asioloop-runs.json")));
    const nlohmann::json& input = json["inputs"][0];
    EXPECT_EQ(input["stated"], 100.0);
    EXPECT_EQ(input["unreportedFrom"], "delay1k");
    // The median of 120, 124 and 121 is 121: 21 samples late, with the
    // runs' scatter for its interval.
    EXPECT_NEAR(input["unreported"].get<double>(), 21, 0.02);
    EXPECT_NEAR(input["unreportedMs"].get<double>(), input["unreported"].get<double>() / 48, 1e-9);
    const double half = input["unreported95"];
    EXPECT_GT(half, 2.0);
    const std::string page = readFileBytes(folder.file("asioloop-runs.html"));
    const std::string shown = fixed(input["unreported"].get<double>(), kSampleDecimals) + " \u00b1 " +
                              fixed(halfWidthShown(half, kSampleDecimals), kSampleDecimals) + " samples";
    EXPECT_NE(page.find("Input 0, the median over 3 runs: measured 2.52"), std::string::npos);
    EXPECT_NE(page.find("so recordings land " + shown + " (0.4"), std::string::npos) << shown;
}

// ---- a series across settings, as the runner hands it to the page ---------

// A run of the series with input 0 at `samples`, its sub-sample peak with a
// 95 % half-width of 0.05 and no delay at 1 kHz.
RunFigures settingRun(uint32_t rate, double samples) {
    RunFigures run;
    run.report = "run.txt";
    run.rate = rate;
    InputFigures channel;
    channel.signal = true;
    channel.verdict = "ok";
    channel.peak = 30000;
    channel.polarity = 1;
    channel.position = std::llround(samples);
    channel.onset = samples - 0.5;
    channel.subsample = samples;
    channel.subsampleMs = samples * 1000.0 / rate;
    channel.hasSubsample95 = true;
    channel.subsample95 = 0.05;
    channel.windowStart = channel.position - 2;
    channel.window = {0, 15000, 30000, 15000, 0};
    run.figures.channels.push_back(channel);
    return run;
}

struct AcrossSettings {
    std::vector<RunFigures> runs;
    SeriesSettings series;
};

// At 48 kHz on the line 2 × buffer + 87, at 128 the third start a buffer
// late, and 256 given twice; at 44.1 kHz 64 and 128 give one round trip, as
// a driver that did not take the new size would.
AcrossSettings acrossSettings() {
    const std::vector<std::pair<uint32_t, uint32_t>> settings = {
        {48000, 64}, {48000, 128}, {48000, 256}, {48000, 256}, {44100, 64}, {44100, 128}};
    const std::vector<std::vector<double>> trips = {{215, 215}, {343, 343, 471}, {599, 599}, {599.02}, {300, 300},
                                                    {300.01}};
    AcrossSettings across;
    std::vector<SettingRuns> runsAt;
    for (size_t n = 0; n < settings.size(); ++n) {
        SettingRuns setting;
        setting.rate = settings[n].first;
        setting.bufferSamples = settings[n].second;
        for (double samples : trips[n]) {
            setting.runs.push_back(across.runs.size());
            across.runs.push_back(settingRun(setting.rate, samples));
        }
        setting.attempted = static_cast<int>(trips[n].size());
        runsAt.push_back(setting);
    }
    across.series.settings = summariseSettings(across.runs, runsAt);
    across.series.fits = fitSettings(across.series.settings);
    return across;
}

TEST(SeriesAcrossSettings, SummarySaysWhatIsLeftOutOfTheFitAndWhatWasNotTaken) {
    const AcrossSettings across = acrossSettings();
    SeriesFacts facts;
    facts.rate = 0;  // the settings' rates differ
    facts.settings = &across.series;
    const nlohmann::json json = nlohmann::json::parse(summaryJson(facts, across.runs));
    EXPECT_TRUE(json["rate"].is_null());
    EXPECT_TRUE(json["inputs"][0]["subsampleMs"]["median"].is_null());
    const nlohmann::json& settings = json["settings"];
    EXPECT_EQ(settings[0]["inputs"][0]["startToStart"], "holds");
    EXPECT_EQ(settings[0]["inputs"][0]["leftOutOfFit"], false);
    const nlohmann::json& stepped = settings[1]["inputs"][0];
    EXPECT_EQ(stepped["startToStart"], "bufferStep");
    EXPECT_EQ(stepped["leftOutOfFit"], true);
    EXPECT_EQ(stepped["startToStartWords"], "run 5 came back 128.00 samples (2 \u00d7 64) later than run 4: the "
                                            "device may have run at another buffer size");
    // Each setting's milliseconds at its own rate.
    EXPECT_DOUBLE_EQ(settings[4]["inputs"][0]["roundTripMs"]["median"].get<double>(), 300 * 1000.0 / 44100);
    EXPECT_DOUBLE_EQ(settings[0]["inputs"][0]["roundTripMs"]["median"].get<double>(), 215 / 48.0);
    EXPECT_EQ(settings[1]["runIndexes"], (nlohmann::json{2, 3, 4}));

    ASSERT_EQ(json["fit"].size(), 2u);
    const nlohmann::json& fit = json["fit"][0];
    EXPECT_EQ(fit["rate"], 48000);
    EXPECT_EQ(fit["points"], 3);  // 64, and 256 twice
    EXPECT_NEAR(fit["perBuffer"].get<double>(), 2, 1e-3);
    EXPECT_NEAR(fit["fixedSamples"].get<double>(), 87, 0.02);
    EXPECT_EQ(fit["sizeNotTaken"], false);
    EXPECT_EQ(fit["leftOutSettings"], (nlohmann::json{1}));
    const nlohmann::json& notTaken = json["fit"][1];
    EXPECT_EQ(notTaken["rate"], 44100);
    EXPECT_EQ(notTaken["sizeNotTaken"], true);
    EXPECT_EQ(notTaken["notTakenSettings"], (nlohmann::json{4, 5}));
    EXPECT_EQ(notTaken["notTakenBuffers"], (nlohmann::json{64, 128}));
    EXPECT_TRUE(notTaken["perBuffer"].is_null());
    EXPECT_TRUE(notTaken["fixedSamples"].is_null());
}

TEST(SeriesAcrossSettings, TableGainsItsColumnsAtTheEnd) {
    const AcrossSettings across = acrossSettings();
    const std::vector<std::string> lines = splitLines(settingsCsv(across.series));
    ASSERT_EQ(lines.size(), 1u + 6u);
    EXPECT_EQ(lines[0], "rate,bufferSamples,runs,attempted,failed,input,roundTripMin,roundTripMedian,roundTripMax,"
                        "roundTripMedianMs,roundTrip95,roundTripFrom,stated,unreported,unreported95,unreportedMs,"
                        "startToStart,startToStartWords,leftOutOfFit,sizeNotTaken");
    const auto endsWith = [](const std::string& line, const std::string& end) {
        return line.size() >= end.size() && line.compare(line.size() - end.size(), end.size(), end) == 0;
    };
    EXPECT_TRUE(endsWith(lines[1], ",holds,holds between starts: every run within its interval of the median,no,no"))
        << lines[1];
    const std::string stepped = lines[2];
    EXPECT_EQ(stepped.substr(0, 42), "48000,128,3,3,no,0,343.0000,343.0000,471.0");
    EXPECT_NE(stepped.find(",bufferStep,run 5 came back 128.00 samples (2 \u00d7 64) later than run 4: the device may "
                           "have run at another buffer size,yes,no"),
              std::string::npos)
        << stepped;
    EXPECT_EQ(lines[5].substr(0, 9), "44100,64,");
    EXPECT_TRUE(endsWith(lines[5], ",no,yes")) << lines[5];
}

TEST(SeriesAcrossSettings, PageReadsEachSettingApart) {
    const AcrossSettings across = acrossSettings();
    SeriesFacts facts;
    facts.rate = 0;
    facts.settings = &across.series;
    const std::string page = pageHtml(facts, across.runs);
    const size_t open = page.find("<h1 id=\"title\">");
    const std::string title = page.substr(open, page.find("</h1>", open) - open);
    EXPECT_NE(title.find("at 48000 Hz, 64 samples, input 0: 215.00 samples (4.479 ms); at 48000 Hz, 128 samples, "
                         "input 0: 343.00 to 471.00 samples (7.146 to 9.81"),
              std::string::npos)
        << title;
    EXPECT_NE(title.find("at 44100 Hz, 64 samples, input 0: 300.00 samples (6.803 ms)"), std::string::npos) << title;
    // The fit says what it leaves out; where the size was not taken, that
    // stands in place of a fit.
    EXPECT_NE(page.find("id=\"fit-48000-0\">At 48000 Hz, input 0: the driver keeps 2.00"), std::string::npos);
    EXPECT_NE(page.find("of its own; left out of the fit: 128 samples, whose runs stepped by whole buffers between "
                        "starts.</p>"),
              std::string::npos);
    EXPECT_NE(page.find("id=\"left-out-1-0\">"), std::string::npos);
    EXPECT_EQ(page.find("id=\"fit-44100-0\""), std::string::npos);
    EXPECT_NE(page.find("id=\"not-taken-44100-0\">&#9888; At 44100 Hz, input 0: the round trip did not change from "
                        "64 to 128 samples: the driver probably did not take the new buffer size; check that its "
                        "settings panel keeps the choice.</p>"),
              std::string::npos);
    // Over the runs and every run around its peak, setting by setting.
    for (const char* id : {"spread-0-0", "spread-5-0", "plot-0-0", "plot-3-0", "plot-5-0"})
        EXPECT_NE(page.find(std::string("id=\"") + id + "\""), std::string::npos) << id;
    EXPECT_EQ(page.find("id=\"plot-0\""), std::string::npos);
    EXPECT_EQ(page.find("id=\"spread-0\""), std::string::npos);
    EXPECT_EQ(page.find("(0.000 ms)"), std::string::npos);
    EXPECT_EQ(page.find("inf ms"), std::string::npos);
}

// ---- the answer first ------------------------------------------------------

// The answer's section of a page: where it opens, and its text with the
// tags taken out.
struct AnswerShown {
    size_t at = std::string::npos;
    std::string text;
};

AnswerShown answerShown(const std::string& page) {
    AnswerShown shown;
    shown.at = page.find("<section id=\"answer\">");
    if (shown.at == std::string::npos) return shown;
    const std::string section = page.substr(shown.at, page.find("</section>", shown.at) - shown.at);
    shown.text = std::regex_replace(section, std::regex("<[^>]*>"), "");
    return shown;
}

// The answer comes before any table and says what the summary's answer
// says, against a peak put at 549 samples: one run at a rate given, in ms;
// three runs at an assumed rate, their median in samples alone; and the
// stated round trip's offset.
TEST(AnswerFirst, OpensThePagesOfOneRunAndOfASeries) {
    TempFolder folder;
    for (size_t r = 1; r <= 3; ++r)
        writeFile(folder.file(std::to_string(r) + ".txt"),
                  reportText({with(noise(1200, 30), 547 + r, {30000}), Column(1200, 0)}));
    const struct {
        const char* name;
        std::vector<std::string> arguments;
        std::string line;  // a pattern of the first line
    } cases[] = {
        {"oneRun", {"--rate", "48000", "2.txt"}, R"(Input 0: round trip 549\.00 ± 0\.0\d samples \(11\.43\d ms\)\.)"},
        {"series", {"1.txt", "2.txt", "3.txt"},
         R"(Input 0: round trip 549\.00 ± \d\.\d\d samples, the median of 3 runs\.)"},
        {"stated", {"--rate", "48000", "--stated", "500", "2.txt"},
         R"(Input 0: round trip 549\.00 ± 0\.0\d samples \(11\.43\d ms\); set a recording offset of −49 samples\.)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> arguments = c.arguments;
        arguments.insert(arguments.end(), {"--out", "page.html"});
        const Outcome outcome = runIn(folder.path(), arguments);
        ASSERT_EQ(outcome.status, 0) << outcome.err;
        const std::string page = readFileBytes(folder.file("page.html"));
        const AnswerShown shown = answerShown(page);
        ASSERT_NE(shown.at, std::string::npos);
        EXPECT_LT(shown.at, page.find("<table"));
        EXPECT_LT(shown.at, page.find("class=\"source\""));
        const nlohmann::json answer = nlohmann::json::parse(readFileBytes(folder.file("page.json")))["answer"];
        ASSERT_EQ(answer["lines"].size(), 2u) << answer["lines"];
        const std::string first = answer["lines"][0];
        EXPECT_TRUE(std::regex_match(first, std::regex(c.line))) << first;
        EXPECT_EQ(answer["lines"][1], std::string("Input 1: silent") + (c.name == std::string("series") ? " in 3 of 3 runs" : "") +
                                          ": nothing came back: check that output 0 or 1 is wired to it.");
        for (const nlohmann::json& line : answer["lines"])
            EXPECT_NE(shown.text.find(line.get<std::string>()), std::string::npos) << line;
        const nlohmann::json& trip = answer["inputs"][0]["trips"][0];
        EXPECT_NEAR(trip["roundTrip"].get<double>(), 549, 0.02);
        // At the assumed rate the answer gives no milliseconds.
        const bool assumed = c.name == std::string("series");
        EXPECT_EQ(answer["withMs"], !assumed);
        EXPECT_EQ(trip["roundTripMs"].is_null(), assumed);
        EXPECT_EQ(trip["runs"], assumed ? 3 : 1);
        EXPECT_EQ(trip["offset"].is_null(), c.name != std::string("stated"));
    }
}

// A series across two buffer sizes with the driver's stated round trips:
// one offset that holds, and one that changes with the buffer size (the
// unreported latency 211.8 and 212.4 samples early, then 211.2 and 212.4).
// The answer opens the page, says it, and the copy holds it and the
// settings' table; the offset's sentence stands under the table, and the
// table gives the offset in a column of its own.
TEST(AnswerFirst, SaysWhetherOneOffsetHoldsAcrossSettings) {
    const struct {
        const char* name;
        double first;
        const char* line;
    } cases[] = {
        {"holds", 228.2, "Input 0: set a recording offset of +212 samples once: it holds at every buffer size measured."},
        {"changes", 228.8,
         "Input 0: the recording offset must change when the buffer size changes: +211 samples at a buffer of 64, "
         "+212 samples at a buffer of 128."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<RunFigures> runs = {settingRun(48000, c.first), settingRun(48000, 355.6)};
        std::vector<SettingRuns> settings(2);
        for (size_t n = 0; n < 2; ++n) {
            settings[n].rate = 48000;
            settings[n].bufferSamples = n == 0 ? 64 : 128;
            settings[n].hasStated = true;
            settings[n].statedSamples = n == 0 ? 440 : 568;
            settings[n].attempted = 1;
            settings[n].runs = {n};
        }
        SeriesSettings series;
        series.settings = summariseSettings(runs, settings);
        series.fits = fitSettings(series.settings);
        SeriesFacts facts;
        facts.settings = &series;
        const std::string page = pageHtml(facts, runs);
        const AnswerShown shown = answerShown(page);
        ASSERT_NE(shown.at, std::string::npos);
        EXPECT_LT(shown.at, page.find("<table"));
        EXPECT_NE(shown.text.find(c.line), std::string::npos) << shown.text;
        const nlohmann::json answer = nlohmann::json::parse(summaryJson(facts, runs))["answer"];
        EXPECT_EQ(answer["lines"][1], c.line);
        EXPECT_EQ(answer["inputs"][0]["oneOffsetHolds"], c.name == std::string("holds"));
        EXPECT_EQ(answer["inputs"][0]["trips"][1]["offset"], 212);

        // Under the table, not in a column.
        const size_t tableEnd = page.find("</table>", page.find("id=\"settings\""));
        const size_t sentence = page.find("<p class=\"stated\" id=\"stated-1-0\">At 128 samples, input 0: measured "
                                          "7.408 ms (sub-sample peak), stated 11.833 ms, so recordings land 212.40");
        EXPECT_NE(sentence, std::string::npos);
        EXPECT_GT(sentence, tableEnd);
        EXPECT_NE(page.find("<td class=\"unreported\">212.40 \u00b1 0.05 samples early</td>"
                            "<td class=\"offset\">+212 samples</td>"),
                  std::string::npos);

        // The copy: the answer's lines, then the table in Markdown.
        const size_t open = page.find("<textarea id=\"share-text\" hidden readonly>");
        ASSERT_NE(open, std::string::npos);
        const std::vector<std::string> copied = splitLines(page.substr(open, page.find("</textarea>", open) - open));
        ASSERT_GE(copied.size(), 6u);
        EXPECT_EQ(copied[1], c.line);
        EXPECT_EQ(copied[2], "");
        EXPECT_EQ(copied[3], "| Rate | Buffer | Runs | Input | Round trip | Round trip (ms) | Stated | Unreported | "
                             "Offset | Start to start |");
        EXPECT_EQ(copied[5], std::string("| 48000 Hz | 64 samples | 1 of 1 | 0 | ") +
                                 (c.name == std::string("holds") ? "228.20" : "228.80") +
                                 " \u00b1 0.05 samples | " + (c.name == std::string("holds") ? "4.754" : "4.767") +
                                 " ms | 440.00 samples | " + (c.name == std::string("holds") ? "211.80" : "211.20") +
                                 " \u00b1 0.05 samples early | " + (c.name == std::string("holds") ? "+212" : "+211") +
                                 " samples | \u2013 |");
    }
}

// A warning every run gave is said once, with the runs it concerns; one run
// alone gave stays beside it; the hum is said by its own line, not beside
// each run.
TEST(AnswerFirst, SharedWarningsAreSaidOnce) {
    std::vector<RunFigures> runs;
    for (uint32_t r = 1; r <= 3; ++r) {
        RunFigures run = settingRun(48000, 549);
        run.run = r;
        InputFigures& channel = run.figures.channels[0];
        channel.hasHum = true;
        channel.humHz = 50;
        channel.humDbfs = -54;
        channel.noiseRms = 3;
        channel.noiseDbfs = -70;
        run.warnings = {"Capture file for input channel 1 is incomplete", humWarning(channel)};
        if (r == 2) run.warnings.push_back("Recorded values for input channel 0 end at sample 5000: out of memory");
        runs.push_back(run);
    }
    SeriesFacts facts;
    const std::string whole = pageHtml(facts, runs);
    const std::string page = whole.substr(0, whole.find("id=\"view-data\""));  // what is shown, not the data
    EXPECT_EQ(occurrences(page, "Capture file for input channel 1 is incomplete"), 1);
    EXPECT_NE(page.find("<li class=\"warning\">&#9888; In all 3 runs: Capture file for input channel 1 is "
                        "incomplete</li>"),
              std::string::npos);
    EXPECT_NE(page.find("<li value=\"2\">run.txt, 0 samples <span class=\"warning\">&#9888; Recorded values for "
                        "input channel 0 end at sample 5000: out of memory</span></li>"),
              std::string::npos);
    EXPECT_EQ(occurrences(page, "taken out of its figures"), 0);
    EXPECT_EQ(occurrences(page, "id=\"hum-0\""), 1);
    EXPECT_NE(answerShown(page).text.find("Input 0: mains hum in 3 of 3 runs, taken out of the figures"),
              std::string::npos);
}

// The half-width as the page and the runner's line show it: rounded up to
// the last place shown, never under one unit of it, and none at all where
// there is no width, rather than a narrow one.
TEST(HalfWidthShown, RoundsUpAndGivesNoneWhereThereIsNoWidth) {
    struct Case {
        double half;
        int decimals;
        double shown;  // NaN: none
    };
    const double none = std::nan("");
    const Case cases[] = {
        {0.004, 3, 0.004},      // exact at the last place: stays
        {0.0041, 3, 0.005},     // just over: the next unit up
        {0.25, 2, 0.25},
        {0.251, 2, 0.26},
        {1.5, 0, 2.0},
        {0.0002, 3, 0.001},     // tiny: one unit of the last place
        {1e-12, 4, 0.0001},
        {0.0, 2, 0.01},
        {none, 3, none},
        {HUGE_VAL, 2, none},
        {-HUGE_VAL, 2, none},
        {-0.01, 2, none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.half) + " at " + std::to_string(c.decimals) + " decimals");
        const double shown = halfWidthShown(c.half, c.decimals);
        if (std::isnan(c.shown))
            EXPECT_TRUE(std::isnan(shown)) << shown;
        else
            EXPECT_EQ(shown, c.shown);
    }
}

// An input whose peak clipped, and one that did not: the clipped one's
// intervals are null in the summary, their keys kept, and its figures
// stand on the page without one, in samples and in milliseconds alike;
// the other's are there.
// A figure comes with its interval or is not shown: a clipped peak keeps
// its whole-sample position, its verdict and what the report states, and
// its sub-sample peak and delay at 1 kHz go, with their intervals, from the
// summary, the table, the heading and the words under its plot.
TEST(ViewCommand, FiguresWithoutAnIntervalAreNotShown) {
    TempFolder folder;
    const std::string report = folder.file("r.txt").string();
    writeFile(report, reportText({with(noise(1200, 30), 549, {30000}),
                                  with(noise(1200, 30), 549, {12000, 32767, 32767, 32767, 32767, 32767, 32767, 32767,
                                                              32767, 12000})}));
    ASSERT_EQ(run({report, "--out", folder.file("page.html").string()}).status, 0);
    const nlohmann::json json = nlohmann::json::parse(readFileBytes(folder.file("page.json")));
    const nlohmann::json& plain = json["runs"][0]["channels"][0];
    const nlohmann::json& clipped = json["runs"][0]["channels"][1];
    EXPECT_EQ(clipped["verdict"], "clipped");
    EXPECT_TRUE(clipped["latencySamples"].is_number());
    EXPECT_EQ(clipped["peak"], 32767);
    for (const char* key : {"subsample", "subsampleMs", "subsample95", "subsample95Ms", "delay1k", "delay1kMs",
                            "delay1k95", "delay1k95Ms"}) {
        SCOPED_TRACE(key);
        ASSERT_TRUE(clipped.contains(key));
        EXPECT_TRUE(clipped[key].is_null());
        EXPECT_TRUE(plain[key].is_number());
    }
    const std::string page = readFileBytes(folder.file("page.html"));
    const std::regex shown(R"(<td class="subsample">549\.\d{2} ± \d\.\d{2} samples</td>)");
    const std::regex none(R"(<td class="subsample">&ndash;</td><td class="subsample-ms">&ndash;</td>)");
    const std::regex delayNone(R"(<td class="delay1k">&ndash;</td>)");
    EXPECT_TRUE(std::regex_search(page, shown));
    EXPECT_TRUE(std::regex_search(page, none));
    EXPECT_TRUE(std::regex_search(page, delayNone));
    EXPECT_TRUE(std::regex_search(page, std::regex(R"(<h2>Input 1: 55[0-9] samples \(11\.\d{3} ms\), clipped</h2>)")));
    EXPECT_NE(page.find("no sub-sample peak: the peak clipped."), std::string::npos);
    EXPECT_EQ(page.find("no interval"), std::string::npos);
    EXPECT_EQ(page.find("nan"), std::string::npos);
}

TEST(ViewCommand, ReportPathCannotBreakOutOfThePage) {
    TempFolder folder;
    fs::create_directory(folder.file("<"));
    const fs::path report = folder.file("</script><b>x.txt");
    writeFile(report, kGood);
    ASSERT_EQ(run({report.string(), "--out", folder.file("page.html").string()}).status, 0);
    const std::string page = readFileBytes(folder.file("page.html"));
    EXPECT_EQ(page.find("</script><b>"), std::string::npos);
}

TEST(ViewCommand, LinksAtTheOutputNamesAreReplacedNotFollowed) {
    TempFolder folder;
    writeFile(folder.file("ASIO PCM.txt"), kGood);
    writeFile(folder.file("elsewhere.html"), "keep");
    writeFile(folder.file("elsewhere.json"), "keep");
    ASSERT_EQ(symlink("elsewhere.html", folder.file("ASIO PCM.html").c_str()), 0);
    ASSERT_EQ(symlink("elsewhere.json", folder.file("ASIO PCM.json").c_str()), 0);
    ASSERT_EQ(run({}).status, 0);
    EXPECT_EQ(readFileBytes(folder.file("elsewhere.html")), "keep");
    EXPECT_EQ(readFileBytes(folder.file("elsewhere.json")), "keep");
    for (const char* name : {"ASIO PCM.html", "ASIO PCM.json"}) {
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(folder.file(name)))) << name;
        EXPECT_GT(fs::file_size(folder.file(name)), 100u) << name;
    }
}

// The pair is whole or not at all: a summary that cannot be written (a
// folder stands at its name) leaves no page, neither the new one nor the one
// from before, which the new one had replaced.
TEST(ViewCommand, SummaryThatCannotBeWrittenLeavesNoPage) {
    TempFolder folder;
    writeFile(folder.file("ASIO PCM.txt"), kGood);
    writeFile(folder.file("ASIO PCM.html"), "the page of an earlier report");
    fs::create_directory(folder.file("ASIO PCM.json"));
    writeFile(folder.file("ASIO PCM.json") / "notes.txt", "mine");
    const Outcome outcome = run({});
    EXPECT_NE(outcome.status, 0);
    EXPECT_NE(outcome.err.find("ASIO PCM.json"), std::string::npos) << outcome.err;
    EXPECT_EQ(namesIn(folder.path()), (std::set<std::string>{"ASIO PCM.txt", "ASIO PCM.json"}));
    EXPECT_EQ(readFileBytes(folder.file("ASIO PCM.json") / "notes.txt"), "mine");
}

struct BadCase {
    const char* name;
    std::string report;               // written as ASIO PCM.txt unless null
    bool writeReport;
    std::vector<std::string> arguments;
    int status;
    const char* message;              // a part of the one line on standard error
};

class BadInput : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadInput, GetsOneLineAndWritesNothing) {
    const BadCase& c = GetParam();
    TempFolder folder;
    if (c.writeReport) writeFile(folder.file("ASIO PCM.txt"), c.report);
    const std::set<std::string> before = namesIn(folder.path());
    std::vector<std::string> arguments = c.arguments;
    for (std::string& argument : arguments)
        if (argument == "OUT") argument = folder.file("missing/page.html").string();
        else if (argument == "REPORT") argument = folder.file("ASIO PCM.txt").string();
        else if (argument == "FOLDER") argument = folder.path();

    const Outcome outcome = run(arguments);
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_EQ(outcome.out, "");
    ASSERT_FALSE(outcome.err.empty());
    EXPECT_EQ(outcome.err.find('\n'), outcome.err.size() - 1) << outcome.err;
    EXPECT_EQ(outcome.err.rfind("asioloop-view: ", 0), 0u) << outcome.err;
    EXPECT_NE(outcome.err.find(c.message), std::string::npos) << outcome.err;
    EXPECT_EQ(namesIn(folder.path()), before);
}

void PrintTo(const BadCase& c, std::ostream* out) {
    *out << c.name;
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    return text.replace(text.find(from), from.size(), to);
}

const std::string kSmall = reportText({with(noise(20, 30), 5, {1000}), with(noise(20, 30), 7, {-900})});

INSTANTIATE_TEST_SUITE_P(
    View, BadInput,
    ::testing::Values(
        BadCase{"missingReport", "", false, {}, 1, "cannot open"},
        BadCase{"truncatedRow", kSmall.substr(0, kSmall.size() - 5), true, {}, 1, "line 22"},
        BadCase{"truncatedAfterHeader", kSmall.substr(0, kSmall.find("Position")), true, {}, 1, "ends after its header"},
        BadCase{"unixLineEnds", replaced(kSmall, "\r\n1\t", "\n1\t"), true, {}, 1, "line 3"},
        BadCase{"headerHasAColumnTooMany", replaced(kSmall, "\r\n", "Max Abs 0(sample -1)\t\r\n"), true, {}, 1,
                "2 values for 3 columns"},
        BadCase{"rowsHaveAColumnTooMany", replaced(kSmall, "\r\n3\t", "\t4\t\r\n3\t"), true, {}, 1, "line 5"},
        BadCase{"headerPeakIsNotTheRows", replaced(kSmall, "Max Abs 1000", "Max Abs 1001"), true, {}, 1,
                "input 0: the header gives peak 1001"},
        BadCase{"headerPositionIsNotTheFirst", replaced(kSmall, "(sample 7)", "(sample 8)"), true, {}, 1, "input 1"},
        BadCase{"peakWithoutPosition", replaced(kSmall, "(sample 7)", "(sample -1)"), true, {}, 1, "header"},
        // A position past what the report's size can hold, here the largest
        // 64-bit number, is refused before any sum is made with it.
        BadCase{"positionPastTheReport", replaced(kSmall, "(sample 7)", "(sample 9223372036854775807)"), true, {}, 1,
                "line 1: input 1's peak is at sample 9223372036854775807, past the rows a report of its size can hold"},
        BadCase{"notANumber", replaced(kSmall, "\r\n4\t", "\r\n4\tx"), true, {}, 1, "line 7"},
        BadCase{"outOfRange", replaced(kSmall, "\r\n4\t", "\r\n4\t40000"), true, {}, 1, "line 7"},
        BadCase{"rowsOutOfOrder", replaced(kSmall, "\r\n4\t", "\r\n5\t"), true, {}, 1, "numbered 5"},
        // What never was a report, against a report cut or corrupted in its header.
        BadCase{"notAReport", "hello\r\n", true, {}, 1, "ASIO PCM.txt is not a sample report"},
        BadCase{"aProgram", std::string("MZ\x90\0\x03\0\0\0", 8), true, {}, 1, "is not a sample report"},
        BadCase{"headerCut", "Max Abs 30", true, {}, 1, "is damaged: line 1"},
        BadCase{"headerCorrupted", "Max Abs 30x(sample 2)\t\r\n", true, {}, 1, "is damaged: line 1"},
        // The program answered at once: silent inputs, no rows. A header
        // naming a peak over no rows was cut instead.
        BadCase{"noRows", "Max Abs 0(sample -1)\tMax Abs 0(sample -1)\t\r\nPosition\tvalues\r\n", true, {}, 1,
                "ASIO PCM.txt holds no samples: the run recorded for 0 seconds"},
        BadCase{"peakOverNoRows", "Max Abs 5(sample 0)\t\r\nPosition\tvalues\r\n", true, {}, 1, "is damaged"},
        BadCase{"noInputColumns", "", true, {}, 3, "no input columns"},
        BadCase{"unknownOption", kSmall, true, {"--colour"}, 2, "unknown option --colour"},
        BadCase{"zeroRate", kSmall, true, {"--rate", "0"}, 2, "--rate"},
        BadCase{"rateNotANumber", kSmall, true, {"--rate=48k"}, 2, "48k"},
        // A rate in kHz is no device's: the message names the unit and shows one.
        BadCase{"rateInKilohertz", kSmall, true, {"--rate", "48"}, 2,
                "--rate takes the device's sample rate in Hz (hertz), a whole number from 4000 to 768000, "
                "such as 48000 for 48 kHz; not '48'"},
        BadCase{"rateJustUnderTheLeast", kSmall, true, {"--rate", "3999"}, 2, "not '3999'"},
        BadCase{"rateJustOverTheMost", kSmall, true, {"--rate", "768001"}, 2, "not '768001'"},
        // Milliseconds at an assumed rate would give a wrong offset.
        BadCase{"statedMillisecondsWithoutRate", kSmall, true, {"--stated", "5.6ms+6.3ms"}, 2,
                "asioloop-view: --stated 5.6ms+6.3ms is in milliseconds: give the device's rate with --rate (see "
                "asioloop-view --help)\n"},
        BadCase{"windowMissingValue", kSmall, true, {"--window"}, 2, "needs a value"},
        BadCase{"negativeWindow", kSmall, true, {"--window", "-3"}, 2, "--window"},
        BadCase{"reportIsAFolder", kSmall, true, {"--out", "OUT", "FOLDER"}, 1, "is a folder, and a report is a file"},
        BadCase{"oneOfSeveralReportsMissing", kSmall, true, {"--out", "OUT", "REPORT", "b.txt"}, 1, "cannot open b.txt"},
        BadCase{"pageNamedLikeItsSummary", kSmall, true, {"--out", "page.json"}, 2, "summary"},
        BadCase{"outputFolderMissing", kSmall, true, {"--out", "OUT"}, 4, "missing/page.html"}),
    [](const ::testing::TestParamInfo<BadCase>& test) { return std::string(test.param.name); });

TEST(ViewCommand, HelpStatesEveryDefault) {
    TempFolder folder;
    const Outcome outcome = run({"--help"});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_NE(outcome.out.find("[" + folder.file("ASIO PCM.txt").string() + "]"), std::string::npos);
    EXPECT_NE(outcome.out.find("[48000]"), std::string::npos);
    EXPECT_NE(outcome.out.find("[1024; 64 with several reports]"), std::string::npos);
    EXPECT_NE(outcome.out.find("[the report's name with .html; for several"), std::string::npos);
    EXPECT_NE(outcome.out.find("reports asioloop-runs.html in the current folder]"), std::string::npos);
    EXPECT_EQ(namesIn(folder.path()), std::set<std::string>{});
}

}  // namespace

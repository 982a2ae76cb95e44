// asioloop-repeat against the stand-in: series of real runs of the program,
// each checked for the lines printed, the files moved into their run folders,
// the transcripts kept and the summary; what the lines and the summary say of
// each run (verdicts, rate, warnings); a program that leaves a process
// holding its output; series across buffer sizes, against the stand-in's
// known loop; series that end early, by a failing run or by CTRL+C;
// a program that hangs, ended by the time limit or a second CTRL+C whatever
// state the runner was handed; and what is refused before any run starts.
// With --wine=LAUNCHER --runner=PROGRAM --wineprefix=FOLDER, short series of
// a Windows build under Wine.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <set>
#include <sstream>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "child.h"
#include "process.h"
#include "repeat.h"
#include "test_support.h"
#include "wine.h"
#include "wine_target.h"

namespace fs = std::filesystem;

WineTarget wineTarget;

namespace {

// The Windows programs copied into a folder whose name is beyond the
// system's code page, as users' folders may be: the runner, the program and
// its host library, and the tests' stand-ins, which start the asioloop.exe
// beside them from there.
fs::path windowsProgramsIn(const TempFolder& root) {
    const fs::path folder = root.file("Łódź résultats");
    fs::create_directories(folder);
    const fs::path build = fs::path(wineTarget.runner).parent_path();
    for (const char* name : {"asioloop-repeat.exe", "asioloop.exe", "BASSASIO.dll", "hung-program.exe",
                             "held-output.exe", "close-console.exe"})
        fs::copy_file(build / name, folder / name, fs::copy_options::overwrite_existing);
    return folder;
}

// Wine's environment for the Windows builds: its messages off, and names
// read from the command line and the environment as UTF-8.
const std::vector<std::string> kWineEnvironment = {"ASIOSIM_CONFIG=", "ASIOSIM_TRACE=", "WINEDEBUG=-all",
                                                   "WINEDLLOVERRIDES=mscoree,mshtml=", "LC_ALL=C.UTF-8"};

const std::string kReport = "ASIO PCM.txt";

std::string capture(int channel) {
    return "ASIO.Channel(Output)." + std::to_string(channel) + ".pcm";
}

std::set<std::string> namesIn(const fs::path& folder) {
    std::set<std::string> names;
    if (!fs::is_directory(folder)) return names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

// The lines that report runs; the viewer adds its own line after them.
std::vector<std::string> runLines(const std::string& out) {
    std::vector<std::string> lines;
    for (const std::string& line : splitLines(out))
        if (line.rfind("run ", 0) == 0) lines.push_back(line);
    return lines;
}

// The pid of the process's one child, or 0 while it has none.
pid_t childOf(pid_t pid) {
    std::ifstream children("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
    pid_t child = 0;
    children >> child;
    return child;
}

// A device for a run that takes no real time: buffers as fast as the
// callbacks go, up to a fixed number, and no noise, so every figure is exact.
nlohmann::json quickDevice(const std::string& name, int inputs, const nlohmann::json& routes) {
    nlohmann::json device = {{"name", name}, {"clock", "freewheel"}, {"maxTicks", 200}, {"noise", 0.0}};
    device["outputs"] = nlohmann::json::array({nlohmann::json::object(), nlohmann::json::object()});
    device["inputs"] = nlohmann::json::array();
    for (int k = 0; k < inputs; ++k) device["inputs"].push_back(nlohmann::json::object());
    device["routes"] = routes;
    return device;
}

nlohmann::json route(int from, int to, int latency) {
    return {{"from", from}, {"to", to}, {"latency", latency}};
}

const nlohmann::json kNoRoutes = nlohmann::json::array();

// One series' folders: the program's own (its c:\temp), the series' FOLDER,
// and the stand-in's configuration and trace.
class Series : public testing::Test {
protected:
    void SetUp() override { fs::create_directory(files()); }

    fs::path files() const { return root_.file("files"); }
    fs::path runs() const { return root_.file("runs"); }
    fs::path config() const { return root_.file("device.json"); }
    fs::path trace() const { return root_.file("trace.txt"); }

    void configure(const std::vector<nlohmann::json>& devices) {
        std::ofstream(config()) << nlohmann::json{{"devices", devices}}.dump();
        configured_ = true;
    }

    std::vector<std::string> env() const {
        return {"ASIOLOOP_TEMP_DIR=" + files().string(), "ASIOSIM_CONFIG=" + (configured_ ? config().string() : ""),
                "ASIOSIM_TRACE=" + trace().string(), "ASIOSIM_PANEL=" + (panel_.empty() ? "" : panel().string())};
    }

    // The choices a user makes in the driver's settings panel, one a showing.
    fs::path panel() const { return root_.file("panel.txt"); }
    void choose(const std::string& lines) {
        std::ofstream(panel()) << lines;
        panel_ = lines;
    }

    // The runner as its users start it: the program beside it, FOLDER runs.
    ProcessResult repeat(std::vector<std::string> arguments,
                         std::function<void(pid_t, const std::string&)> watch = nullptr) {
        ProcessOptions options;
        options.argv = {REPEAT_EXE, "--out", runs().string()};
        options.argv.insert(options.argv.end(), arguments.begin(), arguments.end());
        options.env = env();
        options.timeoutSeconds = 120;
        options.watch = std::move(watch);
        return runProcess(options);
    }

    std::vector<std::string> traceLines() const { return splitLines(readFileBytes(trace())); }

    // A program that runs asioloop through a shell: the lines before it, then
    // asioloop, then the lines after it, with $n the how-manieth start this
    // is; it ends with asioloop's status.
    std::string wrapper(const std::string& before, const std::string& after) {
        const fs::path script = root_.file("wrapper.sh");
        const std::string count = root_.file("starts").string();
        std::ofstream(script) << "#!/bin/sh\n"
                              << "n=$(($(cat '" << count << "' 2>/dev/null || echo 0) + 1)); echo $n > '" << count
                              << "'\n"
                              << before << "\n'" << ASIOLOOP_EXE << "'\nstatus=$?\n"
                              << after << "\nexit $status\n";
        fs::permissions(script, fs::perms::owner_all);
        return script.string();
    }

    TempFolder root_;
    bool configured_ = false;
    std::string panel_;
};

// Checks one run's folder: the report, a capture file for each input and
// the transcript, nothing else.
void expectRunFolder(const fs::path& folder, int inputs) {
    std::set<std::string> expected{kReport, "transcript.txt"};
    for (int k = 0; k < inputs; ++k) expected.insert(capture(k));
    EXPECT_EQ(namesIn(folder), expected) << folder;
    EXPECT_EQ(readFileBytes(folder / kReport).rfind("Max Abs ", 0), 0u) << folder;
}

// The summary beside the runs names every run's report, in order.
void expectSummary(const fs::path& runs, uint32_t count) {
    ASSERT_TRUE(fs::is_regular_file(runs / "index.html"));
    ASSERT_TRUE(fs::is_regular_file(runs / "index.json"));
    const nlohmann::json json = nlohmann::json::parse(readFileBytes(runs / "index.json"));
    EXPECT_EQ(json["version"], 2);
    std::vector<std::string> reports;
    for (const nlohmann::json& run : json["runs"]) reports.push_back(run["report"]);
    ASSERT_EQ(reports.size(), count);
    for (uint32_t k = 1; k <= count; ++k) {
        char name[16];
        std::snprintf(name, sizeof name, "run-%02u", k);
        EXPECT_EQ(fs::path(reports[k - 1]), runs / name / kReport);
    }
}

TEST_F(Series, BuiltInDeviceIsTakenWithoutAskingAndEachRunKeepsItsFiles) {
    const uint32_t count = 2;
    const ProcessResult result = repeat({"--runs", std::to_string(count), "--seconds", "1"});
    ASSERT_TRUE(result.exited) << result.err;
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.err, "");

    // The built-in device's faint noise may move the figure by a little.
    // It runs in real time, so its recording tells its rate, which the
    // first run says and every line's milliseconds are at.
    const std::regex line(R"(run (\d+) of (\d+): input 0 (\d+\.\d\d) ± 0\.\d\d samples \(11\.4\d\d ms\), )"
                          R"(input 1 (\d+\.\d\d) ± 0\.\d\d samples \(11\.4\d\d ms\))");
    EXPECT_TRUE(std::regex_search(result.out, std::regex(R"(\n  the device's rate: 48000 Hz, from \d\d,\d\d\d samples )"
                                                         R"(in 1 s; give --rate to set it\nrun 2 )")))
        << result.out;
    const std::vector<std::string> lines = runLines(result.out);
    ASSERT_EQ(lines.size(), count) << result.out;
    for (uint32_t k = 1; k <= count; ++k) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(lines[k - 1], match, line)) << lines[k - 1];
        EXPECT_EQ(match[1], std::to_string(k));
        EXPECT_EQ(match[2], std::to_string(count));
        EXPECT_NEAR(std::stod(match[3]), 549, 0.05);
        EXPECT_NEAR(std::stod(match[4]), 549, 0.05);
        char name[16];
        std::snprintf(name, sizeof name, "run-%02u", k);
        expectRunFolder(runs() / name, 2);
    }
    EXPECT_EQ(namesIn(files()), std::set<std::string>{});
    expectSummary(runs(), count);

    // No device question was answered: every run opened the one device.
    int inits = 0;
    for (const std::string& traced : traceLines()) inits += traced == "BASS_ASIO_Init(0, 1) = 1" ? 1 : 0;
    EXPECT_EQ(inits, 2 * static_cast<int>(count));
}

TEST_F(Series, SeveralDevicesTakeTheOneNamedWhenAsked) {
    configure({quickDevice("Alpha", 1, kNoRoutes),
               quickDevice("Beta", 3, nlohmann::json::array({route(0, 0, 131), route(1, 2, 7)}))});
    const ProcessResult result = repeat({"--runs", "1", "--seconds", "1", "--device", "1"});
    ASSERT_TRUE(result.exited) << result.err;
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(runLines(result.out),
              std::vector<std::string>{"run 1 of 1: input 0 131.00 ± 0.01 samples, input 1 no signal (silent), input 2 7.00 ± 0.01 samples"});
    expectRunFolder(runs() / "run-01", 3);
    expectSummary(runs(), 1);

    // The transcript is what the program prints when given the same answers,
    // each answer after its question as a console shows it.
    ProcessOptions direct;
    direct.argv = {ASIOLOOP_EXE};
    direct.env = env();
    direct.input = "1\n1\n";
    const ProcessResult program = runProcess(direct);
    ASSERT_EQ(program.exitStatus, 0) << program.err;
    std::string expected = program.out;
    for (const std::string question : {"Select device to use: ", "How many seconds to run for? (CTRL+C terminates early)"}) {
        const size_t at = expected.find(question);
        ASSERT_NE(at, std::string::npos) << expected;
        expected.insert(at + question.size(), "1\n");
    }
    EXPECT_EQ(readFileBytes(runs() / "run-01" / "transcript.txt"), expected);
}

// What each run's line and the summary say of it: the verdict of every input
// that is not ok, the figures at the device's rate, and the program's lines
// that say a run's files fall short, under the run's line and in its entry.
struct RunStory {
    const char* name;
    nlohmann::json device;
    std::vector<std::string> arguments;  // after --out FOLDER
    const char* after;                   // shell lines after asioloop, $n its start; "": asioloop itself
    std::vector<std::string> lines;      // standard output before the summary's line, as patterns
    uint32_t rate;
    std::vector<std::vector<std::string>> warnings;  // each run's, in the summary
};

void PrintTo(const RunStory& story, std::ostream* out) {
    *out << story.name;
}

class RunsSay : public Series, public testing::WithParamInterface<RunStory> {};

TEST_P(RunsSay, InTheirLinesAndTheSummary) {
    const RunStory& story = GetParam();
    configure({story.device});
    std::vector<std::string> arguments = story.arguments;
    if (std::string(story.after) != "") arguments.insert(arguments.end(), {"--program", wrapper("", story.after)});
    const ProcessResult result = repeat(arguments);
    ASSERT_TRUE(result.exited) << result.err;
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.err, "");

    // The runs' lines, the summary's, then after a blank line the answer,
    // as the summary gives it.
    std::vector<std::string> lines = splitLines(result.out);
    const auto wrote = std::find_if(lines.begin(), lines.end(),
                                    [](const std::string& line) { return line.rfind("Wrote ", 0) == 0; });
    ASSERT_NE(wrote, lines.end()) << result.out;
    const std::vector<std::string> answer(wrote + 1, lines.end());
    lines.erase(wrote, lines.end());
    ASSERT_EQ(lines.size(), story.lines.size()) << result.out;
    for (size_t k = 0; k < lines.size(); ++k)
        EXPECT_TRUE(std::regex_match(lines[k], std::regex(story.lines[k]))) << lines[k] << "\n" << story.lines[k];

    const nlohmann::json json = nlohmann::json::parse(readFileBytes(runs() / "index.json"));
    ASSERT_FALSE(answer.empty());
    EXPECT_EQ(answer[0], "");
    EXPECT_EQ(std::vector<std::string>(answer.begin() + 1, answer.end()),
              json["answer"]["lines"].get<std::vector<std::string>>());
    EXPECT_EQ(json["rate"], story.rate);
    ASSERT_EQ(json["runs"].size(), story.warnings.size());
    const std::string page = readFileBytes(runs() / "index.html");
    for (size_t r = 0; r < story.warnings.size(); ++r) {
        const nlohmann::json& run = json["runs"][r];
        EXPECT_EQ(run["warnings"], story.warnings[r]) << "run " << r + 1;
        // A hum's warning is said by the page's line for the input's hum.
        for (const std::string& warning : story.warnings[r])
            if (warning.find(": mains hum, ") == std::string::npos) {
                EXPECT_NE(page.find(warning), std::string::npos) << warning;
            }
        for (const nlohmann::json& channel : run["channels"]) {
            if (channel["latencyMs"].is_null()) continue;
            EXPECT_NEAR(channel["latencyMs"].get<double>(),
                            channel["latencySamples"].get<double>() * 1000.0 / story.rate, 1e-9);
        }
    }
}

// A device that runs as fast as it can tells no rate by its recording.
const std::string kAssumedRate =
    "  the device's rate: 48000 Hz, assumed: 51,200 samples in 1 s tell no common rate; give --rate to set it";
const std::string kIncomplete = "Capture file for input channel 1 is incomplete";
const std::string kOutOfMemory = "Recorded values for input channel 0 end at sample 5000: out of memory";
const std::string kGroundLoop =
    ", taken out of its figures; check for a ground loop: balanced cables or a ground lift, or the two devices on one "
    "socket";
const std::string kHum0 = "input 0: mains hum, 50.0 Hz at −62.0 dBFS" + kGroundLoop;
const std::string kHum1 = "input 1: mains hum, 60.0 Hz at −40.0 dBFS" + kGroundLoop;
const std::string kHumLine =
    " of 2: input 0 131\\.\\d\\d ± 0\\.\\d\\d samples \\(hum 50\\.0 Hz at −62\\.0 dBFS\\), "
    "input 1 no signal \\(weak\\) \\(hum 60\\.0 Hz at −40\\.0 dBFS\\)";

INSTANTIATE_TEST_SUITE_P(
    Cases, RunsSay,
    testing::Values(
        // Every verdict but ok is named; a little noise makes input 3 weak,
        // which gets no figure, and leaves no input silent (that one is above).
        // A clipped peak has no sub-sample figure: its whole sample stands.
        RunStory{"EveryVerdict",
                 [] {
                     nlohmann::json device = quickDevice("Verdicts", 5, nlohmann::json::array());
                     device["noise"] = 0.002;
                     nlohmann::json clipping = route(0, 1, 100);
                     clipping["filter"] = {1.5, 1.5};
                     nlohmann::json inverting = route(0, 0, 100);
                     inverting["gain"] = -1.0;
                     nlohmann::json second = route(1, 2, 200);
                     second["gain"] = 0.9;
                     nlohmann::json faint = route(0, 3, 100);
                     faint["gain"] = 0.005;
                     device["routes"] = {inverting, clipping, route(0, 2, 100), second, faint, route(0, 4, 100)};
                     return device;
                 }(),
                 {"--runs", "1", "--seconds", "1"},
                 "",
                 {R"(run 1 of 1: input 0 100\.\d\d ± 0\.\d\d samples \(inverted\), )"
                  R"(input 1 100 samples \(clipped\), )"
                  R"(input 2 100\.\d\d ± 0\.\d\d samples \(ambiguous\), input 3 no signal \(weak\), )"
                  R"(input 4 100\.\d\d ± 0\.\d\d samples)",
                  kAssumedRate},
                 48000,
                 {{}}},
        // At 44.1 kHz, told so: the milliseconds are the device's.
        RunStory{"DeviceRate",
                 [] {
                     nlohmann::json device = quickDevice("Slow", 1, nlohmann::json::array({route(0, 0, 441)}));
                     device["sampleRate"] = 44100;
                     return device;
                 }(),
                 {"--runs", "2", "--seconds", "1", "--rate", "44100"},
                 "",
                 {R"(run 1 of 2: input 0 441\.00 ± 0\.01 samples \(10\.000 ms\))",
                  R"(run 2 of 2: input 0 441\.00 ± 0\.01 samples \(10\.000 ms\))"},
                 44100,
                 {{}, {}}},
        // The second of three runs says its files fall short: those lines
        // follow its line, and its entry alone holds them.
        RunStory{"Warnings",
                 quickDevice("Only", 1, nlohmann::json::array({route(0, 0, 131)})),
                 {"--runs", "3", "--seconds", "1"},
                 "[ $n = 2 ] && echo 'Capture file for input channel 1 is incomplete' && echo 'Recorded values for input "
                 "channel 0 end at sample 5000: out of memory'",
                 {"run 1 of 3: input 0 131\\.00 ± 0\\.01 samples", kAssumedRate, "run 2 of 3: input 0 131\\.00 ± 0\\.01 samples",
                  "  " + kIncomplete, "  " + kOutOfMemory, "run 3 of 3: input 0 131\\.00 ± 0\\.01 samples"},
                 48000,
                 {{}, {kIncomplete, kOutOfMemory}, {}}},
        // Mains hum on a routed input and on an open one, which stays weak:
        // each input's hum after it on every run's line, and what to check
        // under the first run's alone; each run's warnings in the summary.
        // The levels are those configured: -62 dBFS, fundamental and a 3rd
        // harmonic 0.3 of it together, and -40 dBFS.
        RunStory{"Hum",
                 [] {
                     nlohmann::json device = quickDevice("Humming", 2, nlohmann::json::array({route(0, 0, 131)}));
                     device["inputs"][0]["hum"] = {{"hz", 50}, {"amplitude", std::pow(10.0, -62 / 20.0) / std::sqrt(1.09)},
                                                   {"harmonics", {0.0, 0.3}}};
                     device["inputs"][1]["hum"] = {{"hz", 60}, {"amplitude", 0.01}, {"phase", 1.0}};
                     return device;
                 }(),
                 {"--runs", "2", "--seconds", "1"},
                 "",
                 {"run 1" + kHumLine, kAssumedRate, "  " + kHum0, "  " + kHum1, "run 2" + kHumLine},
                 48000,
                 {{kHum0, kHum1}, {kHum0, kHum1}}}),
    [](const testing::TestParamInfo<RunStory>& param) { return std::string(param.param.name); });

// Each run is measured from its captures at their full width, or from its
// report's 16 bits, with a warning that names the capture in the run's
// folder, where one was cut after the run; with --wav each run's folder
// holds its inputs as WAV files.
TEST_F(Series, RunsAreMeasuredFromTheirCaptures) {
    configure({quickDevice("Only", 1, nlohmann::json::array({route(0, 0, 131)}))});
    const std::string program =
        wrapper("", "[ $n = 2 ] && truncate -s 1000 \"$ASIOLOOP_TEMP_DIR/ASIO.Channel(Output).0.pcm\"");
    const ProcessResult result = repeat({"--runs", "2", "--seconds", "1", "--wav", "--program", program});
    constexpr uintmax_t kRows = 200 * 256;  // the quick device's buffers, of its default 256 samples
    ASSERT_TRUE(result.exited) << result.err;
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    const std::string warning = (runs() / "run-02" / capture(0)).string() + " holds 1000 bytes, not 2, 3 or 4 for each "
                                "of the report's " + std::to_string(kRows) + " samples; input 0 is measured at the report's 16 bits";
    EXPECT_NE(result.out.find("\n  " + warning + "\n"), std::string::npos) << result.out;

    const nlohmann::json json = nlohmann::json::parse(readFileBytes(runs() / "index.json"));
    ASSERT_EQ(json["runs"].size(), 2u);
    EXPECT_EQ(json["runs"][0]["channels"][0]["bits"], 32);
    EXPECT_EQ(json["runs"][0]["channels"][0]["bitsFrom"], "capture");
    EXPECT_EQ(json["runs"][0]["warnings"], nlohmann::json::array());
    EXPECT_EQ(json["runs"][1]["channels"][0]["bits"], 16);
    EXPECT_EQ(json["runs"][1]["channels"][0]["bitsFrom"], "report");
    EXPECT_EQ(json["runs"][1]["warnings"], nlohmann::json::array({warning}));
    for (const char* run : {"run-01", "run-02"}) {
        const fs::path wav = runs() / run / "ASIO PCM input 0.wav";
        ASSERT_TRUE(fs::is_regular_file(wav)) << run;
        // 32 bits from the capture, or the report's 16 where it was cut.
        const int bytes = std::string(run) == "run-01" ? 4 : 2;
        EXPECT_EQ(fs::file_size(wav), (bytes == 4 ? 68u : 44u) + static_cast<uintmax_t>(bytes) * kRows) << run;
    }
    EXPECT_EQ(namesIn(runs()), (std::set<std::string>{"run-01", "run-02", "index.html", "index.json"}));
}

// A program that leaves a process behind holding its output, as a wrapper
// or a driver's helper may: the series ends when the program does, while
// the process left behind still holds the output.
TEST_F(Series, ProcessLeftHoldingTheOutputDoesNotHoldTheSeries) {
    configure({quickDevice("Only", 1, nlohmann::json::array({route(0, 0, 131)}))});
    const fs::path held = root_.file("held.pid");
    const std::string program =
        wrapper("sleep 3600 </dev/null 2>/dev/null & echo $! > '" + held.string() + "'", "");
    const ProcessResult result = repeat({"--runs", "1", "--seconds", "1", "--program", program});
    const pid_t holder = static_cast<pid_t>(std::stol(readFileBytes(held)));
    const bool holding = kill(holder, 0) == 0;
    kill(holder, SIGKILL);

    ASSERT_TRUE(result.exited) << (result.timedOut ? "the series waited for the process left behind" : result.err);
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(runLines(result.out), std::vector<std::string>{"run 1 of 1: input 0 131.00 ± 0.01 samples"});
    EXPECT_TRUE(holding) << "the process left behind had ended before the series did";
    // All the program printed was read, up to its last line.
    const std::string transcript = readFileBytes(runs() / "run-01" / "transcript.txt");
    EXPECT_EQ(splitLines(transcript).back(), "Deintialised ASIO subsystem") << transcript;
}

// Series that end before their last run: the runs done stay, with their
// summary, and no further run starts.
enum class Ending {
    failingStart,      // the second start of the program cannot open its device
    interrupt,         // CTRL+C reaches the runner and the program in the first run
    interruptFailing,  // CTRL+C reaches the runner in the second run, whose program is killed
    reportNotWritten,  // the program's folder is gone when the second run ends
    terminate,         // SIGTERM reaches the runner in the second run
    hangUp             // SIGHUP reaches the runner in the second run, as when its terminal closes
};

struct EarlyEnd {
    const char* name;
    Ending ending;
    int runs;
    int status;
    int starts;          // device starts in all
    const char* error;   // the start of standard error
    const char* failed;  // the reason run 2, not kept, is listed with, FOLDER its folder; "": none started
};

void PrintTo(const EarlyEnd& end, std::ostream* out) {
    *out << end.name;
}

class SeriesEndsEarly : public Series, public testing::WithParamInterface<EarlyEnd> {};

TEST_P(SeriesEndsEarly, KeepingTheRunsDone) {
    const EarlyEnd& end = GetParam();
    const nlohmann::json routed = nlohmann::json::array({route(0, 0, 131)});
    configure({quickDevice("Only", 1, routed)});

    // Each run's wait is ended by CTRL+C to the program alone, which then
    // completes the run as usual, once the wait has begun and the capture
    // holds the peak. Before that the ending is set up.
    auto waits = std::make_shared<int>(0);
    auto waiting = std::make_shared<pid_t>(0);
    const std::function<void(pid_t, const std::string&)> watch = [&, waits, waiting](pid_t runner,
                                                                                    const std::string&) {
        const pid_t program = childOf(runner);
        if (program == 0 || program == *waiting || !catchesSignal(program, SIGINT)) return;
        std::error_code unknown;
        if (fs::file_size(files() / capture(0), unknown) < 1024 * 4 || unknown) return;
        *waiting = program;
        ++*waits;
        if (*waits == 1 && end.ending == Ending::failingStart) {
            nlohmann::json failing = quickDevice("Only", 1, routed);
            failing["fail"] = {{"init", nlohmann::json::array({1})}};
            configure({failing});
        }
        if (*waits == 1 && end.ending == Ending::interrupt) kill(runner, SIGINT);
        if (*waits == 2 && end.ending == Ending::reportNotWritten) fs::remove_all(files());
        if (*waits == 2 && end.ending == Ending::interruptFailing) {
            kill(runner, SIGINT);
            kill(program, SIGKILL);
            return;
        }
        if (*waits == 2 && (end.ending == Ending::terminate || end.ending == Ending::hangUp)) {
            kill(runner, end.ending == Ending::terminate ? SIGTERM : SIGHUP);
            return;
        }
        kill(program, SIGINT);
    };
    const ProcessResult result = repeat({"--runs", std::to_string(end.runs), "--seconds", "600"}, watch);
    ASSERT_TRUE(result.exited) << result.err;
    EXPECT_EQ(result.exitStatus, end.status) << result.err;
    EXPECT_EQ(result.err.rfind(end.error, 0), 0u) << result.err;
    // The runner ends what it started, however it ends.
    EXPECT_TRUE(*waiting != 0 && processGone(*waiting)) << "the program outlived the runner";
    EXPECT_EQ(runLines(result.out),
              std::vector<std::string>{"run 1 of " + std::to_string(end.runs) + ": input 0 131.00 ± 0.01 samples"});
    std::string failed = end.failed;
    const size_t at = failed.find("FOLDER");
    if (at != std::string::npos) failed.replace(at, 6, files().string());
    std::set<std::string> names{"run-01", "index.html", "index.json"};
    if (!failed.empty()) names.insert("run-02");
    EXPECT_EQ(namesIn(runs()), names);
    expectRunFolder(runs() / "run-01", 1);
    expectSummary(runs(), 1);
    const nlohmann::json json = nlohmann::json::parse(readFileBytes(runs() / "index.json"));
    if (failed.empty()) {
        EXPECT_EQ(json["failed"], nlohmann::json::array());
    } else {
        // What the program printed stays in the failed run's folder, and
        // the page and summary say why it was not kept.
        EXPECT_TRUE(fs::is_regular_file(runs() / "run-02" / "transcript.txt"));
        EXPECT_EQ(json["failed"], nlohmann::json::parse(R"([{"run": 2, "folder": ")" + (runs() / "run-02").string() +
                                                        R"(", "reason": )" + nlohmann::json(failed).dump() + "}]"));
        EXPECT_NE(readFileBytes(runs() / "index.html").find("<li id=\"failed-2\">Run 2 "), std::string::npos);
    }
    // The one run kept was read as one of several: the page offers no
    // overview it has not got.
    if (end.runs > 1) {
        EXPECT_EQ(readFileBytes(runs() / "index.html").find("id=\"overview\""), std::string::npos);
    }

    int starts = 0;
    for (const std::string& traced : traceLines()) starts += traced.rfind("BASS_ASIO_Start(", 0) == 0 ? 1 : 0;
    EXPECT_EQ(starts, end.starts);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SeriesEndsEarly,
    testing::Values(
        EarlyEnd{"FailingStart", Ending::failingStart, 3, kRepeatRunFailed, 1,
                 "asioloop-repeat: run 2 of 3 failed: asioloop could not start the device; it said \" Could not "
                 "initialise audio\"\n",
                 "could not start the device; it said \" Could not initialise audio\""},
        EarlyEnd{"ReportNotWritten", Ending::reportNotWritten, 3, kRepeatRunFailed, 2,
                 "asioloop-repeat: run 2 of 3 failed: asioloop wrote no report: does ",
                 "wrote no report: does FOLDER exist? Its last line: \"Deintialised ASIO subsystem\""},
        EarlyEnd{"CtrlC", Ending::interrupt, 3, kRepeatInterrupted, 1,
                 "asioloop-repeat: CTRL+C cut run 1 of 3 short; the series ends with 1 of 3 runs kept\n", ""},
        EarlyEnd{"CtrlCInTheLastRun", Ending::interrupt, 1, kRepeatInterrupted, 1,
                 "asioloop-repeat: CTRL+C cut run 1 of 1 short; the series ends with 1 of 1 runs kept\n", ""},
        EarlyEnd{"CtrlCAndARunThatFails", Ending::interruptFailing, 3, kRepeatInterrupted, 2,
                 "asioloop-repeat: CTRL+C cut run 2 of 3, which is not kept; the series ends with 1 of 3 runs kept\n",
                 "was cut by CTRL+C and ended by signal 9; its last line: \"How many seconds to run for? (CTRL+C "
                 "terminates early)600\""},
        EarlyEnd{"Sigterm", Ending::terminate, 3, kRepeatTerminated, 2,
                 "asioloop-repeat: SIGTERM ended run 2 of 3, which is not kept; the series ends with 1 of 3 runs "
                 "kept\n",
                 "was ended with the runner: SIGTERM"},
        EarlyEnd{"Sighup", Ending::hangUp, 3, kRepeatHungUp, 2,
                 "asioloop-repeat: SIGHUP (the terminal closed) ended run 2 of 3, which is not kept; the series ends "
                 "with 1 of 3 runs kept\n",
                 "was ended with the runner: SIGHUP (the terminal closed)"}),
    [](const testing::TestParamInfo<EarlyEnd>& param) { return std::string(param.param.name); });

// CTRL+C at the terminal goes to the runner's process group, which the
// program is not in (its group is its own, to be ended with what it
// starts): the runner passes it on, and the program completes its run as it
// does when it gets CTRL+C itself. The runner here has a terminal of its
// own, a pseudo-terminal whose CTRL+C the test types.
TEST_F(Series, CtrlCAtTheTerminalReachesTheProgram) {
    configure({quickDevice("Only", 1, nlohmann::json::array({route(0, 0, 131)}))});
    const int terminal = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);
    ASSERT_EQ(grantpt(terminal), 0);
    ASSERT_EQ(unlockpt(terminal), 0);
    const int side = open(ptsname(terminal), O_RDWR | O_NOCTTY);
    ASSERT_GE(side, 0);

    auto typed = std::make_shared<bool>(false);
    auto ownGroup = std::make_shared<bool>(false);
    ProcessOptions options;
    options.argv = {REPEAT_EXE, "--out", runs().string(), "--runs", "3", "--seconds", "600"};
    options.env = env();
    options.timeoutSeconds = 120;
    options.inChild = [side] {
        setsid();
        ioctl(side, TIOCSCTTY, 0);
    };
    options.watch = [&, typed, ownGroup](pid_t runner, const std::string&) {
        const pid_t program = childOf(runner);
        if (*typed || program == 0 || !catchesSignal(program, SIGINT)) return;
        std::error_code unknown;
        if (fs::file_size(files() / capture(0), unknown) < 1024 * 4 || unknown) return;
        *ownGroup = getpgid(program) == program && getpgid(runner) != program;
        *typed = write(terminal, "\x03", 1) == 1;
    };
    const ProcessResult result = runProcess(options);
    close(side);
    close(terminal);

    ASSERT_TRUE(result.exited) << (result.timedOut ? "CTRL+C never reached the program" : result.err);
    EXPECT_TRUE(*ownGroup) << "the program was not in a process group of its own";
    EXPECT_EQ(result.exitStatus, kRepeatInterrupted) << result.err;
    EXPECT_EQ(result.err, "asioloop-repeat: CTRL+C cut run 1 of 3 short; the series ends with 1 of 3 runs kept\n");
    EXPECT_EQ(runLines(result.out), std::vector<std::string>{"run 1 of 3: input 0 131.00 ± 0.01 samples"});
    expectRunFolder(runs() / "run-01", 1);
    expectSummary(runs(), 1);
}

// Each start of a device with latency jitter delays it by a new whole number
// of samples, which the trace states: every run's figure is that plus the
// route's fractional latency.
TEST_F(Series, JitteredRunsEachMeasureTheirOwnDelay) {
    constexpr double kLatency = 100.25;
    nlohmann::json device = quickDevice("Jittery", 1, nlohmann::json::array({route(0, 0, 0)}));
    device["routes"][0]["latency"] = kLatency;
    device["latencyJitter"] = 20;
    configure({device});
    const uint32_t count = 4;
    const ProcessResult result = repeat({"--runs", std::to_string(count), "--seconds", "1"});
    ASSERT_TRUE(result.exited) << result.err;
    ASSERT_EQ(result.exitStatus, 0) << result.err;

    std::vector<int> offsets;
    const std::vector<std::string> traced = traceLines();
    for (size_t k = 0; k + 1 < traced.size(); ++k) {
        if (traced[k] != "BASS_ASIO_Start(0, 32) = 1") continue;
        ASSERT_EQ(traced[k + 1].rfind("latency offset: ", 0), 0u) << traced[k + 1];
        offsets.push_back(std::stoi(traced[k + 1].substr(16)));
    }
    const std::vector<std::string> lines = runLines(result.out);
    ASSERT_EQ(offsets.size(), count);
    ASSERT_EQ(lines.size(), count) << result.out;
    const std::regex line(R"(run (\d+) of 4: input 0 (\d+\.\d\d) ± (\d+\.\d\d) samples)");
    for (uint32_t k = 0; k < count; ++k) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(lines[k], match, line)) << lines[k];
        EXPECT_EQ(match[1], std::to_string(k + 1));
        EXPECT_GE(offsets[k], 0);
        EXPECT_LE(offsets[k], 20);
        // The analysis is within 0.01 of the truth here, the line rounds to
        // 0.005; the interval beside it, rounded up, holds the truth.
        EXPECT_NEAR(std::stod(match[2]), kLatency + offsets[k], 0.015) << lines[k];
        EXPECT_LE(std::fabs(std::stod(match[2]) - (kLatency + offsets[k])), std::stod(match[3]) + 0.005) << lines[k];
    }
    expectSummary(runs(), count);
}

// ---- across settings ------------------------------------------------------

// A loop whose truth is known: the driver keeps `perBuffer` buffers in it,
// and the interface adds `fixed` samples at 1 kHz. The stated round trip is
// one input and one output buffer, "B+B", so recordings land (perBuffer − 2)
// × B + fixed samples late.
struct Loop {
    const char* name;
    uint32_t rate;
    int perBuffer;
    double latency;           // the route's own
    bool onePole;             // through a minimum-phase one-pole filter
    std::vector<uint32_t> buffers;
    double fixed;             // at 1 kHz: the latency, plus the filter's phase delay there
};

void PrintTo(const Loop& loop, std::ostream* out) {
    *out << loop.name;
}

// The one-pole's taps, (1 − a) aⁿ for a = 0.8 over 64 taps: minimum phase,
// its peak on the first tap, its phase delay at 1 kHz (worked out with
// numpy, -arg H(e^jω) / ω) 3.877749191 samples at 96 kHz.
nlohmann::json onePoleTaps() {
    nlohmann::json taps = nlohmann::json::array();
    for (int n = 0; n < 64; ++n) taps.push_back(0.2 * std::pow(0.8, n));
    return taps;
}

class AcrossSettings : public Series, public testing::WithParamInterface<Loop> {};

TEST_P(AcrossSettings, FindTheLoopAndWhatTheDriverLeavesUnreported) {
    const Loop& loop = GetParam();
    nlohmann::json device = quickDevice("Loop", 1, nlohmann::json::array({route(0, 0, 0)}));
    device["routes"][0]["latency"] = loop.latency;
    if (loop.onePole) device["routes"][0]["filter"] = onePoleTaps();
    device["loopBuffers"] = loop.perBuffer;
    device["noise"] = 1e-4;
    device["seed"] = 7;
    configure({device});
    std::string settings, stated, choices;
    for (uint32_t buffer : loop.buffers) {
        const std::string setting = std::to_string(loop.rate) + "/" + std::to_string(buffer);
        settings += (settings.empty() ? "" : ",") + setting;
        stated += (stated.empty() ? "" : ",") + std::to_string(buffer) + "+" + std::to_string(buffer);
        choices += setting + "\n";
    }
    choose(choices);
    const ProcessResult result = repeat({"--runs", "1", "--seconds", "1", "--settings", settings, "--stated", stated});
    ASSERT_TRUE(result.exited) << result.err;
    ASSERT_EQ(result.exitStatus, 0) << result.err << result.out;

    const size_t count = loop.buffers.size();
    const std::vector<std::string> lines = runLines(result.out);
    ASSERT_EQ(lines.size(), count) << result.out;
    const nlohmann::json json = nlohmann::json::parse(readFileBytes(runs() / "index.json"));
    ASSERT_EQ(json["settings"].size(), count);
    for (size_t n = 0; n < count; ++n) {
        const uint32_t buffer = loop.buffers[n];
        const std::string rate = std::to_string(loop.rate) + " Hz";
        const std::string label = "(" + rate + ", " + std::to_string(buffer) + " samples)";
        EXPECT_NE(result.out.find("Setting " + std::to_string(n + 1) + " of " + std::to_string(count) +
                                  ": choose a buffer size of " + std::to_string(buffer) + " samples at " + rate +
                                  " in the driver's settings panel when asioloop shows it"),
                  std::string::npos)
            << result.out;
        EXPECT_EQ(lines[n].rfind("run " + std::to_string(n + 1) + " of " + std::to_string(count) + " " + label, 0), 0u)
            << lines[n];

        const double truth = loop.perBuffer * double(buffer) + loop.fixed;
        const nlohmann::json& setting = json["settings"][n];
        EXPECT_EQ(setting["rate"], loop.rate);
        EXPECT_EQ(setting["bufferSamples"], buffer);
        const nlohmann::json& input = setting["inputs"][0];
        EXPECT_EQ(input["roundTripFrom"], "delay1k");
        const double median = input["roundTrip"]["median"], half = input["roundTrip95"];
        EXPECT_LE(std::fabs(median - truth), half) << "at " << buffer << ": " << median << " ± " << half;
        EXPECT_LT(half, 0.05);
        EXPECT_EQ(input["stated"], 2.0 * buffer);
        const double unreported = input["unreported"];
        EXPECT_LE(std::fabs(unreported - (truth - 2.0 * buffer)), double(input["unreported95"])) << unreported;
    }

    ASSERT_EQ(json["fit"].size(), 1u) << json["fit"].dump();
    const nlohmann::json& fit = json["fit"][0];
    const double k = fit["perBuffer"], k95 = fit["perBuffer95"], c = fit["fixedSamples"], c95 = fit["fixedSamples95"];
    EXPECT_EQ(fit["rate"], loop.rate);
    EXPECT_LE(std::fabs(k - loop.perBuffer), k95) << k << " ± " << k95;
    EXPECT_LE(std::fabs(c - loop.fixed), c95) << c << " ± " << c95;
    EXPECT_LT(k95, 0.01);
    EXPECT_LT(c95, 1.0);
    EXPECT_NEAR(double(fit["fixedMs"]), c * 1000.0 / loop.rate, 1e-9);

    // The answer against the truth: stated as two buffers, the driver leaves
    // out what the interface adds, and a buffer for each kept past two, so
    // one offset holds at every size only where it keeps two.
    const nlohmann::json& answer = json["answer"]["inputs"][0];
    ASSERT_EQ(answer["trips"].size(), count);
    for (size_t n = 0; n < count; ++n) {
        const double truth = loop.perBuffer * double(loop.buffers[n]) + loop.fixed;
        const nlohmann::json& trip = answer["trips"][n];
        EXPECT_LE(std::fabs(double(trip["roundTrip"]) - truth), double(trip["roundTrip95"])) << "setting " << n + 1;
        EXPECT_NEAR(double(trip["roundTripMs"]), double(trip["roundTrip"]) * 1000.0 / loop.rate, 1e-9);
        // The whole sample nearest making up the truth: either, where it lies half way.
        const double unreported = truth - 2.0 * loop.buffers[n];
        EXPECT_LE(std::fabs(double(trip["offset"]) + unreported), 0.5 + double(trip["unreported95"]))
            << "setting " << n + 1;
    }
    const bool holds = loop.perBuffer == 2;
    EXPECT_EQ(answer["oneOffsetHolds"], holds);
    const int64_t offset = -std::llround(loop.fixed);
    const std::string line =
        !holds ? "Input 0: the recording offset must change when the buffer size changes: "
        : offset == 0 ? "Input 0: recordings land on time at every buffer size measured: no offset to set."
                      : "Input 0: set a recording offset of " + std::string(offset > 0 ? "+" : "\u2212") +
                            std::to_string(std::llabs(offset)) + " samples once: it holds at every buffer size measured.";
    // The console's closing lines say it as the summary does.
    const std::vector<std::string> said = splitLines(result.out);
    ASSERT_GE(said.size(), 2u);
    EXPECT_EQ(said[said.size() - 1].rfind(line, 0), 0u) << result.out;
    EXPECT_EQ(said[said.size() - 1], json["answer"]["lines"][1]);
    // A spreadsheet's table: a heading and a row for each setting.
    EXPECT_EQ(splitLines(readFileBytes(runs() / "index.csv")).size(), count + 1);
}

INSTANTIATE_TEST_SUITE_P(
    Loops, AcrossSettings,
    testing::Values(Loop{"TwoBuffersNothingOfItsOwn", 48000, 2, 0, false, {64, 128, 256}, 0},
                    Loop{"ThreeBuffersFractional", 44100, 3, 87.3, false, {32, 64, 128, 256}, 87.3},
                    Loop{"TwoBuffersMinimumPhase", 96000, 2, 250, true, {128, 256, 512}, 250 + 3.877749191469699},
                    Loop{"ThreeBuffersLongConverter", 48000, 3, 300.5, false, {64, 512}, 300.5}),
    [](const testing::TestParamInfo<Loop>& param) { return std::string(param.param.name); });

// A setting whose run fails (the panel's choice cannot be taken) ends there;
// the next setting still runs, and the failed one stays in the table.
TEST_F(Series, SettingWhoseRunFailsStaysInTheTableAndTheRestGoOn) {
    nlohmann::json device = quickDevice("Loop", 1, nlohmann::json::array({route(0, 0, 100)}));
    device["loopBuffers"] = 2;
    configure({device});
    choose("64\n12x\n256\n");  // the second showing's choice cannot be read: the device does not start
    const ProcessResult result = repeat({"--runs", "1", "--seconds", "1", "--settings", "64,128,256"});
    ASSERT_TRUE(result.exited) << result.err;
    EXPECT_EQ(result.exitStatus, kRepeatRunFailed) << result.err;
    EXPECT_NE(result.err.find("asioloop-repeat: run 2 of 3 (128 samples) failed: asioloop could not start the device"),
              std::string::npos)
        << result.err;
    EXPECT_EQ(runLines(result.out).size(), 2u) << result.out;
    const nlohmann::json json = nlohmann::json::parse(readFileBytes(runs() / "index.json"));
    ASSERT_EQ(json["settings"].size(), 3u);
    EXPECT_EQ(json["settings"][1]["failed"], true);
    EXPECT_EQ(json["settings"][1]["runs"], 0);
    EXPECT_EQ(json["settings"][1]["inputs"].size(), 0u);
    EXPECT_EQ(json["settings"][2]["inputs"][0]["roundTrip"]["median"], 612.0);
    // The two settings left still give the loop.
    ASSERT_EQ(json["fit"].size(), 1u);
    EXPECT_NEAR(double(json["fit"][0]["perBuffer"]), 2.0, 1e-6);
    EXPECT_NEAR(double(json["fit"][0]["fixedSamples"]), 100.0, 1e-3);
}

// A first run that fails, hangs or is ended with the runner keeps its
// folder with what the program printed; with no run kept there is no page.
enum class FirstEnd { failingStart, hung, terminate };

struct FirstRun {
    const char* name;
    FirstEnd end;
    int status;
    const char* error;  // the start of standard error
};

void PrintTo(const FirstRun& first, std::ostream* out) {
    *out << first.name;
}

class FirstRunNotKept : public Series, public testing::WithParamInterface<FirstRun> {};

TEST_P(FirstRunNotKept, KeepsItsFolderAlone) {
    const FirstRun& first = GetParam();
    nlohmann::json device = quickDevice("Only", 1, nlohmann::json::array({route(0, 0, 131)}));
    if (first.end == FirstEnd::failingStart) device["fail"] = {{"init", nlohmann::json::array({1})}};
    configure({device});
    ProcessOptions options;
    options.argv = {REPEAT_EXE, "--out", runs().string(), "--runs", "2", "--seconds", "600"};
    options.env = env();
    options.timeoutSeconds = 120;
    if (first.end == FirstEnd::hung) {
        const fs::path folder = root_.file("hung");
        fs::create_directory(folder);
        options.argv.insert(options.argv.end(), {"--seconds", "1", "--timeout", "1", "--program", HUNG_PROGRAM_EXE});
        options.env.insert(options.env.end(), {"HUNG_PROGRAM_FOLDER=" + folder.string(), "HUNG_PROGRAM_RUN=1",
                                               "HUNG_PROGRAM_AT=before", "HUNG_PROGRAM_IGNORES="});
    }
    auto program = std::make_shared<pid_t>(0);
    if (first.end == FirstEnd::terminate) {
        options.watch = [&, program](pid_t runner, const std::string&) {
            const pid_t waiting = childOf(runner);
            if (*program != 0 || waiting == 0 || !catchesSignal(waiting, SIGINT)) return;
            *program = waiting;
            kill(runner, SIGTERM);
        };
    }
    const ProcessResult result = runProcess(options);
    ASSERT_TRUE(result.exited) << result.err;
    EXPECT_EQ(result.exitStatus, first.status) << result.err;
    EXPECT_EQ(result.err.rfind(first.error, 0), 0u) << result.err;
    EXPECT_TRUE(*program == 0 || processGone(*program)) << "the program outlived the runner";
    EXPECT_EQ(namesIn(runs()), std::set<std::string>{"run-01"});
    EXPECT_TRUE(fs::is_regular_file(runs() / "run-01" / "transcript.txt"));
    EXPECT_EQ(runLines(result.out), std::vector<std::string>{}) << result.out;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FirstRunNotKept,
    testing::Values(
        FirstRun{"FailingStart", FirstEnd::failingStart, kRepeatRunFailed,
                 "asioloop-repeat: run 1 of 2 failed: asioloop could not start the device; it said \" Could not "
                 "initialise audio\"\n"},
        FirstRun{"Hung", FirstEnd::hung, kRepeatTimedOut,
                 "asioloop-repeat: run 1 of 2 did not end within 1 s of recording and --timeout 1 s, and was ended; "
                 "the series ends with 0 of 2 runs kept\n"},
        FirstRun{"Sigterm", FirstEnd::terminate, kRepeatTerminated,
                 "asioloop-repeat: SIGTERM ended run 1 of 2, which is not kept; the series ends with 0 of 2 runs "
                 "kept\n"}),
    [](const testing::TestParamInfo<FirstRun>& param) { return std::string(param.param.name); });

// Series across 64 and 128 samples against the stand-in's truth, the
// panel's choice made at each setting's first run alone and kept for the
// next, as a driver keeps it: runs that hold; a start that lands a buffer
// late, first or in the middle; a panel that ignores the choice, so that
// the device stays at 256. Every run's round trip is the truth, and goes by
// its folder's number; how each setting's runs relate from start to start
// is said under the run where it is first seen and in the summary, a
// setting whose runs step is left out of the fit, and a buffer size the
// driver did not take is named with no fit.
struct Truth {
    const char* name;
    std::vector<int> lateStarts;
    bool panelIgnoresChoice;
    std::vector<double> roundTrips;           // each run's, in samples
    std::vector<const char*> startToStart;    // each setting's
    const char* stepLine;                     // under a run's line where a step is first seen; "": none
    bool fitted;                              // a fit stands: k = 2 buffers, c = 100 samples
    bool sizeNotTaken;
};

void PrintTo(const Truth& truth, std::ostream* out) {
    *out << truth.name;
}

class SeriesTruth : public Series, public testing::WithParamInterface<Truth> {};

TEST_P(SeriesTruth, EachRunIsMeasuredAsItRan) {
    const Truth& truth = GetParam();
    nlohmann::json device = quickDevice("Loop", 1, nlohmann::json::array({route(0, 0, 100)}));
    device["loopBuffers"] = 2;
    device["lateStarts"] = truth.lateStarts;
    device["panelIgnoresChoice"] = truth.panelIgnoresChoice;
    configure({device});
    choose("64\n\n128\n");
    const ProcessResult result = repeat({"--runs", "2", "--seconds", "1", "--settings", "64,128"});
    ASSERT_TRUE(result.exited) << result.err;
    ASSERT_EQ(result.exitStatus, 0) << result.err << result.out;
    const nlohmann::json json = nlohmann::json::parse(readFileBytes(runs() / "index.json"));
    ASSERT_EQ(json["runs"].size(), truth.roundTrips.size());
    for (size_t r = 0; r < truth.roundTrips.size(); ++r) {
        EXPECT_EQ(json["runs"][r]["run"], r + 1);
        EXPECT_NEAR(double(json["runs"][r]["channels"][0]["subsample"]), truth.roundTrips[r], 0.01) << "run " << r + 1;
    }
    EXPECT_EQ(json["settings"][0]["runNumbers"], nlohmann::json::array({1, 2}));
    EXPECT_EQ(json["settings"][1]["runNumbers"], nlohmann::json::array({3, 4}));

    const std::string step = truth.stepLine;
    EXPECT_EQ(result.out.find("  input 0: run") != std::string::npos, !step.empty()) << result.out;
    if (!step.empty()) {
        EXPECT_NE(result.out.find("\n  input 0: " + step + "\n"), std::string::npos) << result.out;
    }
    for (size_t s = 0; s < 2; ++s) {
        const nlohmann::json& input = json["settings"][s]["inputs"][0];
        EXPECT_EQ(input["startToStart"], truth.startToStart[s]) << "setting " << s + 1;
        EXPECT_EQ(input["leftOutOfFit"], std::string(truth.startToStart[s]) == "bufferStep") << "setting " << s + 1;
        if (std::string(truth.startToStart[s]) == "bufferStep") {
            EXPECT_EQ(input["startToStartWords"], step);
        }
    }
    const bool anyFit = truth.fitted || truth.sizeNotTaken;
    ASSERT_EQ(json["fit"].size(), anyFit ? 1u : 0u) << json["fit"].dump();
    if (!anyFit) return;
    const nlohmann::json& fit = json["fit"][0];
    EXPECT_EQ(fit["sizeNotTaken"], truth.sizeNotTaken);
    if (truth.sizeNotTaken) {
        EXPECT_EQ(fit["notTakenBuffers"], (nlohmann::json{64, 128}));
        EXPECT_TRUE(fit["perBuffer"].is_null());
        return;
    }
    EXPECT_NEAR(fit["perBuffer"].get<double>(), 2, 0.001);
    EXPECT_NEAR(fit["fixedSamples"].get<double>(), 100, 0.05);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SeriesTruth,
    testing::Values(Truth{"Holds", {}, false, {228, 228, 356, 356}, {"holds", "holds"}, "", true, false},
                    Truth{"LateStartInTheMiddle", {2}, false, {228, 292, 356, 356}, {"bufferStep", "holds"},
                          "run 2 came back 64.00 samples (1 \u00d7 64) later than run 1: the device may have started "
                          "late by whole buffers",
                          false, false},
                    Truth{"LateStartFirst", {1}, false, {292, 228, 356, 356}, {"bufferStep", "holds"},
                          "run 2 came back 64.00 samples (1 \u00d7 64) earlier than run 1: the device may have started "
                          "late by whole buffers",
                          false, false},
                    Truth{"LateStartAtTheSecondSetting", {4}, false, {228, 228, 356, 484}, {"holds", "bufferStep"},
                          "run 4 came back 128.00 samples (2 \u00d7 64) later than run 3: the device may have run at "
                          "another buffer size",
                          false, false},
                    Truth{"SizeNotTaken", {}, true, {612, 612, 612, 612}, {"holds", "holds"}, "", false, true}),
    [](const testing::TestParamInfo<Truth>& param) { return std::string(param.param.name); });

// ---- the rate -------------------------------------------------------------

// Where each series' rate comes from and what it serves: given, each
// setting's own, told by a recording of a device that runs in real time, or
// assumed where nothing tells it; a given rate the recording disagrees with
// is warned of. Every run's milliseconds are at the rate its setting ran at.
struct RateCase {
    const char* name;
    nlohmann::json device;
    std::vector<std::string> arguments;  // after --out FOLDER
    const char* panel;                   // the settings panel's choices, one a run; "": none
    const char* rateFrom;
    uint32_t rate;                       // the series' one rate; 0 where the settings' rates differ
    std::vector<uint32_t> runRates;      // each run's
    const char* said;                    // a pattern the runner's output holds; "": none
    const char* warning;                 // a pattern of the first run's one warning; "": none
    std::vector<double> stated;          // each setting's stated round trip, in samples
};

void PrintTo(const RateCase& rate, std::ostream* out) {
    *out << rate.name;
}

// A device that runs in real time at its rate, so that its recording's
// length tells the rate.
nlohmann::json realtimeDevice(uint32_t rate) {
    nlohmann::json device = quickDevice("Clocked", 1, nlohmann::json::array({route(0, 0, 441)}));
    device["clock"] = "realtime";
    device["maxTicks"] = 0;
    device["sampleRate"] = rate;
    return device;
}

class RateOfASeries : public Series, public testing::WithParamInterface<RateCase> {};

TEST_P(RateOfASeries, IsSaidAndServesItsRuns) {
    const RateCase& rate = GetParam();
    configure({rate.device});
    if (std::string(rate.panel) != "") choose(rate.panel);
    std::vector<std::string> arguments{"--seconds", "1"};
    arguments.insert(arguments.end(), rate.arguments.begin(), rate.arguments.end());
    const ProcessResult result = repeat(arguments);
    ASSERT_TRUE(result.exited) << result.err;
    ASSERT_EQ(result.exitStatus, 0) << result.err << result.out;
    if (std::string(rate.said) != "") {
        EXPECT_TRUE(std::regex_search(result.out, std::regex(rate.said))) << result.out;
    }

    const nlohmann::json json = nlohmann::json::parse(readFileBytes(runs() / "index.json"));
    EXPECT_EQ(json["rateFrom"], rate.rateFrom);
    EXPECT_EQ(json["rateAssumed"], std::string(rate.rateFrom) == "assumed");
    EXPECT_EQ(json["rateWords"].is_null(), std::string(rate.rateFrom) == "given" ||
                                               std::string(rate.rateFrom) == "setting");
    if (rate.rate != 0) {
        EXPECT_EQ(json["rate"], rate.rate);
    } else {
        EXPECT_TRUE(json["rate"].is_null() || json["rate"] == 0) << json["rate"];
    }
    ASSERT_EQ(json["runs"].size(), rate.runRates.size());
    for (size_t r = 0; r < rate.runRates.size(); ++r) {
        const nlohmann::json& channel = json["runs"][r]["channels"][0];
        EXPECT_NEAR(channel["latencyMs"].get<double>(),
                    channel["latencySamples"].get<double>() * 1000.0 / rate.runRates[r], 1e-9) << "run " << r + 1;
    }
    const nlohmann::json& warnings = json["runs"][0]["warnings"];
    if (std::string(rate.warning) == "") {
        EXPECT_EQ(warnings, nlohmann::json::array());
    } else {
        ASSERT_EQ(warnings.size(), 1u) << warnings;
        EXPECT_TRUE(std::regex_match(warnings[0].get<std::string>(), std::regex(rate.warning))) << warnings[0];
    }
    for (size_t n = 0; n < rate.stated.size(); ++n)
        EXPECT_NEAR(double(json["settings"][n]["stated"]), rate.stated[n], 1e-9) << "setting " << n + 1;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RateOfASeries,
    testing::Values(
        RateCase{"FoundFromTheRecording", realtimeDevice(44100), {"--runs", "2"}, "", "recording", 44100,
                 {44100, 44100},
                 R"(run 1 of 2: input 0 441\.00 ± 0\.01 samples \(10\.000 ms\)\n  the device's rate: 44100 Hz, )"
                 R"(from \d\d,\d\d\d samples in 1 s; give --rate to set it\nrun 2 of 2: input 0 441\.00 ± 0\.01 samples )"
                 R"(\(10\.000 ms\)\n)",
                 ""},
        RateCase{"AssumedWhereTheRecordingTellsNone",
                 quickDevice("Free", 1, nlohmann::json::array({route(0, 0, 441)})), {"--runs", "1"}, "", "assumed",
                 48000, {48000},
                 R"(run 1 of 1: input 0 441\.00 ± 0\.01 samples\n  the device's rate: 48000 Hz, assumed: 51,200 )"
                 R"(samples in 1 s tell no common rate; give --rate to set it\n)",
                 ""},
        RateCase{"GivenAndTheRecordingDisagrees", realtimeDevice(44100), {"--runs", "1", "--rate", "48000"}, "",
                 "given", 48000, {48000}, R"(run 1 of 1: input 0 441\.00 ± 0\.01 samples \(9\.188 ms\)\n)",
                 R"(the recording holds 44,\d\d\d samples in 1 s, as at 44100 Hz, not the 48000 Hz given )"
                 R"(\(--rate\): check the device's rate)"},
        RateCase{"GivenAndTheRecordingAgrees", realtimeDevice(48000), {"--runs", "1", "--rate", "48000"}, "",
                 "given", 48000, {48000}, "", ""},
        // Each setting at its own rate, the stated round trip in ms at it.
        RateCase{"SettingsAtTwoRates",
                 quickDevice("Free", 1, nlohmann::json::array({route(0, 0, 441)})),
                 {"--runs", "1", "--settings", "44100/64,96000/128", "--stated", "2.9ms,128+128"},
                 "44100/64\n96000/128\n", "setting", 0, {44100, 96000}, R"(\(96000 Hz, 128 samples\): input 0 441)",
                 "", {2.9 * 44.1, 256}},
        // Settings without a rate: each setting's first run tells its own.
        RateCase{"SettingsWithoutARate", realtimeDevice(96000), {"--runs", "1", "--settings", "256,512"},
                 "256\n512\n", "recording", 96000, {96000, 96000},
                 R"(\(512 samples\): input 0 441\.00 ± 0\.01 samples \(4\.594 ms\)\n  the device's rate: 96000 Hz)",
                 ""}),
    [](const testing::TestParamInfo<RateCase>& param) { return std::string(param.param.name); });

// ---- refused before any run, in process ---------------------------------

struct Refusal {
    const char* name;
    std::vector<std::string> arguments;  // after --out FOLDER
    bool folderInUse;                    // FOLDER holds a file
    bool twoDevices;
    int status;
    const char* error;  // the whole of standard error
};

void PrintTo(const Refusal& refusal, std::ostream* out) {
    *out << refusal.name;
}

class Refused : public Series, public testing::WithParamInterface<Refusal> {};

TEST_P(Refused, BeforeAnyRun) {
    const Refusal& refusal = GetParam();
    if (refusal.folderInUse) {
        fs::create_directory(runs());
        std::ofstream(runs() / "notes.txt") << "mine";
    }
    if (refusal.twoDevices)
        configure({quickDevice("Alpha", 1, kNoRoutes), quickDevice("Beta", 1, kNoRoutes)});
    for (const std::string& variable : env()) {
        const size_t equals = variable.find('=');
        setenv(variable.substr(0, equals).c_str(), variable.substr(equals + 1).c_str(), 1);
    }
    std::vector<std::string> arguments{"--program", ASIOLOOP_EXE, "--out", runs().string()};
    arguments.insert(arguments.end(), refusal.arguments.begin(), refusal.arguments.end());

    std::ostringstream err;
    std::streambuf* previous = std::cerr.rdbuf(err.rdbuf());
    int status = 0;
    std::string out;
    {
        CapturedConsole console;
        status = runRepeat(arguments);
        out = console.text();
    }
    std::cerr.rdbuf(previous);

    std::string expected = refusal.error;
    const size_t at = expected.find("FOLDER");
    if (at != std::string::npos) expected.replace(at, 6, runs().string());
    EXPECT_EQ(status, refusal.status);
    EXPECT_EQ(err.str(), "asioloop-repeat: " + expected + "\n");
    EXPECT_EQ(out, "");
    EXPECT_EQ(namesIn(runs()), refusal.folderInUse ? std::set<std::string>{"notes.txt"} : std::set<std::string>{});
    EXPECT_FALSE(fs::exists(runs()) && !refusal.folderInUse) << "a series folder was made";
    // No device was opened.
    for (const std::string& traced : traceLines()) EXPECT_EQ(traced.find("BASS_ASIO_Init"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Refused,
    testing::Values(
        Refusal{"SeveralDevicesAndNoDevice", {"--runs", "2"}, false, true, kRepeatBadCommand,
                "asioloop offers several devices (0 Alpha, 1 Beta): choose one with --device"},
        Refusal{"FolderNotEmpty", {}, true, false, kRepeatBadCommand,
                "FOLDER is not empty: a series goes into a new or empty folder"},
        Refusal{"NoRuns", {"--runs", "0"}, false, false, kRepeatBadCommand,
                "--runs takes a whole number from 1 to 999, not '0' (see asioloop-repeat --help)"},
        Refusal{"DeviceNotANumber", {"--device", "Beta"}, false, false, kRepeatBadCommand,
                "--device takes a device's number from asioloop's list, not 'Beta' (see asioloop-repeat --help)"},
        Refusal{"ValueAfterEquals", {"--seconds=2s"}, false, false, kRepeatBadCommand,
                "--seconds takes a whole number from 0 to 4294967, not '2s' (see asioloop-repeat --help)"},
        Refusal{"ArgumentAfterOptionsEnd", {"--", "--runs"}, false, false, kRepeatBadCommand,
                "unexpected argument --runs (see asioloop-repeat --help)"},
        Refusal{"NegativeTimeout", {"--timeout", "-1"}, false, false, kRepeatBadCommand,
                "--timeout takes a whole number of seconds from 0 to 4294967, not '-1' (see asioloop-repeat --help)"},
        Refusal{"RateNotANumber", {"--rate", "44.1k"}, false, false, kRepeatBadCommand,
                "--rate takes the device's sample rate in Hz (hertz), a whole number from 4000 to 768000, such as "
                "48000 for 48 kHz; not '44.1k' (see asioloop-repeat --help)"},
        Refusal{"RateInKilohertz", {"--rate", "96"}, false, false, kRepeatBadCommand,
                "--rate takes the device's sample rate in Hz (hertz), a whole number from 4000 to 768000, such as "
                "48000 for 48 kHz; not '96' (see asioloop-repeat --help)"},
        Refusal{"NoProgram", {"--program", "/nonexistent/asioloop"}, false, false, kRepeatNoProgram,
                "no asioloop at /nonexistent/asioloop (see --program)"},
        Refusal{"SettingsWithAnEmptyItem", {"--settings", "64,,128"}, false, false, kRepeatBadCommand,
                "--settings: setting 2 is empty: put one buffer size between each pair of commas (see "
                "asioloop-repeat --help)"},
        Refusal{"BufferOfNothing", {"--settings", "64,0"}, false, false, kRepeatBadCommand,
                "--settings: setting 2, \"0\": a buffer of 0 samples holds no audio (see asioloop-repeat --help)"},
        Refusal{"StatedForTooFewSettings", {"--settings", "64,128", "--stated", "288+320"}, false, false,
                kRepeatBadCommand,
                "--stated: 1 stated value for 2 settings: give one per setting, in the same order, with a comma "
                "between (see asioloop-repeat --help)"},
        Refusal{"StatedSamplesWithDecimals", {"--stated", "5.6+6.3"}, false, false, kRepeatBadCommand,
                "--stated: stated value 1, \"5.6+6.3\": the input part \"5.6\" has decimals: samples are whole; for "
                "milliseconds write 5.6ms (see asioloop-repeat --help)"},
        Refusal{"BufferTooLarge", {"--settings", "64,70000"}, false, false, kRepeatBadCommand,
                "--settings: setting 2, \"70000\": a buffer of 70000 samples is too large: the largest is 65536 "
                "samples (see asioloop-repeat --help)"},
        Refusal{"StatedInMillisecondsWithNoRate", {"--settings", "128", "--stated", "5.6ms+6.3ms"}, false, false,
                kRepeatBadCommand,
                "--stated 5.6ms+6.3ms is in milliseconds: give the device's rate with --rate (or as RATE/BUFFER in "
                "--settings) (see asioloop-repeat --help)"},
        Refusal{"StatedWithADecimalComma", {"--rate", "48000", "--settings", "64,128", "--stated", "5,6ms"}, false,
                false, kRepeatBadCommand,
                "--stated: stated value 1, \"5\": 5 samples is less than one buffer of 64: for 5.6 ms write 5.6ms, "
                "with a point (see asioloop-repeat --help)"}),
    [](const testing::TestParamInfo<Refusal>& param) { return std::string(param.param.name); });

// Something else waited for the program (or SIGCHLD was ignored on the
// way): the runner finds it gone and its status with it. How the run ended
// is unknown, and such a run fails rather than passing for one done.
pid_t collectAndLose(pid_t pid, int* status, int options) {
    waitpid(pid, status, options);
    errno = ECHILD;
    return -1;
}

TEST_F(Series, RunWhoseEndIsLostFails) {
    configure({quickDevice("Only", 1, nlohmann::json::array({route(0, 0, 131)}))});
    for (const std::string& variable : env()) {
        const size_t equals = variable.find('=');
        setenv(variable.substr(0, equals).c_str(), variable.substr(equals + 1).c_str(), 1);
    }
    std::ostringstream err;
    std::streambuf* previous = std::cerr.rdbuf(err.rdbuf());
    int status = 0;
    std::string out;
    collectChild = collectAndLose;
    {
        CapturedConsole console;
        status = runRepeat({"--program", ASIOLOOP_EXE, "--out", runs().string(), "--runs", "2", "--seconds", "1"});
        out = console.text();
    }
    collectChild = waitpid;
    std::cerr.rdbuf(previous);

    EXPECT_EQ(status, kRepeatRunFailed);
    EXPECT_EQ(err.str(), "asioloop-repeat: run 1 of 2 failed: asioloop ended, but how is unknown: its exit status was "
                         "lost; its last line: \"Deintialised ASIO subsystem\"\n");
    EXPECT_EQ(out, "");
    // Not kept, with no page of no runs: its folder holds what the program
    // printed and the files it left.
    EXPECT_EQ(namesIn(runs()), std::set<std::string>{"run-01"});
    expectRunFolder(runs() / "run-01", 1);
}

// ---- a program that does not end ----------------------------------------

// Each case is a series of three whose second run hangs (hung-program, which
// runs the real program at the other starts), ended by the time limit or by
// a second CTRL+C, with some state the runner's parent handed down. Every
// case ends the same way: the hung program is gone when the runner ends, the
// first run is kept and summarised, and no third run starts.
enum class Stop { timeLimit, secondCtrlC };
enum class Inherited { nothing, sigchldIgnored, sigintBlocked, stdinClosed };

struct HungRun {
    const char* name;
    const char* at;     // where it hangs: "before" its first question, "after" the answer to its last
    bool ignoresCtrlC;  // so that only the end for good ends it
    Stop stop;
    Inherited inherited;
    bool wrapped = false;  // started by a shell script that waits for it: the run's program is the script
};

void PrintTo(const HungRun& hung, std::ostream* out) {
    *out << hung.name;
}

const HungRun kHungRuns[] = {
    {"TimeLimitBeforeTheFirstQuestion", "before", false, Stop::timeLimit, Inherited::nothing},
    {"TimeLimitAfterTheLastAnswerIgnoringCtrlC", "after", true, Stop::timeLimit, Inherited::nothing},
    {"SecondCtrlC", "after", false, Stop::secondCtrlC, Inherited::nothing},
    {"SecondCtrlCIgnoredByTheProgram", "before", true, Stop::secondCtrlC, Inherited::nothing},
    {"SigchldIgnored", "before", false, Stop::timeLimit, Inherited::sigchldIgnored},
    {"SigintBlocked", "after", false, Stop::secondCtrlC, Inherited::sigintBlocked},
    {"StandardInputClosed", "after", false, Stop::timeLimit, Inherited::stdinClosed},
    // The script ends at the first CTRL+C; what it started, which ignores
    // CTRL+C, is ended with it all the same.
    {"WrappedTimeLimit", "before", true, Stop::timeLimit, Inherited::nothing, true},
    {"WrappedSecondCtrlC", "after", true, Stop::secondCtrlC, Inherited::nothing, true},
};

// What the runner gets from its parent, set in the child before exec.
std::function<void()> inheritedState(Inherited inherited) {
    switch (inherited) {
        case Inherited::nothing:
            return nullptr;
        case Inherited::sigchldIgnored:
            return [] { signal(SIGCHLD, SIG_IGN); };
        case Inherited::sigintBlocked:
            return [] {
                sigset_t interrupt;
                sigemptyset(&interrupt);
                sigaddset(&interrupt, SIGINT);
                sigprocmask(SIG_BLOCK, &interrupt, nullptr);
            };
        case Inherited::stdinClosed:
            return [] { close(0); };
    }
    return nullptr;
}

// The series of a hung run, as the runner (argv) runs with the folder where
// hung-program counts its starts and says it hangs: CTRL+C goes to the
// runner alone once the program hangs, and the second once the runner has
// taken the first.
struct HungSeries {
    ProcessResult result;
    int ctrlCs = 0;
};

HungSeries runHungSeries(const HungRun& hung, ProcessOptions options, const fs::path& folder,
                         const std::string& windowsFolder) {
    options.env.insert(options.env.end(), {"HUNG_PROGRAM_FOLDER=" + windowsFolder, "HUNG_PROGRAM_RUN=2",
                                           std::string("HUNG_PROGRAM_AT=") + hung.at,
                                           std::string("HUNG_PROGRAM_IGNORES=") + (hung.ignoresCtrlC ? "ctrl-c" : "")});
    options.inChild = inheritedState(hung.inherited);
    auto ctrlCs = std::make_shared<int>(0);
    if (hung.stop == Stop::secondCtrlC) {
        const fs::path hanging = folder / "hanging";
        options.watch = [ctrlCs, hanging](pid_t runner, const std::string&) {
            if (*ctrlCs == 0 && fs::exists(hanging)) {
                kill(runner, SIGINT);
                *ctrlCs = 1;
            } else if (*ctrlCs == 1 && !signalPending(runner, SIGINT)) {
                kill(runner, SIGINT);
                *ctrlCs = 2;
            }
        };
    }
    HungSeries series;
    const bool underWine = !wineTarget.wine.empty() && options.argv.front() == wineTarget.wine;
    series.result = underWine ? runUnderWine(options) : runProcess(options);
    series.ctrlCs = *ctrlCs;
    return series;
}

// The hung programs of the case still there, found by the folder their
// environment names: a Windows program under Wine cannot learn its own Linux
// process id (a file it opens, /proc/self too, is opened by the server).
std::vector<pid_t> hungProgramsOf(const std::string& folderGiven) {
    const std::string variable = "HUNG_PROGRAM_FOLDER=" + folderGiven;
    std::vector<pid_t> found;
    std::error_code error;
    for (fs::directory_iterator entry("/proc", error), end; !error && entry != end; entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const auto pid = static_cast<pid_t>(std::stol(name));
        const std::string command = readFileBytes(entry->path() / "cmdline");
        if (processGone(pid) || command.substr(0, command.find('\0')).find("hung-program") == std::string::npos)
            continue;
        const std::string environment = '\0' + readFileBytes(entry->path() / "environ") + '\0';
        if (environment.find('\0' + variable + '\0') != std::string::npos) found.push_back(pid);
    }
    return found;
}

// A hung program left behind under Wine (the wrapper or its child) is a
// failure, and is ended here, so that nothing outlives the test.
void expectHungProgramsGone(const fs::path& folder) {
    EXPECT_TRUE(fs::exists(folder / "hanging")) << "the program never hung";
    const std::string given = windowsPath(folder);
    const bool gone = waitFor([&] { return hungProgramsOf(given).empty(); }, 30);
    for (const pid_t left : hungProgramsOf(given)) kill(left, SIGKILL);
    EXPECT_TRUE(gone) << "a hung program was still there 30 s after the runner ended";
}

// What every case shows: the status and the one line of the series' end,
// the first run kept and summarised, and the hung program gone. The runner
// waits for the program it ends, so it is gone at once; under Wine its
// process goes a moment after Windows says so (seconds: how long that may
// take).
void expectHungRunEnded(const HungRun& hung, const HungSeries& series, const fs::path& folder,
                        const std::string& folderGiven, const fs::path& runs, const std::string& timeLimit,
                        int goneSeconds) {
    // First, before anything else can end the test: a hung program left
    // behind is a failure, and is ended here.
    EXPECT_TRUE(fs::exists(folder / "hanging")) << "the program never hung";
    const bool gone = hungProgramsOf(folderGiven).empty() ||
                      waitFor([&] { return hungProgramsOf(folderGiven).empty(); }, goneSeconds);
    for (const pid_t left : hungProgramsOf(folderGiven)) kill(left, SIGKILL);
    EXPECT_TRUE(gone) << "a hung program was still there " << goneSeconds << " s after the runner ended";

    const ProcessResult& result = series.result;
    if (hung.stop == Stop::secondCtrlC) {
        EXPECT_EQ(series.ctrlCs, 2) << (series.ctrlCs == 1 ? "the runner never took its first CTRL+C, which stayed "
                                                            "pending"
                                                          : "the program never hung");
    }
    ASSERT_TRUE(result.exited) << (result.timedOut ? "the runner did not end" : result.err);
    const std::string expected =
        hung.stop == Stop::timeLimit
            ? "asioloop-repeat: run 2 of 3 did not end within 1 s of recording and --timeout " + timeLimit +
                  " s, and was ended; the series ends with 1 of 3 runs kept"
            : "asioloop-repeat: CTRL+C twice ended run 2 of 3, which is not kept; the series ends with 1 of 3 runs kept";
    EXPECT_EQ(result.exitStatus, hung.stop == Stop::timeLimit ? kRepeatTimedOut : kRepeatInterrupted) << result.err;
    const std::vector<std::string> errors = splitLines(result.err);
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors.back(), expected);

    const std::vector<std::string> lines = runLines(result.out);
    ASSERT_EQ(lines.size(), 1u) << result.out;
    EXPECT_EQ(lines[0].rfind("run 1 of 3: input 0 ", 0), 0u) << lines[0];
    EXPECT_EQ(namesIn(runs), (std::set<std::string>{"run-01", "run-02", "index.html", "index.json"}));
    EXPECT_TRUE(fs::is_regular_file(runs / "run-01" / kReport));
    EXPECT_TRUE(fs::is_regular_file(runs / "run-02" / "transcript.txt"));
    const nlohmann::json json = nlohmann::json::parse(readFileBytes(runs / "index.json"));
    EXPECT_EQ(json["runs"].size(), 1u);
    ASSERT_EQ(json["failed"].size(), 1u);
    EXPECT_EQ(json["failed"][0]["run"], 2);
    EXPECT_EQ(json["failed"][0]["reason"], hung.stop == Stop::timeLimit ? "ended after --timeout " + timeLimit + " s"
                                                                        : "was ended by a second CTRL+C");
    EXPECT_EQ(readFileBytes(folder / "starts"), "2\n") << "a run started after the hung one";
}

class HungProgram : public Series, public testing::WithParamInterface<HungRun> {};

TEST_P(HungProgram, IsEndedAndTheRunsBeforeAreKept) {
    const HungRun& hung = GetParam();
    configure({quickDevice("Only", 1, nlohmann::json::array({route(0, 0, 131)}))});
    const fs::path folder = root_.file("hung");
    fs::create_directory(folder);
    // A time limit that the runs before keep to with ease on a loaded
    // machine; the hung run never ends by itself.
    const std::string timeLimit = hung.stop == Stop::timeLimit ? "5" : "0";
    std::string program = HUNG_PROGRAM_EXE;
    if (hung.wrapped) {
        program = root_.file("wrapped.sh").string();
        std::ofstream(program) << "#!/bin/sh\n'" << HUNG_PROGRAM_EXE << "'\nexit $?\n";
        fs::permissions(program, fs::perms::owner_all);
    }
    ProcessOptions options;
    options.argv = {REPEAT_EXE, "--out", runs().string(), "--runs", "3", "--seconds", "1", "--timeout", timeLimit,
                    "--program", program};
    options.env = env();
    options.timeoutSeconds = 120;
    const HungSeries series = runHungSeries(hung, options, folder, folder.string());
    // The program the runner waits for is gone at once; one it started
    // goes a moment after its SIGKILL.
    expectHungRunEnded(hung, series, folder, folder.string(), runs(), timeLimit, hung.wrapped ? 10 : 0);
    EXPECT_EQ(runLines(series.result.out), std::vector<std::string>{"run 1 of 3: input 0 131.00 ± 0.01 samples"});
    expectRunFolder(runs() / "run-01", 1);
    expectSummary(runs(), 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, HungProgram, testing::ValuesIn(kHungRuns),
                         [](const testing::TestParamInfo<HungRun>& param) { return std::string(param.param.name); });

// The same for the Windows build under Wine: CTRL+C reaches it as Wine
// passes on a SIGINT, and the state a Windows parent hands down is not
// POSIX signals.
class RepeatUnderWineHung : public testing::TestWithParam<HungRun> {};

TEST_P(RepeatUnderWineHung, IsEndedAndTheRunsBeforeAreKept) {
    if (wineTarget.wine.empty()) GTEST_SKIP() << "needs --wine, --runner and --wineprefix";
    const HungRun& hung = GetParam();
    const fs::path programFiles = emptyWineTemp();
    TempFolder root;
    const fs::path runs = root.file("runs");
    const fs::path folder = root.file("hung");
    fs::create_directory(folder);
    const fs::path programs = windowsProgramsIn(root);
    // A start under Wine takes longer than a native one.
    const std::string timeLimit = hung.stop == Stop::timeLimit ? "15" : "0";
    ProcessOptions options;
    options.argv = {wineTarget.wine, (programs / "asioloop-repeat.exe").string(), "--runs", "3", "--seconds", "1",
                    "--timeout", timeLimit, "--out", windowsPath(runs), "--program",
                    windowsPath(programs / "hung-program.exe")};
    options.env = kWineEnvironment;
    options.timeoutSeconds = 300;
    const HungSeries series = runHungSeries(hung, options, folder, windowsPath(folder));
    expectHungRunEnded(hung, series, folder, windowsPath(folder), runs, timeLimit, 30);
    fs::create_directories(programFiles);
}

// Not SecondCtrlC: on Windows the runner passes the first CTRL+C on to the
// program, which, taking it, ends there. Wine 8 sends no console event to a
// process group (GenerateConsoleCtrlEvent fails, console or not), so under
// Wine a run is ended by its job alone, and the passing on is not seen.
INSTANTIATE_TEST_SUITE_P(Cases, RepeatUnderWineHung,
                         testing::Values(kHungRuns[0], kHungRuns[1], kHungRuns[3]),
                         [](const testing::TestParamInfo<HungRun>& param) { return std::string(param.param.name); });

// ---- the Windows build under Wine ---------------------------------------

TEST(RepeatUnderWine, ShortSeriesOfTheBuiltInDevice) {
    if (wineTarget.wine.empty()) GTEST_SKIP() << "needs --wine, --runner and --wineprefix";
    // The Windows build writes to the prefix's c:\temp, emptied first.
    const fs::path programFiles = emptyWineTemp();
    TempFolder root;
    const fs::path runs = root.file("runs");

    const uint32_t count = 2;
    ProcessOptions options;
    options.argv = {wineTarget.wine, wineTarget.runner, "--runs", std::to_string(count), "--seconds", "1", "--out",
                    windowsPath(runs)};
    options.env = {"ASIOSIM_CONFIG=", "ASIOSIM_TRACE=", "WINEDEBUG=-all", "WINEDLLOVERRIDES=mscoree,mshtml="};
    options.timeoutSeconds = 300;
    const ProcessResult result = runUnderWine(options);
    ASSERT_TRUE(result.exited) << result.err;
    EXPECT_EQ(result.exitStatus, 0) << result.out << result.err;

    const std::vector<std::string> lines = runLines(result.out);
    ASSERT_EQ(lines.size(), count) << result.out;
    for (uint32_t k = 1; k <= count; ++k) {
        EXPECT_EQ(lines[k - 1].rfind("run " + std::to_string(k) + " of " + std::to_string(count) + ": input 0 549.", 0),
                  0u)
            << lines[k - 1];
        char name[16];
        std::snprintf(name, sizeof name, "run-%02u", k);
        expectRunFolder(runs / name, 2);
    }
    EXPECT_EQ(namesIn(programFiles), std::set<std::string>{});
    EXPECT_TRUE(fs::is_regular_file(runs / "index.html"));
    EXPECT_TRUE(fs::is_regular_file(runs / "index.json"));
    fs::create_directories(programFiles);
}

// The same for a Windows build: held-output.exe, beside the runner, leaves
// a process holding its output and runs asioloop.exe. The series ends with
// the program, reading what it printed, while that process still holds on:
// it lets go only once the test tells it to.
TEST(RepeatUnderWine, ProcessLeftHoldingTheOutputDoesNotHoldTheSeries) {
    if (wineTarget.wine.empty()) GTEST_SKIP() << "needs --wine, --runner and --wineprefix";
    const fs::path programFiles = fs::path(std::getenv("WINEPREFIX")) / "drive_c" / "temp";
    fs::remove_all(programFiles);
    fs::create_directories(programFiles);
    TempFolder root;
    const fs::path runs = root.file("runs");
    const fs::path held = root.file("held");
    fs::create_directories(held);
    const fs::path programs = windowsProgramsIn(root);

    ProcessOptions options;
    options.argv = {wineTarget.wine, (programs / "asioloop-repeat.exe").string(), "--runs", "1", "--seconds", "1",
                    "--out", windowsPath(runs), "--program", windowsPath(programs / "held-output.exe")};
    options.env = kWineEnvironment;
    options.env.push_back("HELD_OUTPUT_FOLDER=" + windowsPath(held));
    options.timeoutSeconds = 300;
    const ProcessResult result = runUnderWine(options);
    const bool holding = fs::exists(held / "holding");
    std::ofstream(held / "release") << "release\n";
    EXPECT_TRUE(!holding || waitFor([&] { return !fs::exists(held / "holding"); }, 60))
        << "the process left behind did not let go within 60 s of its release";
    ASSERT_TRUE(result.exited) << (result.timedOut ? "the series waited for the process left behind" : result.err);
    EXPECT_EQ(result.exitStatus, 0) << result.out << result.err;
    EXPECT_TRUE(holding) << "no process was left holding the output";
    const std::vector<std::string> lines = runLines(result.out);
    ASSERT_EQ(lines.size(), 1u) << result.out;
    EXPECT_EQ(lines[0].rfind("run 1 of 1: input 0 549.", 0), 0u) << lines[0];
    EXPECT_EQ(splitLines(readFileBytes(runs / "run-01" / "transcript.txt")).back(), "Deintialised ASIO subsystem");
    fs::create_directories(programFiles);
}

// A run that hits its time limit, with the runner started as users start
// it: by itself, its output and its errors into one pipe as `2>&1 | tee`
// gives them; from a batch file; and with its output piped to another
// program in a batch file. The run's program is a wrapper whose child hangs,
// ignoring CTRL+C and CTRL+BREAK: both are ended, and nothing else is. The
// batch file goes on to its next line, the page is written, and the program
// that reads the runner's output keeps every line. (Wine's cmd passes a
// pipe on through a file once the first program has ended, and sends
// standard error around it even with 2>&1: the order of the two streams is
// seen in the first case.)
enum class Caller { oneStream, batchFile, pipe };

struct CallerCase {
    const char* name;
    Caller caller;
};

void PrintTo(const CallerCase& caller, std::ostream* out) {
    *out << caller.name;
}

class RepeatUnderWineTimeLimit : public testing::TestWithParam<CallerCase> {};

TEST_P(RepeatUnderWineTimeLimit, EndsTheRunAloneAndTheSeriesGoesOn) {
    if (wineTarget.wine.empty()) GTEST_SKIP() << "needs --wine, --runner and --wineprefix";
    const CallerCase& caller = GetParam();
    const fs::path programFiles = emptyWineTemp();
    TempFolder root;
    const fs::path programs = windowsProgramsIn(root);
    const fs::path runs = programs / "runs";
    const fs::path folder = root.file("hung");
    fs::create_directory(folder);

    // The batch files name nothing but their own folder: cmd reads them in
    // the console's code page.
    const std::string series =
        "\"%~dp0asioloop-repeat.exe\" --runs 3 --seconds 1 --timeout 15 --out \"%~dp0runs\" --program "
        "\"%~dp0hung-program.exe\"";
    std::ofstream(programs / "series.bat", std::ios::binary)
        << "@echo off\r\n" << series << "\r\necho next line ran, status %ERRORLEVEL%\r\n";
    std::ofstream(programs / "piped.bat", std::ios::binary)
        << "@echo off\r\n" << series << " | find \"run\"\r\necho next line ran\r\n";

    ProcessOptions options;
    switch (caller.caller) {
        case Caller::oneStream:
            options.argv = {wineTarget.wine, (programs / "asioloop-repeat.exe").string(), "--runs", "3", "--seconds",
                            "1", "--timeout", "15", "--out", windowsPath(runs), "--program",
                            windowsPath(programs / "hung-program.exe")};
            options.inChild = [] { dup2(1, 2); };
            break;
        case Caller::batchFile:
            options.argv = {wineTarget.wine, "cmd", "/c", windowsPath(programs / "series.bat")};
            break;
        case Caller::pipe:
            options.argv = {wineTarget.wine, "cmd", "/c", windowsPath(programs / "piped.bat")};
            break;
    }
    options.env = kWineEnvironment;
    options.env.insert(options.env.end(), {"HUNG_PROGRAM_FOLDER=" + windowsPath(folder), "HUNG_PROGRAM_RUN=2",
                                           "HUNG_PROGRAM_AT=before", "HUNG_PROGRAM_IGNORES=ctrl-c",
                                           "HUNG_PROGRAM_WRAPS=1"});
    options.timeoutSeconds = 300;
    const ProcessResult result = runUnderWine(options);

    // First, before anything else can end the test.
    expectHungProgramsGone(folder);

    ASSERT_TRUE(result.exited) << (result.timedOut ? "the runner did not end" : result.err);
    const std::string limitLine = "asioloop-repeat: run 2 of 3 did not end within 1 s of recording and --timeout 15 "
                                  "s, and was ended; the series ends with 1 of 3 runs kept";
    // The runner's lines, in their order: run 1's, the time limit's, and
    // the summary's.
    const auto said = [&](const std::string& text) {
        std::vector<std::string> kinds;
        for (const std::string& line : splitLines(text)) {
            if (line.rfind("run 1 of 3: input 0 549.", 0) == 0) kinds.push_back("run 1");
            if (line == limitLine) kinds.push_back("time limit");
            if (line.rfind("Wrote ", 0) == 0) kinds.push_back("summary");
        }
        return kinds;
    };
    const std::vector<std::string> lines = splitLines(result.out);
    ASSERT_FALSE(lines.empty()) << result.err;
    if (caller.caller == Caller::oneStream) {
        EXPECT_EQ(said(result.out), (std::vector<std::string>{"run 1", "time limit", "summary"})) << result.out;
        EXPECT_EQ(result.exitStatus, kRepeatTimedOut) << result.out;
    } else {
        EXPECT_EQ(said(result.out), (std::vector<std::string>{"run 1", "summary"})) << result.out;
        EXPECT_EQ(said(result.err), std::vector<std::string>{"time limit"}) << result.err;
        EXPECT_EQ(lines.back(), caller.caller == Caller::batchFile ? "next line ran, status 5" : "next line ran")
            << result.out;
    }

    EXPECT_EQ(namesIn(runs), (std::set<std::string>{"run-01", "run-02", "index.html", "index.json"}));
    EXPECT_TRUE(fs::is_regular_file(runs / "run-01" / kReport));
    EXPECT_EQ(readFileBytes(folder / "starts"), "2\n") << "a run started after the hung one";
    fs::create_directories(programFiles);
}

INSTANTIATE_TEST_SUITE_P(Callers, RepeatUnderWineTimeLimit,
                         testing::Values(CallerCase{"ByItselfIntoOnePipe", Caller::oneStream},
                                         CallerCase{"FromABatchFile", Caller::batchFile},
                                         CallerCase{"PipedToAnotherProgram", Caller::pipe}),
                         [](const testing::TestParamInfo<CallerCase>& param) { return std::string(param.param.name); });

// The user closes the console of a series whose run hangs in a wrapper's
// child that ignores CTRL+C and CTRL+BREAK. close-console.exe starts the
// runner in a console of its own and, once the program hangs, delivers
// CTRL_CLOSE_EVENT to the runner alone, as Windows does: the runner's
// handler must end the run's job itself, since no event reaches the
// program from us. Then Windows ends the runner (Ended), or, as Wine does,
// leaves it to end the series (EndsItself). Nothing of the series outlives
// it either way; left to end, it says what ended the run, not that the run
// failed.
struct ClosingCase {
    const char* name;
    const char* mode;
};

void PrintTo(const ClosingCase& closing, std::ostream* out) {
    *out << closing.name;
}

class RepeatUnderWineConsoleClosed : public testing::TestWithParam<ClosingCase> {};

TEST_P(RepeatUnderWineConsoleClosed, EndsTheRunningProgramsJob) {
    if (wineTarget.wine.empty()) GTEST_SKIP() << "needs --wine, --runner and --wineprefix";
    const ClosingCase& closing = GetParam();
    const fs::path programFiles = emptyWineTemp();
    TempFolder root;
    const fs::path programs = windowsProgramsIn(root);
    const fs::path runs = root.file("runs");
    const fs::path folder = root.file("hung");
    fs::create_directory(folder);

    ProcessOptions options;
    options.argv = {wineTarget.wine, (programs / "close-console.exe").string(), closing.mode,
                    windowsPath(folder / "hanging"), windowsPath(programs / "asioloop-repeat.exe"), "--runs", "3",
                    "--seconds", "1", "--out", windowsPath(runs), "--program",
                    windowsPath(programs / "hung-program.exe")};
    options.env = kWineEnvironment;
    options.env.insert(options.env.end(), {"HUNG_PROGRAM_FOLDER=" + windowsPath(folder), "HUNG_PROGRAM_RUN=1",
                                           "HUNG_PROGRAM_AT=before", "HUNG_PROGRAM_IGNORES=ctrl-c",
                                           "HUNG_PROGRAM_WRAPS=1"});
    options.timeoutSeconds = 300;
    const ProcessResult result = runUnderWine(options);

    // First, before anything else can end the test.
    expectHungProgramsGone(folder);

    ASSERT_TRUE(result.exited) << (result.timedOut ? "the runner did not end" : result.err);
    EXPECT_EQ(result.exitStatus, 0) << result.out << result.err;
    const std::vector<std::string> lines = splitLines(result.out);
    ASSERT_FALSE(lines.empty()) << result.err;
    // Ended, the runner may still end by itself first, in the handler's
    // grace: what it said is not looked at.
    if (std::string(closing.mode) == "wait") {
        EXPECT_EQ(lines.back(), "the program ended by itself with status " + std::to_string(kRepeatHungUp))
            << result.out << result.err;
        const std::vector<std::string> errors = splitLines(result.err);
        ASSERT_FALSE(errors.empty());
        EXPECT_EQ(errors.back(), "asioloop-repeat: the console's closing ended run 1 of 3, which is not kept; the "
                                 "series ends with 0 of 3 runs kept");
    }
    EXPECT_EQ(readFileBytes(folder / "starts"), "1\n") << "a run started after the closing";
    fs::create_directories(programFiles);
}

INSTANTIATE_TEST_SUITE_P(Closings, RepeatUnderWineConsoleClosed,
                         testing::Values(ClosingCase{"Ended", "end"}, ClosingCase{"EndsItself", "wait"}),
                         [](const testing::TestParamInfo<ClosingCase>& param) { return std::string(param.param.name); });

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const std::string value = arg.substr(arg.find('=') + 1);
        if (arg.rfind("--wine=", 0) == 0) wineTarget.wine = value;
        if (arg.rfind("--runner=", 0) == 0) wineTarget.runner = value;
        if (arg.rfind("--wineprefix=", 0) == 0) setenv("WINEPREFIX", value.c_str(), 1);
    }
    return RUN_ALL_TESTS();
}

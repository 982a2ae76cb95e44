// The guided series against the stand-in: answer sequences as a user types
// them (defaults, settings with stated milliseconds, bad answers asked again,
// the device asked from the program's list, input that ends), the folder it
// makes beside the runner or under Documents, its wait for Enter; --open on
// the runner and the viewer through $BROWSER; and what a failed run's lines
// say to do. Under Wine, the Windows runner guided from a folder named
// beyond ASCII, its page opened through $BROWSER.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <set>

#include <fcntl.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "process.h"
#include "repeat.h"
#include "test_support.h"
#include "wine.h"
#include "wine_target.h"

namespace fs = std::filesystem;

namespace {

const std::string kRate = "The device's sample rate in Hz, as the DAW's audio settings show it [48000]: ";
const std::string kSettings =
    "The buffer sizes to measure, with a comma between (64,128,256) [the size the driver is set to now]: ";
const std::string kStated =
    "The DAW's stated input and output latency, as IN+OUT in samples or ms (288+320, 5.6ms+6.3ms) [none]: ";
const std::string kStatedEach = "The DAW's stated input and output latency at each, with a comma between, as IN+OUT "
                                "in samples or ms (288+320, 5.6ms+6.3ms) [none]: ";
const std::string kRuns = "Runs [3]: ";
const std::string kRunsEach = "Runs at each buffer size [3]: ";
const std::string kDevice = "Which device, by its number in the list: ";
const std::string kEnter = "Press Enter to close this window.";
const std::string kInputEnded =
    "asioloop-repeat: the input ended before every question was answered; nothing was run\n";
const std::regex kTimeName(R"(\d{4}-\d\d-\d\d \d\d\.\d\d)");

nlohmann::json quickDevice(const std::string& name, int latency) {
    nlohmann::json device = {{"name", name}, {"clock", "freewheel"}, {"maxTicks", 200}, {"noise", 0.0}};
    device["outputs"] = nlohmann::json::array({nlohmann::json::object(), nlohmann::json::object()});
    device["inputs"] = nlohmann::json::array({nlohmann::json::object()});
    device["routes"] = nlohmann::json::array({{{"from", 0}, {"to", 0}, {"latency", latency}}});
    return device;
}

std::vector<std::string> linesStarting(const std::string& out, const std::string& head) {
    std::vector<std::string> lines;
    for (const std::string& line : splitLines(out))
        if (line.rfind(head, 0) == 0) lines.push_back(line);
    return lines;
}

// What the runner said before its first run: its questions, each with the
// answer shown after it, and what was wrong with an answer.
std::vector<std::string> dialogue(const std::string& out) {
    std::vector<std::string> lines;
    for (const std::string& line : splitLines(out)) {
        if (line.rfind("The runs go to ", 0) == 0) break;
        lines.push_back(line);
    }
    return lines;
}

// The stand-in's folders, and a browser that notes the page it is given.
class Guided : public testing::Test {
protected:
    void SetUp() override {
        fs::create_directory(files());
        const fs::path browser = root_.file("browser.sh");
        std::ofstream(browser) << "#!/bin/sh\nprintf '%s' \"$1\" > '" << opened().string() << ".tmp' && mv '"
                               << opened().string() << ".tmp' '" << opened().string() << "'\n";
        fs::permissions(browser, fs::perms::owner_all);
    }

    fs::path files() const { return root_.file("files"); }
    fs::path runs() const { return root_.file("runs"); }
    fs::path opened() const { return root_.file("opened.txt"); }
    fs::path trace() const { return root_.file("trace.txt"); }

    void configure(const std::vector<nlohmann::json>& devices) {
        std::ofstream(root_.file("device.json")) << nlohmann::json{{"devices", devices}}.dump();
    }
    void choose(const std::string& lines) {
        std::ofstream(root_.file("panel.txt")) << lines;
        panel_ = true;
    }

    // Never the machine's own browser: $BROWSER is always the note-taker.
    ProcessOptions options(const std::string& program, const std::vector<std::string>& arguments) const {
        ProcessOptions process;
        process.argv = {program};
        process.argv.insert(process.argv.end(), arguments.begin(), arguments.end());
        process.env = {"ASIOLOOP_TEMP_DIR=" + files().string(),
                       "ASIOSIM_CONFIG=" + (fs::exists(root_.file("device.json")) ? root_.file("device.json").string() : ""),
                       "ASIOSIM_TRACE=" + trace().string(),
                       "ASIOSIM_PANEL=" + (panel_ ? root_.file("panel.txt").string() : ""),
                       "BROWSER=" + root_.file("browser.sh").string()};
        process.timeoutSeconds = 120;
        return process;
    }

    // The page the browser was given, once it has been.
    std::string openedPage() const {
        if (!waitFor([&] { return fs::exists(opened()); }, 30)) return "(no page opened)";
        return readFileBytes(opened());
    }

    // The times the device was opened, by its number.
    int deviceStarts(const std::string& device) const {
        int starts = 0;
        for (const std::string& line : splitLines(readFileBytes(trace())))
            starts += line.rfind("BASS_ASIO_Init(" + device + ",", 0) == 0 ? 1 : 0;
        return starts;
    }

    TempFolder root_;
    bool panel_ = false;
};

// ---- answer sequences -----------------------------------------------------

struct Answers {
    const char* name;
    bool twoDevices;
    std::vector<std::string> arguments;  // beside --guided --out FOLDER --seconds 1
    std::string panel;                   // the buffer sizes chosen in the driver's panel, a line each
    std::string input;
    int status;
    std::vector<std::string> dialogue;  // standard output up to "The runs go to"
    std::vector<std::string> runLines;  // as patterns
    const char* device;                 // the device every run opened; "": none opened
};

void PrintTo(const Answers& answers, std::ostream* out) {
    *out << answers.name;
}

class GuidedAnswers : public Guided, public testing::WithParamInterface<Answers> {};

TEST_P(GuidedAnswers, RunTheSeriesTheyDescribe) {
    const Answers& answers = GetParam();
    if (answers.twoDevices)
        configure({quickDevice("Alpha", 77), quickDevice("Beta", 131)});
    else
        configure({quickDevice("Only", 131)});
    if (!answers.panel.empty()) choose(answers.panel);
    std::vector<std::string> arguments{"--guided", "--out", runs().string(), "--seconds", "1"};
    arguments.insert(arguments.end(), answers.arguments.begin(), answers.arguments.end());
    ProcessOptions process = options(REPEAT_EXE, arguments);
    process.input = answers.input;
    const ProcessResult result = runProcess(process);
    ASSERT_TRUE(result.exited) << result.err;
    EXPECT_EQ(result.exitStatus, answers.status) << result.err << result.out;
    EXPECT_EQ(dialogue(result.out), answers.dialogue) << result.out;

    const std::vector<std::string> lines = linesStarting(result.out, "run ");
    ASSERT_EQ(lines.size(), answers.runLines.size()) << result.out;
    for (size_t k = 0; k < lines.size(); ++k)
        EXPECT_TRUE(std::regex_match(lines[k], std::regex(answers.runLines[k]))) << lines[k];
    if (std::string(answers.device).empty()) {
        // Nothing ran, and no folder was left.
        EXPECT_EQ(result.err, kInputEnded);
        EXPECT_FALSE(fs::exists(runs()));
        EXPECT_EQ(result.out.find(kEnter), std::string::npos);
        EXPECT_EQ(deviceStarts("0") + deviceStarts("1"), 0);
        return;
    }
    EXPECT_EQ(result.err, "");
    // Each run opens its device twice: before its panel and after.
    EXPECT_EQ(deviceStarts(answers.device), 2 * static_cast<int>(lines.size()));
    EXPECT_EQ(openedPage(), (runs() / "index.html").string());
    // The closing prompt comes last, after the page is written.
    EXPECT_EQ(splitLines(result.out).back(), kEnter);
}

const std::string kTwoRuns = R"(run [12] of 2: input 0 131\.00 ± 0\.01 samples \(2\.729 ms\))";

INSTANTIATE_TEST_SUITE_P(
    Sequences, GuidedAnswers,
    testing::Values(
        Answers{"DefaultsOnly", false, {}, "", "\n\n\n\n\n", 0,
                {kRate, kSettings, kStated, kRuns},
                {R"(run 1 of 3: input 0 131\.00 ± 0\.01 samples \(2\.729 ms\))",
                 R"(run 2 of 3: input 0 131\.00 ± 0\.01 samples \(2\.729 ms\))",
                 R"(run 3 of 3: input 0 131\.00 ± 0\.01 samples \(2\.729 ms\))"},
                "0"},
        Answers{"SettingsWithStatedMilliseconds", false, {}, "64\n128\n", "44100\n64, 128\n2ms+1ms,3ms+3ms\n1\n\n", 0,
                {kRate + "44100", kSettings + "64, 128", kStatedEach + "2ms+1ms,3ms+3ms", kRunsEach + "1"},
                {R"(run 1 of 2 \(64 samples\): input 0 131\.00 ± 0\.01 samples \(2\.971 ms\))",
                 R"(run 2 of 2 \(128 samples\): input 0 131\.00 ± 0\.01 samples \(2\.971 ms\))"},
                "0"},
        Answers{"BadAnswersAreAskedAgain", false, {}, "", "96\n\n64,,128\n\n5.6+6.3\n\n0\n2\n\n", 0,
                {kRate + "96",
                 "  --rate takes the device's sample rate in Hz (hertz), a whole number from 4000 to 768000, such as "
                 "48000 for 48 kHz; not '96'",
                 kRate, kSettings + "64,,128",
                 "  --settings: setting 2 is empty: put one buffer size between each pair of commas", kSettings,
                 kStated + "5.6+6.3",
                 "  --stated: stated value 1, \"5.6+6.3\": the input part \"5.6\" has decimals: samples are whole; "
                 "for milliseconds write 5.6ms",
                 kStated, kRuns + "0", "  --runs takes a whole number from 1 to 999, not '0'", kRuns + "2"},
                {kTwoRuns, kTwoRuns},
                "0"},
        // Options given stand, and their questions are not asked; the one
        // stated value left over from them is held against the settings.
        Answers{"OptionsGivenStand", false, {"--rate", "48000", "--stated", "288+320"}, "128\n", "64,128\n128\n\n", 0,
                {kSettings + "64,128",
                 "  --stated: 1 stated value for 2 settings: give one per setting, in the same order, with a comma "
                 "between",
                 kSettings + "128", kRuns},
                {R"(run 1 of 3 \(128 samples\): input 0 131\.00 ± 0\.01 samples \(2\.729 ms\))",
                 R"(run 2 of 3 \(128 samples\): input 0 131\.00 ± 0\.01 samples \(2\.729 ms\))",
                 R"(run 3 of 3 \(128 samples\): input 0 131\.00 ± 0\.01 samples \(2\.729 ms\))"},
                "0"},
        // The device is asked once, from the program's list, and serves
        // every run.
        Answers{"SeveralDevices", true, {"--runs", "2"}, "", "\n\n\n1\n\n", 0,
                {kRate, kSettings, kStated},
                {kTwoRuns, kTwoRuns},
                "1"},
        Answers{"InputEndsAtAQuestion", false, {}, "", "\n\n", 2, {kRate, kSettings, kStated}, {}, ""},
        Answers{"InputEndsAtTheDevice", true, {}, "", "\n\n\n\n", 2, {kRate, kSettings, kStated, kRuns}, {}, ""}),
    [](const testing::TestParamInfo<Answers>& param) { return std::string(param.param.name); });

// The device's question as the runner puts it: the program's list, and a
// number that is not in it or not a number asked again.
TEST_F(Guided, DeviceIsAskedFromTheProgramsList) {
    configure({quickDevice("Alpha", 77), quickDevice("Beta", 131)});
    ProcessOptions process =
        options(REPEAT_EXE, {"--guided", "--out", runs().string(), "--seconds", "1", "--runs", "1", "--rate", "48000",
                             "--stated", "300"});
    process.input = "\n7\nBeta\n1\n\n";
    const ProcessResult result = runProcess(process);
    ASSERT_EQ(result.exitStatus, 0) << result.err << result.out;
    const std::vector<std::string> lines = splitLines(result.out);
    const auto at = std::find(lines.begin(), lines.end(), "asioloop offers several devices:");
    ASSERT_NE(at, lines.end()) << result.out;
    EXPECT_EQ(std::vector<std::string>(at + 1, at + 9),
              (std::vector<std::string>{"  ID\tDevice Name", "  0\tAlpha", "  1\tBeta", kDevice + "7",
                                        "  asioloop's list has no device 7", kDevice + "Beta",
                                        "  --device takes a device's number from asioloop's list, not 'Beta'",
                                        kDevice + "1"}));
    EXPECT_EQ(linesStarting(result.out, "run "),
              std::vector<std::string>{"run 1 of 1: input 0 131.00 ± 0.01 samples (2.729 ms)"});
}

// ---- the folder of a guided series ------------------------------------------

enum class Place { beside, nameTaken, documents };

struct FolderCase {
    const char* name;
    Place place;
};

void PrintTo(const FolderCase& folder, std::ostream* out) {
    *out << folder.name;
}

class GuidedFolder : public Guided, public testing::WithParamInterface<FolderCase> {};

std::string minuteName(std::time_t when) {
    char name[32];
    std::strftime(name, sizeof name, "%Y-%m-%d %H.%M", std::localtime(&when));
    return name;
}

// The runner copied into a folder of its own, the program named apart: the
// series goes beside that copy, or under Documents.
TEST_P(GuidedFolder, IsNamedByTheTimeWhereTheUserCanWrite) {
    const FolderCase& folder = GetParam();
    configure({quickDevice("Only", 131)});
    const fs::path programs = root_.file("Mes programmes");
    const fs::path documents = root_.file("Documents");
    fs::create_directories(programs);
    fs::copy_file(REPEAT_EXE, programs / "asioloop-repeat");
    std::set<std::string> taken;
    if (folder.place == Place::documents) std::ofstream(programs / "asioloop-runs") << "not a folder";
    if (folder.place == Place::nameTaken) {
        // This minute's name and the next's: the series starts within them.
        const std::time_t now = std::time(nullptr);
        for (const std::time_t when : {now, now + 60}) {
            taken.insert(minuteName(when));
            fs::create_directories(programs / "asioloop-runs" / minuteName(when));
        }
    }
    ProcessOptions process = options((programs / "asioloop-repeat").string(),
                                     {"--guided", "--program", ASIOLOOP_EXE, "--seconds", "1", "--runs", "1"});
    process.env.push_back("XDG_DOCUMENTS_DIR=" + documents.string());
    process.input = "\n\n\n\n";
    const ProcessResult result = runProcess(process);
    ASSERT_EQ(result.exitStatus, 0) << result.err << result.out;

    const fs::path parent = (folder.place == Place::documents ? documents : programs) / "asioloop-runs";
    std::set<std::string> made;
    for (const fs::directory_entry& entry : fs::directory_iterator(parent))
        if (taken.count(entry.path().filename().string()) == 0) made.insert(entry.path().filename().string());
    ASSERT_EQ(made.size(), 1u) << result.out;
    const std::string name = *made.begin();
    std::smatch match;
    if (folder.place == Place::nameTaken) {
        ASSERT_TRUE(std::regex_match(name, match, std::regex(R"((.*) \(2\))"))) << name;
        EXPECT_EQ(taken.count(match[1]), 1u) << name;
    } else {
        EXPECT_TRUE(std::regex_match(name, kTimeName)) << name;
    }
    EXPECT_EQ(linesStarting(result.out, "The runs go to "),
              std::vector<std::string>{"The runs go to " + (parent / name).string()});
    EXPECT_TRUE(fs::is_regular_file(parent / name / "run-01" / "ASIO PCM.txt"));
    EXPECT_EQ(openedPage(), (parent / name / "index.html").string());
}

INSTANTIATE_TEST_SUITE_P(Places, GuidedFolder,
                         testing::Values(FolderCase{"BesideTheRunner", Place::beside},
                                         FolderCase{"NameTaken", Place::nameTaken},
                                         FolderCase{"UnderDocuments", Place::documents}),
                         [](const testing::TestParamInfo<FolderCase>& param) { return std::string(param.param.name); });

// ---- the wait for Enter -----------------------------------------------------

// Whether the process is reading its standard input now (Linux /proc): the
// system call it waits in is read(0, ...).
bool readingInput(pid_t pid) {
    return readFileBytes("/proc/" + std::to_string(pid) + "/syscall").rfind("0 0x0 ", 0) == 0;
}

// The runner's input is a pipe the test writes: the answers first, Enter
// only once the runner is seen waiting for it after its closing line.
TEST_F(Guided, WaitsForEnterBeforeItEnds) {
    configure({quickDevice("Only", 131)});
    int input[2];
    ASSERT_EQ(pipe2(input, O_CLOEXEC), 0);
    const std::string answers = "\n\n\n1\n";
    ASSERT_EQ(write(input[1], answers.data(), answers.size()), static_cast<ssize_t>(answers.size()));
    ProcessOptions process = options(REPEAT_EXE, {"--guided", "--out", runs().string(), "--seconds", "1"});
    process.inChild = [&] { dup2(input[0], 0); };
    auto waited = std::make_shared<bool>(false);
    process.watch = [&, waited](pid_t runner, const std::string& out) {
        if (*waited || out.find(kEnter) == std::string::npos || !readingInput(runner)) return;
        *waited = !processGone(runner);
        EXPECT_EQ(write(input[1], "\n", 1), 1);
        close(input[1]);
    };
    const ProcessResult result = runProcess(process);
    close(input[0]);
    if (!*waited) close(input[1]);
    EXPECT_TRUE(*waited) << "the runner did not wait for Enter: " << result.out;
    ASSERT_TRUE(result.exited) << result.err;
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(splitLines(result.out).back(), kEnter);
}

// ---- --open through $BROWSER --------------------------------------------------

struct OpenCase {
    const char* name;
    bool viewer;      // asioloop-view, else the runner
    bool noBrowser;   // $BROWSER names nothing that can be started
};

void PrintTo(const OpenCase& open, std::ostream* out) {
    *out << open.name;
}

class Open : public Guided, public testing::WithParamInterface<OpenCase> {};

// The page opens once written; a browser that cannot be started is one
// line, and the program's status and output stand as without --open.
TEST_P(Open, ShowsThePageWrittenAndNeverFailsTheRun) {
    const OpenCase& open = GetParam();
    configure({quickDevice("Only", 131)});
    ProcessOptions process = options(REPEAT_EXE, {"--out", runs().string(), "--seconds", "1", "--runs", "1", "--open"});
    fs::path page = runs() / "index.html";
    if (open.viewer) {
        ProcessOptions program = options(ASIOLOOP_EXE, {});
        program.input = "1\n";
        ASSERT_EQ(runProcess(program).exitStatus, 0);
        page = root_.file("page.html");
        process = options(VIEW_EXE, {"--out", page.string(), "--open", (files() / "ASIO PCM.txt").string()});
    }
    if (open.noBrowser) process.env.back() = "BROWSER=" + root_.file("no-such-browser").string();
    const ProcessResult result = runProcess(process);
    ASSERT_TRUE(result.exited) << result.err;
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_TRUE(fs::is_regular_file(page));
    EXPECT_EQ(result.out.find(kEnter), std::string::npos);
    if (open.noBrowser) {
        EXPECT_EQ(result.err, std::string(open.viewer ? "asioloop-view" : "asioloop-repeat") +
                                  ": could not open the page: cannot start " + root_.file("no-such-browser").string() +
                                  ": No such file or directory\n");
        EXPECT_FALSE(fs::exists(opened()));
    } else {
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(openedPage(), page.string());
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, Open,
                         testing::Values(OpenCase{"Runner", false, false}, OpenCase{"Viewer", true, false},
                                         OpenCase{"RunnerWithoutABrowser", false, true},
                                         OpenCase{"ViewerWithoutABrowser", true, true}),
                         [](const testing::TestParamInfo<OpenCase>& param) { return std::string(param.param.name); });

// ---- the cause a failed run shows -------------------------------------------

struct Cause {
    const char* name;
    bool failingStart;   // the driver will not open
    bool noFolder;       // the program's folder is not there
    const char* error;   // the whole of standard error, FOLDER the program's folder
};

void PrintTo(const Cause& cause, std::ostream* out) {
    *out << cause.name;
}

class FailedRunSays : public Guided, public testing::WithParamInterface<Cause> {};

TEST_P(FailedRunSays, WhatToDo) {
    const Cause& cause = GetParam();
    nlohmann::json device = quickDevice("Only", 131);
    if (cause.failingStart) device["fail"] = {{"init", nlohmann::json::array({1})}};
    configure({device});
    if (cause.noFolder) fs::remove_all(files());
    const ProcessResult result = runProcess(options(REPEAT_EXE, {"--out", runs().string(), "--seconds", "1", "--runs", "1"}));
    ASSERT_TRUE(result.exited) << result.err;
    EXPECT_EQ(result.exitStatus, kRepeatRunFailed);
    std::string expected = cause.error;
    for (size_t at = expected.find("FOLDER"); at != std::string::npos; at = expected.find("FOLDER"))
        expected.replace(at, 6, files().string());
    EXPECT_EQ(result.err, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Causes, FailedRunSays,
    testing::Values(
        Cause{"DriverHeldElsewhere", true, false,
              "asioloop-repeat: run 1 of 1 failed: asioloop could not start the device; it said \" Could not "
              "initialise audio\"\n"
              "asioloop-repeat: another program may hold the driver: close the DAW or any program using it, and "
              "check the device's number in asioloop's list\n"},
        Cause{"NoProgramFolder", false, true,
              "asioloop-repeat: run 1 of 1 failed: asioloop wrote no report: does FOLDER exist? It said \"Could  not "
              "open output file for output channel 0\"\n"
              "asioloop-repeat: asioloop could not open its files: create the folder FOLDER, where it writes them\n"}),
    [](const testing::TestParamInfo<Cause>& param) { return std::string(param.param.name); });

// ---- the Windows build under Wine ---------------------------------------------

// The 64-bit runner guided from a folder named beyond ASCII, its answers
// piped in: the series goes beside it, and its page, by that folder's name,
// to the browser $BROWSER names (opened-page.exe, which notes it).
TEST(RepeatUnderWineGuided, BesideTheRunnerInAFolderOfAnyName) {
    if (wineTarget.wine.empty()) GTEST_SKIP() << "needs --wine, --runner and --wineprefix";
    const fs::path programFiles = emptyWineTemp();
    TempFolder root;
    const fs::path programs = root.file("Mes résultats");
    fs::create_directories(programs);
    const fs::path build = fs::path(wineTarget.runner).parent_path();
    for (const char* name : {"asioloop-repeat.exe", "asioloop.exe", "BASSASIO.dll", "opened-page.exe"})
        fs::copy_file(build / name, programs / name);
    const fs::path opened = root.file("opened.txt");

    ProcessOptions options;
    options.argv = {wineTarget.wine, (programs / "asioloop-repeat.exe").string(), "--guided", "--seconds", "1"};
    options.env = {"ASIOSIM_CONFIG=", "ASIOSIM_TRACE=", "WINEDEBUG=-all", "WINEDLLOVERRIDES=mscoree,mshtml=",
                   "LC_ALL=C.UTF-8", "BROWSER=" + windowsPath(programs / "opened-page.exe"),
                   "OPENED_PAGE_RECORD=" + windowsPath(opened)};
    options.input = "\n\n\n1\n";
    options.timeoutSeconds = 300;
    const ProcessResult result = runUnderWine(options);
    ASSERT_TRUE(result.exited) << result.err;
    EXPECT_EQ(result.exitStatus, 0) << result.out << result.err;
    EXPECT_EQ(dialogue(result.out), (std::vector<std::string>{kRate, kSettings, kStated, kRuns + "1"})) << result.out;

    std::vector<fs::path> made;
    for (const fs::directory_entry& entry : fs::directory_iterator(programs / "asioloop-runs")) made.push_back(entry);
    ASSERT_EQ(made.size(), 1u);
    EXPECT_TRUE(std::regex_match(made[0].filename().string(), kTimeName)) << made[0];
    EXPECT_EQ(linesStarting(result.out, "The runs go to "),
              std::vector<std::string>{"The runs go to " + windowsPath(made[0])});
    EXPECT_EQ(linesStarting(result.out, "run 1 of 1: input 0 549.").size(), 1u) << result.out;
    EXPECT_TRUE(fs::is_regular_file(made[0] / "run-01" / "ASIO PCM.txt"));
    ASSERT_TRUE(waitFor([&] { return fs::exists(opened); }, 60)) << "no page was opened";
    EXPECT_EQ(readFileBytes(opened), windowsPath(made[0] / "index.html"));
    EXPECT_EQ(splitLines(result.out).back(), kEnter);
    fs::create_directories(programFiles);
}

}  // namespace

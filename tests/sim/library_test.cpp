// The library's state machine, its configured failures, its settings panel
// and its call trace.
#include <gtest/gtest.h>

#include "harness.h"
#include "library.h"

using asiosim::DeviceConfig;
using asiosim::Library;
using simtest::Recorder;

namespace {

uint32_t BASSASIO_CALL silentProc(uint32_t, uint32_t, void*, uint32_t length, void*) { return length; }

DeviceConfig twoByTwo() { return simtest::testDevice({18, 17}, {16, 19}, {{0, 0, 0, 1.0}}, 16, 3); }

TEST(Library, CallsFollowTheOpenEnabledRunningStates) {
    DeviceConfig other = twoByTwo();
    other.name = "Other";
    Library lib({twoByTwo(), other}, "");

    // Closed: nothing but the device list answers.
    EXPECT_EQ(lib.controlPanel(), 0u);
    EXPECT_EQ(lib.channelGetFormat(0, 0), 0u);
    EXPECT_EQ(lib.channelEnable(0, 0, silentProc, nullptr), 0u);
    EXPECT_EQ(lib.start(0, 32), 0u);
    EXPECT_EQ(lib.stop(), 0u);
    EXPECT_EQ(lib.free(), 0u);
    EXPECT_EQ(lib.init(2, 0), 0u);

    ASSERT_EQ(lib.init(0, 0), 1u);
    EXPECT_EQ(lib.init(0, 0), 0u);
    EXPECT_EQ(lib.init(1, 0), 0u);
    EXPECT_EQ(lib.controlPanel(), 1u);
    EXPECT_EQ(lib.stop(), 1u) << "stopping an open device that is not running";

    EXPECT_EQ(lib.channelEnable(0, 2, silentProc, nullptr), 0u);
    EXPECT_EQ(lib.channelEnable(1, 0, nullptr, nullptr), 0u);
    EXPECT_EQ(lib.channelEnable(0, 0, silentProc, nullptr), 1u);
    EXPECT_EQ(lib.channelEnable(1, 1, silentProc, nullptr), 1u);

    ASSERT_EQ(lib.start(0, 32), 1u);
    EXPECT_EQ(lib.start(0, 32), 0u);
    EXPECT_EQ(lib.channelEnable(0, 1, silentProc, nullptr), 0u);
    EXPECT_EQ(lib.channelGetFormat(1, 1), 19u) << "queries still answer while running";
    EXPECT_EQ(lib.stop(), 1u);
    EXPECT_EQ(lib.stop(), 1u);
    EXPECT_EQ(lib.start(0, 32), 1u) << "a stopped device starts again";
    EXPECT_EQ(lib.free(), 1u) << "Free stops a running device";
    EXPECT_EQ(lib.free(), 0u);

    ASSERT_EQ(lib.init(1, 0), 1u);
    EXPECT_EQ(lib.free(), 1u);
}

TEST(Library, DescribesDevicesAndChannels) {
    DeviceConfig dev = twoByTwo();
    dev.inputs[0].name = std::string(31, 'x');
    dev.outputs[1].format = 1234;
    Library lib({dev}, "");

    BassAsioDeviceInfo device{};
    EXPECT_EQ(lib.getDeviceInfo(0, &device), 1u);
    EXPECT_STREQ(device.name, "Test");
    EXPECT_EQ(lib.getDeviceInfo(1, &device), 0u);
    EXPECT_EQ(lib.getDeviceInfo(0, nullptr), 0u);

    BassAsioChannelInfo info{};
    EXPECT_EQ(lib.channelGetInfo(0, 0, &info), 0u) << "closed";
    ASSERT_EQ(lib.init(0, 0), 1u);
    ASSERT_EQ(lib.channelGetInfo(0, 1, &info), 1u);
    EXPECT_STREQ(info.name, "Out 2");
    EXPECT_EQ(info.reserved[0], 0u);
    EXPECT_EQ(info.reserved[1], 1234u);
    std::memset(info.name, 'z', sizeof info.name);
    ASSERT_EQ(lib.channelGetInfo(1, 0, &info), 1u);
    EXPECT_EQ(std::string(info.name), std::string(31, 'x'));
    EXPECT_EQ(lib.channelGetInfo(1, 2, &info), 0u);
    EXPECT_EQ(lib.channelGetInfo(1, 0, nullptr), 0u);

    EXPECT_EQ(lib.channelGetFormat(0, 0), 18u);
    EXPECT_EQ(lib.channelGetFormat(0, 1), 1234u);
    EXPECT_EQ(lib.channelGetFormat(1, 0), 16u);
    EXPECT_EQ(lib.channelGetFormat(1, 2), 0u);
}

TEST(Faults, InitAndFreeFailOnTheListedCallsCountedOverTheProcess) {
    DeviceConfig dev = twoByTwo();
    dev.fail.init = {2, 4};
    dev.fail.free = {2};
    Library lib({dev}, "");

    EXPECT_EQ(lib.init(5, 0), 0u);  // call 1: no such device, still counted
    EXPECT_EQ(lib.init(0, 0), 0u);  // call 2: listed
    EXPECT_EQ(lib.free(), 0u);      // free call 1: nothing open
    EXPECT_EQ(lib.init(0, 0), 1u);  // call 3
    EXPECT_EQ(lib.free(), 0u) << "free call 2 is listed";
    EXPECT_EQ(lib.init(0, 0), 0u);  // call 4: listed
    EXPECT_EQ(lib.init(0, 0), 1u) << "the failed Free closed the device all the same";
    EXPECT_EQ(lib.free(), 1u);
}

TEST(Faults, ControlPanelStartStopAndChannelsFailAsConfigured) {
    DeviceConfig dev = twoByTwo();
    dev.fail.controlPanel = true;
    dev.fail.start = true;
    dev.fail.stop = true;
    dev.fail.enableOutput = {1};
    dev.fail.enableInput = {0};
    Library lib({dev}, "");
    ASSERT_EQ(lib.init(0, 0), 1u);

    EXPECT_EQ(lib.controlPanel(), 0u);
    EXPECT_EQ(lib.channelEnable(0, 0, silentProc, nullptr), 1u);
    EXPECT_EQ(lib.channelEnable(0, 1, silentProc, nullptr), 0u);
    EXPECT_EQ(lib.channelEnable(1, 0, silentProc, nullptr), 0u);
    EXPECT_EQ(lib.channelEnable(1, 1, silentProc, nullptr), 1u);
    EXPECT_EQ(lib.start(0, 32), 0u);
    EXPECT_EQ(lib.stop(), 0u);
    EXPECT_EQ(lib.free(), 1u);
}

TEST(Library, RefusesStateChangesFromACallback) {
    // Stopping from a callback would wait for that very callback.
    DeviceConfig dev = simtest::testDevice({18}, {}, {}, 16, 1);
    Library lib({dev}, "");
    Recorder rec(dev, [](uint32_t, uint64_t) { return 0u; });
    std::vector<uint32_t> results;
    rec.onCall = [&] {
        results = {lib.stop(), lib.free(), lib.start(0, 0), lib.init(0, 0),
                   lib.channelEnable(0, 0, silentProc, nullptr), lib.channelGetFormat(0, 0)};
    };
    ASSERT_EQ(lib.init(0, 0), 1u);
    lib.channelEnable(0, 0, &Recorder::proc, &rec);
    ASSERT_EQ(lib.start(0, 0), 1u);
    rec.waitForAnyCalls(1);
    EXPECT_EQ(lib.free(), 1u);
    EXPECT_EQ(results, (std::vector<uint32_t>{0, 0, 0, 0, 0, 18}));
}

TEST(Trace, WritesOneLinePerCallAsItReturns) {
    simtest::TempDir dir;
    const std::string path = dir.write("trace.txt", "earlier line\n");
    {
        DeviceConfig dev = twoByTwo();
        dev.fail.enableInput = {1};
        Library lib({dev}, path);
        Recorder rec(dev, [](uint32_t, uint64_t) { return 0u; });
        BassAsioDeviceInfo device{};
        BassAsioChannelInfo info{};
        lib.getDeviceInfo(0, &device);
        lib.getDeviceInfo(3, nullptr);
        lib.init(0, 1);
        lib.controlPanel();
        lib.channelGetInfo(1, 0, &info);
        lib.channelGetFormat(0, 1);
        lib.channelEnable(1, 0, &Recorder::proc, &rec);
        lib.channelEnable(1, 1, silentProc, nullptr);
        lib.start(0, 32);
        rec.waitForInputs({0}, 3);
        lib.stop();
        lib.free();
        EXPECT_NE(simtest::readFile(path).find("BASS_ASIO_Free() = 1\n"), std::string::npos)
            << "each line is flushed as the call returns";
    }
    EXPECT_EQ(simtest::maskDurations(simtest::readFile(path)),
              "earlier line\n"
              "BASS_ASIO_GetDeviceInfo(0, *) = 1\n"
              "BASS_ASIO_GetDeviceInfo(3, *) = 0\n"
              "BASS_ASIO_Init(0, 1) = 1\n"
              "BASS_ASIO_ControlPanel() = 1\n"
              "BASS_ASIO_ChannelGetInfo(1, 0, *) = 1\n"
              "BASS_ASIO_ChannelGetFormat(0, 1) = 17\n"
              "BASS_ASIO_ChannelEnable(1, 0, *, *) = 1\n"
              "BASS_ASIO_ChannelEnable(1, 1, *, *) = 0\n"
              "BASS_ASIO_Start(0, 32) = 1\n"
              "BASS_ASIO_Stop() = 1\n"
              "callbacks in 0: calls=3 bytes=96 max_us=# p99_us=#\n"
              "ticks: count=3 late=0 period_us=333.3 max_tick_us=#\n"
              "BASS_ASIO_Free() = 1\n");
}

// One process of the program, as it drives the library: open, show the
// panel, close, open again, then one run of an impulse at sample 0.
struct ProgramRun {
    uint32_t panel = 0;  // what the panel call returned
    uint32_t bufferSamples = 0;  // the input buffers' length
    size_t arrival = SIZE_MAX;   // of the impulse on input 0
};

ProgramRun runAsTheProgram(Library& lib, const DeviceConfig& dev) {
    ProgramRun run;
    EXPECT_EQ(lib.init(0, 1), 1u);
    run.panel = lib.controlPanel();
    EXPECT_EQ(lib.free(), 1u);
    EXPECT_EQ(lib.init(0, 1), 1u);
    // Float samples with no trailing bytes: the capture is the samples in a row,
    // whatever the buffer size.
    Recorder rec(dev, [](uint32_t, uint64_t n) { return n == 0 ? simtest::floatBits(1.0f) : 0u; });
    simtest::enableAll(lib, dev, rec);
    EXPECT_EQ(lib.start(0, 32), 1u);
    rec.waitForInputs({0}, dev.maxTicks);
    EXPECT_EQ(lib.stop(), 1u);
    EXPECT_EQ(lib.free(), 1u);
    run.bufferSamples = rec.lengths(0).front() / 4;
    const std::vector<unsigned char>& bytes = rec.bytes(0);
    for (size_t n = 0; n * 4 < bytes.size() && run.arrival == SIZE_MAX; ++n)
        if (bytes[n * 4 + 3] != 0) run.arrival = n;
    return run;
}

// The panel file is read by each process in turn: every showing takes the
// first line, and the device runs with that buffer size (and rate) from the
// next start on, its loop buffers included; an empty line, or none left,
// applies the last choice again, in a later process too.
TEST(Panel, EachShowingTakesTheFirstLineAndTheRunsFollowIt) {
    simtest::TempDir dir;
    const std::string panel = dir.write("panel.txt", "\xEF\xBB\xBF" "128\n\n 44100/32\r\n");
    const std::string trace = dir.file("trace.txt");
    DeviceConfig dev = simtest::testDevice({19}, {19}, {{0, 0, 10, 1.0}}, 64, 6);
    dev.loopBuffers = 2;
    {
        Library lib({dev}, trace, panel);
        const ProgramRun run = runAsTheProgram(lib, dev);
        EXPECT_EQ(run.panel, 1u);
        EXPECT_EQ(simtest::readFile(panel), "\n 44100/32\r\n");
        EXPECT_EQ(run.bufferSamples, 128u);
        EXPECT_EQ(run.arrival, 10u + 2 * 128);
    }
    {
        // A new process: an empty line applies the choice kept from the last.
        Library lib({dev}, trace, panel);
        ProgramRun run = runAsTheProgram(lib, dev);
        EXPECT_EQ(run.panel, 1u);
        EXPECT_EQ(simtest::readFile(panel), " 44100/32\r\n");
        EXPECT_EQ(run.bufferSamples, 128u);
        EXPECT_EQ(run.arrival, 10u + 2 * 128);

        run = runAsTheProgram(lib, dev);
        EXPECT_EQ(run.panel, 1u);
        EXPECT_EQ(simtest::readFile(panel), "");
        EXPECT_EQ(run.bufferSamples, 32u);
        EXPECT_EQ(run.arrival, 10u + 2 * 32);

        // With no line left, what the panel last chose stays.
        run = runAsTheProgram(lib, dev);
        EXPECT_EQ(run.panel, 1u);
        EXPECT_EQ(run.bufferSamples, 32u);
        EXPECT_EQ(run.arrival, 10u + 2 * 32);
    }
    EXPECT_EQ(simtest::readFile(panel + ".state"), "choice 44100/32\nstarts 0\n");
    // The runs' periods: 128 samples at 48 kHz, 32 at 44.1 kHz.
    const std::string text = simtest::maskDurations(simtest::readFile(trace));
    std::vector<std::string> notes;
    for (size_t at = text.find("ControlPanel"); at != std::string::npos; at = text.find("ControlPanel", at + 1)) {
        const size_t line = text.find('\n', at) + 1;
        const size_t ticks = text.find("ticks: ", line);
        notes.push_back(text.substr(line, text.find('\n', line) - line) + " | " +
                        text.substr(ticks, text.find('\n', ticks) - ticks));
    }
    EXPECT_EQ(notes, (std::vector<std::string>{
                         "panel: 48000/128 | ticks: count=6 late=0 period_us=2666.7 max_tick_us=#",
                         "panel: 48000/128, kept from before (an empty line) | ticks: count=6 late=0 "
                         "period_us=2666.7 max_tick_us=#",
                         "panel: 44100/32 | ticks: count=6 late=0 period_us=725.6 max_tick_us=#",
                         "panel: 44100/32, kept from before (no line left) | ticks: count=6 late=0 "
                         "period_us=725.6 max_tick_us=#"}));
}

// A showing that the configured fault fails takes no line: the user never
// saw the panel. A named file that is missing fails the showing.
TEST(Panel, AFailingShowingTakesNoLineAndAMissingFileFailsIt) {
    simtest::TempDir dir;
    const std::string panel = dir.write("panel.txt", "128\n");
    const std::string trace = dir.file("trace.txt");
    DeviceConfig failing = twoByTwo();
    failing.fail.controlPanel = true;
    Library lib({failing}, trace, panel);
    ASSERT_EQ(lib.init(0, 0), 1u);
    EXPECT_EQ(lib.controlPanel(), 0u);
    EXPECT_EQ(simtest::readFile(panel), "128\n");
    ASSERT_EQ(lib.free(), 1u);

    const std::string none = dir.file("none.txt").string();
    Library missing({twoByTwo()}, trace, none);
    ASSERT_EQ(missing.init(0, 0), 1u);
    EXPECT_EQ(missing.controlPanel(), 0u);
    const std::string text = simtest::readFile(trace);
    EXPECT_NE(text.find("BASS_ASIO_ControlPanel() = 0\npanel: " + none + ": cannot open the file\n"), std::string::npos)
        << text;
}

struct RefusedLine {
    std::string line;
    std::string why;
};

void PrintTo(const RefusedLine& r, std::ostream* os) { *os << testing::PrintToString(r.line); }

class PanelRefuses : public testing::TestWithParam<RefusedLine> {};

// A line that cannot be read, or a choice the device cannot run at, fails
// the showing and says why on the trace; the line is taken all the same,
// and the device keeps its rate and buffer size.
TEST_P(PanelRefuses, ALineAndSaysWhy) {
    simtest::TempDir dir;
    const std::string panel = dir.write("panel.txt", GetParam().line + "\n64\n");
    const std::string trace = dir.file("trace.txt");
    DeviceConfig dev = simtest::testDevice({18}, {18}, {{0, 0, 10, 1.0}}, 16, 2);
    dev.loopBuffers = 64;
    dev.inputs[0].hum = {1000.0, 0.001, {}, 0.0};
    Library lib({dev}, trace, panel);
    ASSERT_EQ(lib.init(0, 0), 1u);
    EXPECT_EQ(lib.controlPanel(), 0u);
    EXPECT_EQ(simtest::readFile(panel), "64\n");
    Recorder rec(dev, [](uint32_t, uint64_t) { return 0u; });
    simtest::enableAll(lib, dev, rec);
    ASSERT_EQ(lib.start(0, 32), 1u);
    rec.waitForInputs({0}, dev.maxTicks);
    ASSERT_EQ(lib.free(), 1u);
    EXPECT_EQ(rec.lengths(0).front(), 16u * 4);
    const std::string text = simtest::readFile(trace);
    EXPECT_NE(text.find("BASS_ASIO_ControlPanel() = 0\npanel: \"" + GetParam().line + "\" refused: " +
                        GetParam().why + "\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("period_us=333.3 "), std::string::npos) << text;
}

const std::string kMalformed = "must be BUFFER or RATE/BUFFER in whole numbers, such as 128 or 44100/256";

INSTANTIATE_TEST_SUITE_P(
    Table, PanelRefuses,
    testing::Values(RefusedLine{"abc", kMalformed}, RefusedLine{"-64", kMalformed}, RefusedLine{"+64", kMalformed},
                    RefusedLine{"12.5", kMalformed}, RefusedLine{"1e3", kMalformed}, RefusedLine{"64 128", kMalformed},
                    RefusedLine{"128/", kMalformed}, RefusedLine{"/128", kMalformed},
                    RefusedLine{"48000/64/2", kMalformed}, RefusedLine{"48000 / 64", kMalformed},
                    RefusedLine{"0", "the buffer size must be from 1 to 65536 samples"},
                    RefusedLine{"65537", "the buffer size must be from 1 to 65536 samples"},
                    RefusedLine{"99999999999999999999", "the buffer size must be from 1 to 65536 samples"},
                    RefusedLine{"0/64", "the rate must be from 1 to 1000000 Hz"},
                    RefusedLine{"1000001/64", "the rate must be from 1 to 1000000 Hz"},
                    // choices the device cannot run at: its hum and its loop
                    RefusedLine{"2000/64", "inputs[0].hum: 1000 Hz is not below half the sample rate (1000 Hz)"},
                    RefusedLine{"65536", "routes[0]: its latency, the jitter and 64 loop buffers of 65536 samples "
                                         "pass 4194304 samples"}));


// The line after the first line of the trace that starts with `prefix`, and
// the first line that starts with `prefix`.
std::string lineAfter(const std::string& text, const std::string& prefix) {
    const size_t at = text.find(prefix);
    if (at == std::string::npos) return "";
    const size_t next = text.find('\n', at) + 1;
    return text.substr(next, text.find('\n', next) - next);
}

std::string periodOf(const std::string& text) {
    const size_t at = text.find("period_us=");
    return at == std::string::npos ? "" : text.substr(at + 10, text.find(' ', at) - at - 10);
}

// One process of a series: what its showing of the panel returned and
// noted, and the buffer size and period it then ran at.
struct Showing {
    uint32_t result;
    std::string note;  // STATE stands for the state file's path
    uint32_t bufferSamples;
    std::string period;  // µs
};

struct PanelSeries {
    const char* name;
    std::string lines;  // the panel file: one line a process
    std::string state;  // the state file before the first process; empty: none
    bool ignores;       // the device's panelIgnoresChoice
    std::vector<Showing> showings;
};

void PrintTo(const PanelSeries& series, std::ostream* os) { *os << series.name; }

class PanelAcrossProcesses : public testing::TestWithParam<PanelSeries> {};

// Each process of a series opens the device anew, as the program does, from
// the configuration's 48000/64; what the panel last took is kept beside its
// file. 64 loop buffers let a kept 65536 pass the longest delay.
TEST_P(PanelAcrossProcesses, KeepTheLastChoice) {
    const PanelSeries& series = GetParam();
    simtest::TempDir dir;
    const std::string panel = dir.write("panel.txt", series.lines);
    const std::string state = panel + ".state";
    if (!series.state.empty()) dir.write("panel.txt.state", series.state);
    DeviceConfig dev = simtest::testDevice({19}, {19}, {{0, 0, 10, 1.0}}, 64, 6);
    dev.loopBuffers = 64;
    dev.panelIgnoresChoice = series.ignores;
    for (size_t n = 0; n < series.showings.size(); ++n) {
        const Showing& expected = series.showings[n];
        SCOPED_TRACE("process " + std::to_string(n + 1));
        const std::string trace = dir.file("trace" + std::to_string(n) + ".txt");
        {
            Library lib({dev}, trace, panel);
            const ProgramRun run = runAsTheProgram(lib, dev);
            EXPECT_EQ(run.panel, expected.result);
            EXPECT_EQ(run.bufferSamples, expected.bufferSamples);
        }
        const std::string text = simtest::readFile(trace);
        std::string note = expected.note;
        if (note.find("STATE") != std::string::npos) note.replace(note.find("STATE"), 5, state);
        EXPECT_EQ(lineAfter(text, "BASS_ASIO_ControlPanel() = "), note);
        EXPECT_EQ(periodOf(text), expected.period);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, PanelAcrossProcesses,
    testing::Values(
        // a buffer size alone keeps the rate the panel took before
        PanelSeries{"HalfAChoiceKeepsTheOtherHalf", "44100/32\n128\n\n", "", false,
                    {{1, "panel: 44100/32", 32, "725.6"},
                     {1, "panel: 44100/128", 128, "2902.5"},
                     {1, "panel: 44100/128, kept from before (an empty line)", 128, "2902.5"},
                     {1, "panel: 44100/128, kept from before (no line left)", 128, "2902.5"}}},
        PanelSeries{"ARefusedLineLeavesTheKeptChoice", "128\n12x\n", "", false,
                    {{1, "panel: 48000/128", 128, "2666.7"},
                     {0, "panel: \"12x\" refused: " + kMalformed, 128, "2666.7"}}},
        PanelSeries{"AnIgnoringPanelKeepsNothing", "128\n\n", "", true,
                    {{1, "panel: \"128\" ignored: the device stays at 48000/64", 64, "1333.3"},
                     {1, "panel: unchanged (an empty line)", 64, "1333.3"}}},
        // kept by another configuration, say; a new choice replaces it
        PanelSeries{"AKeptChoiceTheDeviceCannotRunAtIsRefused", "\n32\n", "choice 48000/65536\nstarts 0\n", false,
                    {{0, "panel: kept 48000/65536 refused: routes[0]: its latency, the jitter and 64 loop buffers of "
                         "65536 samples pass 4194304 samples", 64, "1333.3"},
                     {1, "panel: 48000/32", 32, "666.7"}}},
        PanelSeries{"AStateFileOfSomethingElseFailsTheShowing", "128\n", "choice 128\n", false,
                    {{0, "panel: STATE: line 1 is not one this library writes", 64, "1333.3"}}}),
    [](const testing::TestParamInfo<PanelSeries>& param) { return std::string(param.param.name); });

struct LateSeries {
    const char* name;
    bool panelNamed;  // starts are then counted beside its file
    std::vector<uint64_t> lateStarts;
    uint32_t lateStartBuffers;
    std::string lines;                 // the panel file, if named
    std::vector<int> runsPerProcess;   // each process's runs, one start each
    std::vector<size_t> arrivals;      // the impulse's, run after run
    std::vector<std::string> lateNotes;  // the trace's notes of the late starts
};

void PrintTo(const LateSeries& series, std::ostream* os) { *os << series.name; }

class LateStarts : public testing::TestWithParam<LateSeries> {};

// The chosen starts land whole buffers of the buffer size they run at late,
// on top of the route's 10 samples and one loop buffer; the others do not.
TEST_P(LateStarts, LandTheChosenStartsWholeBuffersLate) {
    const LateSeries& series = GetParam();
    simtest::TempDir dir;
    const std::string panel = series.panelNamed ? dir.write("panel.txt", series.lines) : "";
    const std::string trace = dir.file("trace.txt");
    DeviceConfig dev = simtest::testDevice({19}, {19}, {{0, 0, 10, 1.0}}, 64, 6);
    dev.loopBuffers = 1;
    dev.lateStarts = series.lateStarts;
    dev.lateStartBuffers = series.lateStartBuffers;
    std::vector<size_t> arrivals;
    for (int runs : series.runsPerProcess) {
        Library lib({dev}, trace, panel);
        for (int r = 0; r < runs; ++r) arrivals.push_back(runAsTheProgram(lib, dev).arrival);
    }
    EXPECT_EQ(arrivals, series.arrivals);
    std::vector<std::string> notes;
    const std::string text = simtest::readFile(trace);
    for (size_t at = text.find("late start "); at != std::string::npos; at = text.find("late start ", at + 1))
        notes.push_back(text.substr(at, text.find('\n', at) - at));
    EXPECT_EQ(notes, series.lateNotes);
}

INSTANTIATE_TEST_SUITE_P(
    Table, LateStarts,
    testing::Values(
        LateSeries{"CountedInEachProcessWithoutAPanel", false, {2}, 1, "", {3, 2},
                   {74, 138, 74, 74, 138},
                   {"late start 2: 64 samples (1 buffer)", "late start 2: 64 samples (1 buffer)"}},
        // the third run's panel takes 32 samples, and so does its late start
        LateSeries{"CountedAcrossProcessesBesideThePanel", true, {2, 3}, 2, "\n\n32\n", {1, 1, 1, 1},
                   {74, 74 + 128, 10 + 32 + 64, 10 + 32},
                   {"late start 2: 128 samples (2 buffers)", "late start 3: 64 samples (2 buffers)"}},
        LateSeries{"ProcessesOfSeveralRunsCountEveryStart", true, {3}, 1, "", {2, 2},
                   {74, 74, 138, 74}, {"late start 3: 64 samples (1 buffer)"}}),
    [](const testing::TestParamInfo<LateSeries>& param) { return std::string(param.param.name); });

}  // namespace

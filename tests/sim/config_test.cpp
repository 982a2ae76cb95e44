// Loading the device configuration: the built-in device, defaults for keys
// left out, and the configurations that must be refused with a message
// naming the offending value.
#include <gtest/gtest.h>

#include <cstdio>

#include "config.h"
#include "harness.h"

using asiosim::DeviceConfig;

namespace {

// Builds a one-device document named "D" and splices `body` into that device's object just before
// its closing brace, so `body` must begin with a comma. For example, device(R"(, "noise": 1.5)")
// gives {"devices": [{"name": "D", "noise": 1.5}]}.
std::string device(const std::string& body) { return R"({"devices": [{"name": "D")" + body + "}]}"; }

// One row of the refusal table: a configuration text and the exact error parseConfig must report
// for it.
struct BadConfig {
    std::string text;
    std::string error;  // the JSON parser's own messages are matched on their start only
};

// GoogleTest calls this to print a row's parameter in a failure message. Only the first 200
// characters of the text are printed, because some rows hold tens of thousands of taps built by
// zeroTaps. The expected error is not printed.
void PrintTo(const BadConfig& c, std::ostream* os) { *os << c.text.substr(0, 200); }

// A comma-separated run of `count` zeros, to fill a JSON list one element past a limit. For
// example, zeroTaps(3) is "0,0,0". The first zero is written before the loop, which runs for the
// remaining count - 1 elements.
std::string zeroTaps(size_t count) {
    std::string taps = "0";
    for (size_t i = 1; i < count; ++i) taps += ",0";
    return taps;
}

// A parameterised fixture: each BadConfig in the Table instantiation below becomes its own test
// case.
class BadConfigs : public testing::TestWithParam<BadConfig> {};

// A refused document must leave ok false and serve no devices at all, even when an earlier device
// in the list was valid (see the devices[1].inputs row).
TEST_P(BadConfigs, AreRefusedNamingTheValue) {
    asiosim::ConfigResult result = asiosim::parseConfig(GetParam().text);
    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(result.devices.empty());
    const std::string& expected = GetParam().error;
    // rfind with position 0 is a starts-with test. A row whose expected text begins "not valid
    // JSON" is compared only over its own length, because the rest of the message comes from the
    // JSON parser; every other row must match the whole message. For example, "not valid JSON:
    // number overflow" compares the first 31 characters of result.error.
    if (expected.rfind("not valid JSON", 0) == 0)
        EXPECT_EQ(result.error.substr(0, expected.size()), expected);
    else
        EXPECT_EQ(result.error, expected);
}

// The rows walk each level of the document, and each message names its value by key path with list
// indices in brackets. The delay limit 4194304 is 64 buffers of 65536 samples. Worked limits:
// latency 4194300 plus jitter 5 makes 4194305. With 64 loop buffers, route 0 at latency 0 reaches
// exactly 4194304 and is accepted, while route 1 at latency 1 passes it. 63 loop buffers plus one
// late-start buffer likewise reach 4194304 before latency. 4097 late-start buffers of 1024 make
// 4195328. harmonics[i] is harmonic i + 2, so index 1 of 8000 Hz is 24000 Hz, at half the default
// 48000 rate.
INSTANTIATE_TEST_SUITE_P(
    Table, BadConfigs,
    testing::Values(
        BadConfig{"[]", "the top level must be an object"},
        BadConfig{R"({"device": []})", "device: unknown key"},
        BadConfig{R"({"devices": {}})", "devices: must be a list"},
        BadConfig{R"({"devices": [3]})", "devices[0]: must be an object"},
        BadConfig{R"({"devices": [{}]})", "devices[0].name: missing"},
        BadConfig{R"({"devices": [{"name": 5}]})", "devices[0].name: must be a string"},
        BadConfig{device(R"(, "sampleRate": 0)"), "devices[0].sampleRate: must be an integer from 1 to 1000000"},
        BadConfig{device(R"(, "sampleRate": 48000.0)"), "devices[0].sampleRate: must be an integer from 1 to 1000000"},
        BadConfig{device(R"(, "sampleRate": "48000")"), "devices[0].sampleRate: must be an integer from 1 to 1000000"},
        BadConfig{device(R"(, "bufferSamples": 0)"), "devices[0].bufferSamples: must be an integer from 1 to 65536"},
        BadConfig{device(R"(, "bufferSamples": 1000000)"), "devices[0].bufferSamples: must be an integer from 1 to 65536"},
        BadConfig{device(R"(, "callbackThreads": 0)"), "devices[0].callbackThreads: must be an integer from 1 to 64"},
        BadConfig{device(R"(, "callbackThreads": 65)"), "devices[0].callbackThreads: must be an integer from 1 to 64"},
        BadConfig{device(R"(, "clock": "fast")"), "devices[0].clock: unknown clock \"fast\" (realtime or freewheel)"},
        BadConfig{device(R"(, "noise": 1.5)"), "devices[0].noise: must be a number from 0 to 1"},
        BadConfig{device(R"(, "noise": -0.1)"), "devices[0].noise: must be a number from 0 to 1"},
        BadConfig{device(R"(, "seed": -1)"), "devices[0].seed: must be a non-negative integer"},
        BadConfig{device(R"(, "maxTicks": true)"), "devices[0].maxTicks: must be a non-negative integer"},
        BadConfig{device(R"(, "trailingBytes": -2)"), "devices[0].trailingBytes: must be an integer from 0 to 65536"},
        BadConfig{device(R"(, "colour": 1)"), "devices[0].colour: unknown key"},
        BadConfig{device(R"(, "outputs": [{"nme": "A"}])"), "devices[0].outputs[0].nme: unknown key"},
        BadConfig{device(R"(, "inputs": [{}, {"name": "0123456789012345678901234567890123"}])"),
                  "devices[0].inputs[1].name: longer than 31 bytes"},
        BadConfig{device(R"(, "inputs": [{"format": -16}])"), "devices[0].inputs[0].format: must be an integer from 0 to 4294967295"},
        BadConfig{device(R"(, "inputs": [{"dcOffset": 1.5}])"), "devices[0].inputs[0].dcOffset: must be a number from -1 to 1"},
        BadConfig{device(R"(, "inputs": [{"dcOffset": "0.1"}])"), "devices[0].inputs[0].dcOffset: must be a number"},
        BadConfig{device(R"(, "inputs": [{"hum": 50}])"), "devices[0].inputs[0].hum: must be an object"},
        BadConfig{device(R"(, "inputs": [{"hum": {"hz": 50, "amplitude": 0.001, "level": 1}}])"),
                  "devices[0].inputs[0].hum.level: unknown key"},
        BadConfig{device(R"(, "inputs": [{"hum": {"amplitude": 0.001}}])"), "devices[0].inputs[0].hum.hz: missing"},
        BadConfig{device(R"(, "inputs": [{"hum": {"hz": 50}}])"), "devices[0].inputs[0].hum.amplitude: missing"},
        BadConfig{device(R"(, "inputs": [{"hum": {"hz": 0, "amplitude": 0.001}}])"),
                  "devices[0].inputs[0].hum.hz: must be a number above 0 and below half the sample rate (24000 Hz)"},
        BadConfig{device(R"(, "sampleRate": 44100, "inputs": [{"hum": {"hz": 22050, "amplitude": 0.001}}])"),
                  "devices[0].inputs[0].hum.hz: must be a number above 0 and below half the sample rate (22050 Hz)"},
        BadConfig{device(R"(, "inputs": [{"hum": {"hz": "50", "amplitude": 0.001}}])"),
                  "devices[0].inputs[0].hum.hz: must be a number"},
        BadConfig{device(R"(, "inputs": [{"hum": {"hz": 50, "amplitude": -0.001}}])"),
                  "devices[0].inputs[0].hum.amplitude: must be a number from 0 to 1"},
        BadConfig{device(R"(, "inputs": [{"hum": {"hz": 50, "amplitude": 0.001, "harmonics": 0.3}}])"),
                  "devices[0].inputs[0].hum.harmonics: must be a list"},
        BadConfig{device(R"(, "inputs": [{"hum": {"hz": 50, "amplitude": 0.001, "harmonics": [0.3, -10.5]}}])"),
                  "devices[0].inputs[0].hum.harmonics[1]: must be a number from -10 to 10"},
        // a harmonic at or above half the rate would come back as an alias
        BadConfig{device(R"(, "inputs": [{"hum": {"hz": 8000, "amplitude": 0.001, "harmonics": [0.3, 0.1]}}])"),
                  "devices[0].inputs[0].hum.harmonics[1]: harmonic 3 of 8000 Hz is not below half the sample rate (24000 Hz)"},
        BadConfig{device(R"(, "inputs": [{"hum": {"hz": 50, "amplitude": 0.001, "harmonics": [)" + zeroTaps(65) + "]}}]"),
                  "devices[0].inputs[0].hum.harmonics: longer than 64 harmonics"},
        BadConfig{device(R"(, "inputs": [{"hum": {"hz": 50, "amplitude": 0.001, "phase": null}}])"),
                  "devices[0].inputs[0].hum.phase: must be a number"},
        BadConfig{device(R"(, "outputs": [{"hum": {"hz": 50, "amplitude": 0.001}}])"), "devices[0].outputs[0].hum: unknown key"},
        // an offset is the input's own, not an output's
        BadConfig{device(R"(, "outputs": [{"dcOffset": 0.1}])"), "devices[0].outputs[0].dcOffset: unknown key"},
        BadConfig{device(R"(, "outputs": [{}], "inputs": [{}], "routes": [{"from": 0, "to": 0}, {"from": 0, "to": 5}])"),
                  "devices[0].routes[1].to: no input channel 5"},
        BadConfig{device(R"(, "outputs": [{}], "inputs": [{}], "routes": [{"from": 1, "to": 0}])"),
                  "devices[0].routes[0].from: no output channel 1"},
        BadConfig{device(R"(, "outputs": [{}], "inputs": [{}], "routes": [{"to": 0}])"), "devices[0].routes[0].from: missing"},
        BadConfig{device(R"(, "outputs": [{}], "inputs": [{}], "routes": [{"from": 0, "to": 0, "latency": -1}])"),
                  "devices[0].routes[0].latency: must be a number from 0 to 4194304"},
        BadConfig{device(R"(, "outputs": [{}], "inputs": [{}], "routes": [{"from": 0, "to": 0, "latency": 4194304.5}])"),
                  "devices[0].routes[0].latency: must be a number from 0 to 4194304"},
        // the fractional delay's taps before the fractional position need this much lead
        BadConfig{device(R"(, "outputs": [{}], "inputs": [{}], "routes": [{"from": 0, "to": 0, "latency": 46.5}])"),
                  "devices[0].routes[0].latency: a fractional latency must be at least 47 samples, the lead its "
                  "band-limited delay needs"},
        BadConfig{device(R"(, "outputs": [{}], "inputs": [{}], "routes": [{"from": 0, "to": 0, "latency": 4194300}],
                         "latencyJitter": 5)"),
                  "devices[0].routes[0].latency: with the device's latencyJitter must stay within 4194304 samples"},
        BadConfig{device(R"(, "latencyJitter": 1.5)"), "devices[0].latencyJitter: must be an integer from 0 to 4194304"},
        BadConfig{device(R"(, "loopBuffers": -1)"), "devices[0].loopBuffers: must be an integer from 0 to 4194304"},
        BadConfig{device(R"(, "loopBuffers": 2.5)"), "devices[0].loopBuffers: must be an integer from 0 to 4194304"},
        BadConfig{device(R"(, "loopBuffers": "2")"), "devices[0].loopBuffers: must be an integer from 0 to 4194304"},
        // 64 buffers of 65536 samples are the longest delay by themselves
        BadConfig{device(R"(, "bufferSamples": 65536, "outputs": [{}], "inputs": [{}], "loopBuffers": 64,
                         "routes": [{"from": 0, "to": 0}, {"from": 0, "to": 0, "latency": 1}])"),
                  "devices[0].loopBuffers: 64 buffers of 65536 samples take routes[1] beyond 4194304 samples"},
        BadConfig{device(R"(, "lateStarts": [2, 0])"), "devices[0].lateStarts[1]: must be a positive integer"},
        BadConfig{device(R"(, "lateStarts": 2)"), "devices[0].lateStarts: must be a list"},
        BadConfig{device(R"(, "lateStartBuffers": 0)"),
                  "devices[0].lateStartBuffers: must be an integer from 1 to 4194304"},
        // a late start's buffers come on top of the loop's
        BadConfig{device(R"(, "bufferSamples": 65536, "outputs": [{}], "inputs": [{}], "loopBuffers": 63,
                         "routes": [{"from": 0, "to": 0, "latency": 1}], "lateStarts": [3])"),
                  "devices[0].lateStarts: a late start's 1 buffers of 65536 samples take routes[0] beyond 4194304 "
                  "samples"},
        BadConfig{device(R"(, "bufferSamples": 1024, "outputs": [{}], "inputs": [{}], "lateStartBuffers": 4097,
                         "routes": [{"from": 0, "to": 0}], "lateStarts": [1])"),
                  "devices[0].lateStartBuffers: a late start's 4097 buffers of 1024 samples take routes[0] beyond "
                  "4194304 samples"},
        BadConfig{device(R"(, "panelIgnoresChoice": 1)"), "devices[0].panelIgnoresChoice: must be true or false"},
        BadConfig{device(R"(, "outputs": [{}], "inputs": [{}], "routes": [{"from": 0, "to": 0, "filter": []}])"),
                  "devices[0].routes[0].filter: must hold at least one tap"},
        BadConfig{device(R"(, "outputs": [{}], "inputs": [{}], "routes": [{"from": 0, "to": 0, "filter": [1, "x"]}])"),
                  "devices[0].routes[0].filter[1]: must be a number"},
        BadConfig{device(R"(, "outputs": [{}], "inputs": [{}], "routes": [{"from": 0, "to": 0, "filter": [)" +
                         zeroTaps(65537) + "]}]"),
                  "devices[0].routes[0].filter: longer than 65536 taps"},
        BadConfig{device(R"(, "outputs": [{}], "inputs": [{}], "routes": [{"from": 0, "to": 0, "gain": 1e999}])"),
                  "not valid JSON: number overflow"},
        BadConfig{device(R"(, "outputs": [{}], "inputs": [{}], "routes": [{"from": 0, "to": 0, "delay": 3}])"),
                  "devices[0].routes[0].delay: unknown key"},
        BadConfig{device(R"(, "fail": {"init": [0]})"), "devices[0].fail.init[0]: must be a positive integer"},
        BadConfig{device(R"(, "fail": {"free": [1, 2.5]})"), "devices[0].fail.free[1]: must be a positive integer"},
        BadConfig{device(R"(, "fail": {"start": 1})"), "devices[0].fail.start: must be true or false"},
        BadConfig{device(R"(, "fail": {"enableInput": [0]})"), "devices[0].fail.enableInput[0]: no input channel 0"},
        BadConfig{device(R"(, "fail": {"initt": [1]})"), "devices[0].fail.initt: unknown key"},
        BadConfig{R"({"devices": [{"name": "A"}, {"name": "B", "inputs": 2}]})", "devices[1].inputs: must be a list"},
        BadConfig{"", "not valid JSON: parse error at line 1, column 1"},
        BadConfig{R"({"devices": [})", "not valid JSON: parse error at line 1, column 14"}));

// Keys left out of a device must come out as the built-in device's scalar values, or as empty
// lists and unset failure flags.
TEST(Config, KeysLeftOutTakeTheBuiltInValues) {
    // The second device is sparse on purpose. It has channels with and without names and formats,
    // a route with only from and to, and a single failure flag, so each default can be seen next
    // to an explicit value.
    asiosim::ConfigResult result = asiosim::parseConfig(
        R"({"devices": [{"name": "Bare"},
                        {"name": "Some", "outputs": [{}, {"format": 16}], "inputs": [{"name": "Mic"}, {}],
                         "routes": [{"from": 1, "to": 1}], "fail": {"stop": true}}]})");
    ASSERT_TRUE(result.ok) << result.error;
    ASSERT_EQ(result.devices.size(), 2u);

    const DeviceConfig& bare = result.devices[0];
    // Scalar defaults are compared with builtinDevice() rather than literals. The built-in
    // device's channels, routes, trailingBytes and maxTicks are not inherited: a bare device has
    // no channels or routes even though the built-in one has two of each.
    const DeviceConfig builtin = asiosim::builtinDevice();
    EXPECT_EQ(bare.name, "Bare");
    EXPECT_EQ(bare.sampleRate, builtin.sampleRate);
    EXPECT_EQ(bare.bufferSamples, builtin.bufferSamples);
    EXPECT_EQ(bare.clock, builtin.clock);
    EXPECT_EQ(bare.callbackThreads, builtin.callbackThreads);
    EXPECT_EQ(bare.noise, builtin.noise);
    EXPECT_EQ(bare.seed, builtin.seed);
    EXPECT_EQ(bare.trailingBytes, 0u);
    EXPECT_EQ(bare.maxTicks, 0u);
    EXPECT_TRUE(bare.outputs.empty() && bare.inputs.empty() && bare.routes.empty());
    EXPECT_TRUE(bare.fail.init.empty() && bare.fail.free.empty());
    EXPECT_FALSE(bare.fail.controlPanel || bare.fail.start || bare.fail.stop);

    const DeviceConfig& some = result.devices[1];
    ASSERT_EQ(some.outputs.size(), 2u);
    // An unnamed channel is named from its position, counting from 1 ("Out 1", "In 2"). An unset
    // format is 18, while an explicit 16 is kept.
    EXPECT_EQ(some.outputs[0].name, "Out 1");
    EXPECT_EQ(some.outputs[0].format, 18u);
    EXPECT_EQ(some.outputs[1].name, "Out 2");
    EXPECT_EQ(some.outputs[1].format, 16u);
    EXPECT_EQ(some.inputs[0].name, "Mic");
    EXPECT_EQ(some.inputs[1].name, "In 2");
    ASSERT_EQ(some.routes.size(), 1u);
    // A route with only from and to gets latency 0, no filter and, below, gain 1.
    EXPECT_EQ(some.routes[0].latency, 0.0);
    EXPECT_TRUE(some.routes[0].filter.empty());
    // The bare device's timing defaults: no jitter, no loop buffers, no late starts, and one
    // buffer per late start should any be listed.
    EXPECT_EQ(bare.latencyJitter, 0u);
    EXPECT_EQ(bare.loopBuffers, 0u);
    EXPECT_TRUE(bare.lateStarts.empty());
    EXPECT_EQ(bare.lateStartBuffers, 1u);
    EXPECT_FALSE(bare.panelIgnoresChoice);
    EXPECT_EQ(some.routes[0].gain, 1.0);
    EXPECT_TRUE(some.fail.stop);
    EXPECT_FALSE(some.fail.start);
}

// Every key is set to a value that differs from its default, so a key the parser silently skipped
// would show up here as the default.
TEST(Config, ReadsEveryKey) {
    asiosim::ConfigResult result = asiosim::parseConfig(R"({"devices": [{
        "name": "Full", "sampleRate": 44100, "bufferSamples": 128, "clock": "freewheel", "callbackThreads": 3,
        "outputs": [{"name": "L", "format": 17}], "inputs": [{"name": "R", "format": 19, "dcOffset": -0.25,
                    "hum": {"hz": 50.4, "amplitude": 0.001, "harmonics": [0, 0.3], "phase": -1.5}}, {"format": 4242}],
        "routes": [{"from": 0, "to": 1, "latency": 549.25, "gain": -0.5, "filter": [0.25, 0.5, 0.25]}], "noise": 0,
        "seed": 18446744073709551615, "trailingBytes": 3, "maxTicks": 10, "latencyJitter": 7, "loopBuffers": 3,
        "lateStarts": [2, 5], "lateStartBuffers": 2, "panelIgnoresChoice": true,
        "fail": {"init": [2], "controlPanel": true, "free": [1, 3], "start": true, "stop": false,
                 "enableOutput": [0], "enableInput": [1, 0]}}]})");
    // The seed 18446744073709551615 is UINT64_MAX, so it must be read as a full unsigned 64-bit
    // integer, not through a double. Format 4242 shows any 32-bit format number is accepted.
    ASSERT_TRUE(result.ok) << result.error;
    const DeviceConfig& d = result.devices.at(0);
    EXPECT_EQ(d.sampleRate, 44100u);
    EXPECT_EQ(d.bufferSamples, 128u);
    EXPECT_EQ(d.clock, asiosim::Clock::Freewheel);
    EXPECT_EQ(d.callbackThreads, 3u);
    EXPECT_EQ(d.outputs[0].name, "L");
    EXPECT_EQ(d.outputs[0].format, 17u);
    EXPECT_EQ(d.inputs[1].format, 4242u);
    EXPECT_EQ(d.inputs[0].dcOffset, -0.25);
    // The second input sets neither dcOffset nor hum, so both come back as 0; a hum amplitude of 0
    // is how "no hum" reads.
    EXPECT_EQ(d.inputs[1].dcOffset, 0.0);
    EXPECT_EQ(d.inputs[0].hum.hz, 50.4);
    EXPECT_EQ(d.inputs[0].hum.amplitude, 0.001);
    EXPECT_EQ(d.inputs[0].hum.harmonics, (std::vector<double>{0.0, 0.3}));
    EXPECT_EQ(d.inputs[0].hum.phase, -1.5);
    EXPECT_EQ(d.inputs[1].hum.amplitude, 0.0);  // none
    EXPECT_EQ(d.routes[0].to, 1u);
    EXPECT_EQ(d.routes[0].latency, 549.25);
    EXPECT_EQ(d.routes[0].gain, -0.5);
    EXPECT_EQ(d.routes[0].filter, (std::vector<double>{0.25, 0.5, 0.25}));
    EXPECT_EQ(d.latencyJitter, 7u);
    EXPECT_EQ(d.loopBuffers, 3u);
    EXPECT_EQ(d.lateStarts, (std::vector<uint64_t>{2, 5}));
    EXPECT_EQ(d.lateStartBuffers, 2u);
    EXPECT_TRUE(d.panelIgnoresChoice);
    EXPECT_EQ(d.noise, 0.0);
    EXPECT_EQ(d.seed, UINT64_MAX);
    EXPECT_EQ(d.trailingBytes, 3u);
    EXPECT_EQ(d.maxTicks, 10u);
    EXPECT_EQ(d.fail.init, std::vector<uint64_t>{2});
    EXPECT_EQ(d.fail.free, (std::vector<uint64_t>{1, 3}));
    EXPECT_TRUE(d.fail.controlPanel);
    EXPECT_TRUE(d.fail.start);
    EXPECT_FALSE(d.fail.stop);
    EXPECT_EQ(d.fail.enableOutput, std::vector<uint32_t>{0});
    EXPECT_EQ(d.fail.enableInput, (std::vector<uint32_t>{1, 0}));
}

// What the settings panel's rate and buffer size are checked against: the
// limits the configuration holds at its own.
TEST(Config, TimingProblemsNameWhatARateOrBufferSizeBreaks) {
    // One output and two inputs, all format 18. Route 0 takes output 0 to input 0 with no latency;
    // route 1 takes output 0 to input 1 with 100 samples of latency, both at gain 1.
    DeviceConfig dev = simtest::testDevice({18}, {18, 18}, {{0, 0, 0, 1.0}, {0, 1, 100, 1.0}});
    dev.loopBuffers = 64;
    // 64 × 65534 = 4194176, plus route 1's 100 gives 4194276. The jitter of 28 then lands exactly
    // on 4194304, which is still accepted.
    dev.bufferSamples = 65534;  // with route 1: 4194276 samples
    dev.latencyJitter = 28;
    // Harmonics {0.0, 0.5} are harmonics 2 and 3, i.e. 2000 and 3000 Hz. The highest, 3000 Hz, is
    // checked even though harmonic 2's weight is zero. At 6001 Hz, half the rate is 3000.5, so all
    // pass.
    dev.inputs[1].hum = {1000.0, 0.001, {0.0, 0.5}, 0.0};  // up to 3000 Hz
    dev.sampleRate = 6001;
    EXPECT_EQ(asiosim::timingProblem(dev), "");

    DeviceConfig longer = dev;
    // One more sample of jitter makes 4194305, one past the limit. The message comes without the
    // "devices[0]." prefix that parseConfig adds.
    longer.latencyJitter = 29;
    EXPECT_EQ(asiosim::timingProblem(longer),
              "routes[1]: its latency, the jitter and 64 loop buffers of 65534 samples pass 4194304 samples");
    // A late start's buffers count only where some start is late.
    DeviceConfig late = dev;
    // 63 × 65534 + 100 + 29 = 4128771, well inside the limit while no start is late.
    late.loopBuffers = 63;
    late.latencyJitter = 29;
    EXPECT_EQ(asiosim::timingProblem(late), "");
    // A late start adds lateStartBuffers (default 1) buffers: 4128771 + 65534 = 4194305, past the
    // limit.
    late.lateStarts = {4};
    EXPECT_EQ(asiosim::timingProblem(late), "routes[1]: its latency, the jitter, 63 loop buffers and a late start's "
                                            "1 more of 65534 samples pass 4194304 samples");
    DeviceConfig slower = dev;
    // Half of 6000 is 3000, so harmonic 3 of 1000 Hz is no longer below it.
    slower.sampleRate = 6000;
    EXPECT_EQ(asiosim::timingProblem(slower),
              "inputs[1].hum: harmonic 3 of 1000 Hz is not below half the sample rate (3000 Hz)");
    // At 2000 Hz the fundamental itself reaches half the rate. That is reported as the
    // fundamental's problem rather than the harmonic's, so the fundamental is checked first.
    slower.sampleRate = 2000;
    EXPECT_EQ(asiosim::timingProblem(slower), "inputs[1].hum: 1000 Hz is not below half the sample rate (1000 Hz)");
}

// For parseConfig, a missing devices key and an empty list both succeed with no device. Only
// loadDevices without a file falls back to the built-in device.
TEST(Config, NoDevicesListMeansNoDevice) {
    for (const char* text : {"{}", R"({"devices": []})"}) {
        asiosim::ConfigResult result = asiosim::parseConfig(text);
        EXPECT_TRUE(result.ok) << text;
        EXPECT_TRUE(result.devices.empty()) << text;
    }
}

// Each output is looped to the input of the same number with 549 samples of latency and unit gain,
// under a small noise floor with seed 1.
TEST(Config, BuiltInDeviceIsAStereoLoopback) {
    const DeviceConfig d = asiosim::builtinDevice();
    EXPECT_EQ(d.name, "Loopback Simulator");
    EXPECT_EQ(d.sampleRate, 48000u);
    EXPECT_EQ(d.bufferSamples, 256u);
    EXPECT_EQ(d.clock, asiosim::Clock::Realtime);
    EXPECT_EQ(d.callbackThreads, 1u);
    ASSERT_EQ(d.outputs.size(), 2u);
    ASSERT_EQ(d.inputs.size(), 2u);
    EXPECT_EQ(d.outputs[1].name, "Out 2");
    EXPECT_EQ(d.inputs[0].name, "In 1");
    for (const auto& ch : d.outputs) EXPECT_EQ(ch.format, 18u);
    for (const auto& ch : d.inputs) EXPECT_EQ(ch.format, 18u);
    ASSERT_EQ(d.routes.size(), 2u);
    for (uint32_t i = 0; i < 2; ++i) {
        EXPECT_EQ(d.routes[i].from, i);
        EXPECT_EQ(d.routes[i].to, i);
        EXPECT_EQ(d.routes[i].latency, 549.0);
        EXPECT_EQ(d.routes[i].gain, 1.0);
    }
    EXPECT_EQ(d.noise, 0.0001);
    EXPECT_EQ(d.seed, 1u);
    EXPECT_EQ(d.trailingBytes, 0u);
    EXPECT_EQ(d.maxTicks, 0u);
}

// What loadDevices wrote on its error stream.
std::string errorsOf(const char* path, std::vector<DeviceConfig>& devices) {
    // tmpfile gives an anonymous stream for loadDevices to write its errors on. The stream is
    // rewound before reading, because the write position is left at the end.
    std::FILE* err = std::tmpfile();
    devices = asiosim::loadDevices(path, err);
    // At most 256 bytes are read back, which is enough for the one-line messages checked here; the
    // string is then shrunk to the count fread actually returned.
    std::string text(256, '\0');
    std::rewind(err);
    text.resize(std::fread(text.data(), 1, text.size(), err));
    std::fclose(err);
    return text;
}

TEST(LoadDevices, ServesTheBuiltInDeviceWithoutAFile) {
    // The cast gives both elements the type const char*, so the initializer list can be deduced;
    // nullptr and "" alone have different types. Both mean "no file", and either serves the
    // built-in device with nothing on the error stream.
    for (const char* path : {static_cast<const char*>(nullptr), ""}) {
        std::vector<DeviceConfig> devices;
        EXPECT_EQ(errorsOf(path, devices), "");
        ASSERT_EQ(devices.size(), 1u);
        EXPECT_EQ(devices[0].name, "Loopback Simulator");
    }
}

TEST(LoadDevices, ReportsAnUnusableFileOnOneLineAndServesNoDevice) {
    simtest::TempDir dir;
    // write() creates the file in the folder and returns its path, while file() below only builds
    // a path, so missing.json never exists.
    const std::string good = dir.write("good.json", device(R"(, "outputs": [{}])"));
    const std::string bad = dir.write("bad.json", device(R"(, "sampleRate": 0)"));
    const std::string missing = dir.file("missing.json");

    std::vector<DeviceConfig> devices;
    EXPECT_EQ(errorsOf(good.c_str(), devices), "");
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0].outputs.size(), 1u);

    // An error is one line: "asiosim: <path>: " followed by parseConfig's message and a newline.
    // The devices vector is reassigned on each call, so seeing it empty proves the failing file
    // served nothing, even though the good file had just loaded one device.
    EXPECT_EQ(errorsOf(bad.c_str(), devices),
              "asiosim: " + bad + ": devices[0].sampleRate: must be an integer from 1 to 1000000\n");
    EXPECT_TRUE(devices.empty());
    // A file that cannot be opened is reported the same way, with the fixed message "cannot open
    // the file", and also serves no device.
    EXPECT_EQ(errorsOf(missing.c_str(), devices), "asiosim: " + missing + ": cannot open the file\n");
    EXPECT_TRUE(devices.empty());
}

}  // namespace

// The JACK device's configuration (its keys, the keys it refuses, its port
// names and connections), the conversions between channel samples and
// JACK's floats, and the settings panel's wait for the server's buffer
// size. The JACK runs themselves are tested against a server in tests/jack.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "config.h"
#include "jack_backend.h"

using asiosim::DeviceConfig;

namespace {

// Wraps a body in a one-device configuration named J on the JACK backend; the body is spliced
// straight after the backend key, so it must open with a comma, as in jackDevice(R"(, "server":
// "s")") giving {"devices": [{"name": "J", "backend": "jack", "server": "s"}]}.
std::string jackDevice(const std::string& body) {
    return R"({"devices": [{"name": "J", "backend": "jack")" + body + "}]}";
}

// One row of the refusal table: a whole configuration text and the exact one-line error
// parseConfig must give for it.
struct JackConfigCase {
    std::string text;
    std::string error;
};

// Lets gtest name a failing row by its configuration text rather than by the struct's raw bytes.
void PrintTo(const JackConfigCase& c, std::ostream* os) { *os << c.text; }

class JackConfigErrors : public testing::TestWithParam<JackConfigCase> {};

// Without libjack every JACK device is refused, before anything else about it.
TEST_P(JackConfigErrors, AreRefusedNamingTheValue) {
    // Every row is a configuration that must be refused; only the expected message depends on the
    // build.
    const asiosim::ConfigResult result = asiosim::parseConfig(GetParam().text);
    EXPECT_FALSE(result.ok);
    // A device counts as JACK when the text holds this exact spelling, which jackDevice always
    // writes and the first five rows never do.
    const bool jack = GetParam().text.find(R"("backend": "jack")") != std::string::npos;
    // Without libjack a JACK row must fail on the backend before any of its other keys is looked
    // at; the non-JACK rows give their table message in either build.
    if (jack && !asiosim::jackAvailable())
        EXPECT_EQ(result.error, "devices[0].backend: JACK is not available in this build");
    else
        EXPECT_EQ(result.error, GetParam().error);
}

// Each expected error starts with the path of the offending value, indexed down into lists, such
// as devices[0].connections[1][1]; the clientName rows bracket the 1 to 63 byte range with an
// empty name and 64 bytes, and the outputs row shows that an unnamed first output is given the
// name Out 1, which then clashes with the second.
INSTANTIATE_TEST_SUITE_P(
    Table, JackConfigErrors,
    testing::Values(
        JackConfigCase{R"({"devices": [{"name": "D", "backend": "alsa"}]})",
                       "devices[0].backend: unknown backend \"alsa\" (sim or jack)"},
        JackConfigCase{R"({"devices": [{"name": "D", "backend": 1}]})", "devices[0].backend: must be a string"},
        JackConfigCase{R"({"devices": [{"name": "D", "server": "s"}]})", "devices[0].server: only for a JACK device"},
        JackConfigCase{R"({"devices": [{"name": "D", "backend": "sim", "clientName": "c"}]})",
                       "devices[0].clientName: only for a JACK device"},
        JackConfigCase{R"({"devices": [{"name": "D", "connections": []}]})",
                       "devices[0].connections: only for a JACK device"},
        JackConfigCase{jackDevice(R"(, "colour": 1)"), "devices[0].colour: unknown key"},
        JackConfigCase{jackDevice(R"(, "server": "")"),
                       "devices[0].server: must not be empty (leave it out for the default server)"},
        JackConfigCase{jackDevice(R"(, "clientName": "")"), "devices[0].clientName: must be 1 to 63 bytes long"},
        JackConfigCase{jackDevice(R"(, "clientName": ")" + std::string(64, 'c') + "\""),
                       "devices[0].clientName: must be 1 to 63 bytes long"},
        JackConfigCase{jackDevice(R"(, "clientName": "a:b")"), "devices[0].clientName: must not contain ':'"},
        // One name space for the client's ports, inputs and outputs alike.
        JackConfigCase{jackDevice(R"(, "outputs": [{"name": "x"}], "inputs": [{"name": "x"}])"),
                       "devices[0].inputs[0].name: \"x\" names another port of the device"},
        JackConfigCase{jackDevice(R"(, "outputs": [{}, {"name": "Out 1"}])"),
                       "devices[0].outputs[1].name: \"Out 1\" names another port of the device"},
        JackConfigCase{jackDevice(R"(, "inputs": [{"name": ""}])"),
                       "devices[0].inputs[0].name: must not be empty for a JACK port"},
        JackConfigCase{jackDevice(R"(, "connections": {})"), "devices[0].connections: must be a list"},
        JackConfigCase{jackDevice(R"(, "connections": [["a:b"]])"),
                       "devices[0].connections[0]: must be a list of two port names, source then destination"},
        JackConfigCase{jackDevice(R"(, "connections": [["a:b", "c:d", "e:f"]])"),
                       "devices[0].connections[0]: must be a list of two port names, source then destination"},
        JackConfigCase{jackDevice(R"(, "connections": [{"from": "a:b", "to": "c:d"}])"),
                       "devices[0].connections[0]: must be a list of two port names, source then destination"},
        JackConfigCase{jackDevice(R"(, "connections": [["a:b", "c:d"], ["a:b", 3]])"),
                       "devices[0].connections[1][1]: must be a string"},
        JackConfigCase{jackDevice(R"(, "connections": [["ab", "c:d"]])"),
                       "devices[0].connections[0][0]: must be a full port name (client:port)"},
        JackConfigCase{jackDevice(R"(, "connections": [["a:b", ":d"]])"),
                       "devices[0].connections[0][1]: must be a full port name (client:port)"},
        JackConfigCase{jackDevice(R"(, "connections": [["a:", "c:d"]])"),
                       "devices[0].connections[0][0]: must be a full port name (client:port)"}));

// For each key a simulated device can take, the same key and value must be refused on a JACK
// device.
TEST(JackConfig, RefusesEveryKeyOnlyTheSimulationKnows) {
    // Valid values for the simulation, so only the backend can object.
    const char* const keys[][2] = {{"sampleRate", "48000"}, {"bufferSamples", "64"},   {"clock", "\"realtime\""},
                                   {"callbackThreads", "1"}, {"routes", "[]"},         {"noise", "0"},
                                   {"seed", "1"},            {"trailingBytes", "0"},   {"maxTicks", "0"},
                                   {"latencyJitter", "2"},   {"loopBuffers", "2"},     {"lateStarts", "[2]"},
                                   {"lateStartBuffers", "1"}, {"panelIgnoresChoice", "true"}};
    // Each entry pairs a key with a value the simulation accepts, written as JSON text.
    for (const auto& key : keys) {
        // Builds the spliced body, for example , "sampleRate": 48000, shared by both device kinds.
        const std::string body = std::string(", \"") + key[0] + "\": " + key[1];
        // The simulated device goes first, so a refusal on the JACK side cannot come from a bad
        // value.
        const asiosim::ConfigResult sim = asiosim::parseConfig(R"({"devices": [{"name": "S")" + body + "}]}");
        EXPECT_TRUE(sim.ok) << key[0] << ": " << sim.error;
        const asiosim::ConfigResult jack = asiosim::parseConfig(jackDevice(body));
        EXPECT_FALSE(jack.ok) << key[0];
        // Without libjack the JACK device still fails, but on its backend, so only the refusal
        // itself is checked there.
        if (asiosim::jackAvailable()) {
            EXPECT_EQ(jack.error, std::string("devices[0].") + key[0] +
                                      ": only for a simulated device (the JACK server sets the timing)");
        }
    }
}

// Each key is known for the kinds of device that use it: a known key is
// taken, on a channel as on the device, and any other is refused with one
// line naming it.
struct KeyCase {
    // Names the case in the scoped trace, so a failure says which kind of key on which kind of
    // device went wrong.
    const char* why;
    std::string text;
    std::string error;  // empty: taken
};

// Mixes taken and refused keys, on devices and on their channels, for both backends.
TEST(JackConfig, KeysByDeviceKind) {
    // The open start of a simulated device; each case appends its own keys and the closing }]}.
    const std::string sim = R"({"devices": [{"name": "S")";
    const KeyCase cases[] = {
        {"a simulator's key on a JACK device", jackDevice(R"(, "latencyJitter": 2)"),
         "devices[0].latencyJitter: only for a simulated device (the JACK server sets the timing)"},
        {"a simulator's input key on a JACK input", jackDevice(R"(, "inputs": [{"name": "in", "dcOffset": 0.25}])"),
         "devices[0].inputs[0].dcOffset: only for a simulated device"},
        {"a simulator's hum on a JACK input", jackDevice(R"(, "inputs": [{"name": "in", "hum": {"hz": 50, "amplitude": 0.001}}])"),
         "devices[0].inputs[0].hum: only for a simulated device"},
        {"a JACK key on a simulated device", sim + R"(, "connections": []}]})", "devices[0].connections: only for a JACK device"},
        {"keys both kinds know, on a JACK device",
         jackDevice(R"(, "inputs": [{"name": "in", "format": 16}], "fail": {"start": true})"), ""},
        {"the simulator's input key on a simulated input", sim + R"(, "inputs": [{"dcOffset": 0.25}]}]})", ""},
        {"an unknown key on a JACK input", jackDevice(R"(, "inputs": [{"name": "in", "offset": 1}])"),
         "devices[0].inputs[0].offset: unknown key"},
        {"an unknown key on a simulated device", sim + R"(, "jitter": 1}]})", "devices[0].jitter: unknown key"},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.why);
        const asiosim::ConfigResult result = asiosim::parseConfig(c.text);
        // Same test for a JACK device as in the table above: the exact spelling jackDevice writes.
        const bool jack = c.text.find(R"("backend": "jack")") != std::string::npos;
        if (jack && !asiosim::jackAvailable()) {
            EXPECT_EQ(result.error, "devices[0].backend: JACK is not available in this build");
            // Without libjack a JACK case can only check the backend message, whatever its keys
            // are.
            continue;
        }
        // A case succeeds exactly when it expects no error, and the error must then be empty too.
        EXPECT_EQ(result.ok, c.error.empty());
        EXPECT_EQ(result.error, c.error);
    }
}

// Reads the defaults of a bare JACK device, every JACK key of a full one, and a simulated device
// in the same list.
TEST(JackConfig, ReadsItsKeysAndDefaults) {
    // Skipped without libjack, since every JACK device is refused there.
    if (!asiosim::jackAvailable()) GTEST_SKIP() << "JACK is not available in this build";
    const asiosim::ConfigResult result = asiosim::parseConfig(R"({"devices": [
        {"name": "Bare", "backend": "jack"},
        {"name": "Full", "backend": "jack", "server": "test", "clientName": "probe",
         "outputs": [{"name": "out_1", "format": 16}], "inputs": [{"name": "in_1", "format": 19}],
         "connections": [["probe:out_1", "probe:in_1"], ["system:capture_1", "probe:in_1"]],
         "fail": {"init": [2], "stop": true, "enableInput": [0]}},
        {"name": "Simulated", "backend": "sim", "sampleRate": 44100}]})");
    // Both asserts stop the test at once, because the checks below index devices 0 to 2.
    ASSERT_TRUE(result.ok) << result.error;
    ASSERT_EQ(result.devices.size(), 3u);

    // A bare JACK device takes the default server (an empty name), the client name asioloop, and
    // no ports or connections.
    const DeviceConfig& bare = result.devices[0];
    EXPECT_EQ(bare.backend, asiosim::Backend::Jack);
    EXPECT_EQ(bare.server, "");
    EXPECT_EQ(bare.clientName, "asioloop");
    EXPECT_TRUE(bare.connections.empty() && bare.outputs.empty() && bare.inputs.empty());

    // The full device's values come back unchanged, each connection split into its source and
    // destination in the order written.
    const DeviceConfig& full = result.devices[1];
    EXPECT_EQ(full.server, "test");
    EXPECT_EQ(full.clientName, "probe");
    EXPECT_EQ(full.outputs.at(0).format, 16u);
    EXPECT_EQ(full.inputs.at(0).name, "in_1");
    ASSERT_EQ(full.connections.size(), 2u);
    EXPECT_EQ(full.connections[0].source, "probe:out_1");
    EXPECT_EQ(full.connections[0].destination, "probe:in_1");
    EXPECT_EQ(full.connections[1].source, "system:capture_1");
    // The fail keys of both kinds of device are read on a JACK device too: call numbers for init,
    // a flag for stop, channel indexes for enableInput.
    EXPECT_EQ(full.fail.init, std::vector<uint64_t>{2});
    EXPECT_TRUE(full.fail.stop);
    EXPECT_EQ(full.fail.enableInput, std::vector<uint32_t>{0});

    // The simulated device beside them keeps its own backend and rate.
    EXPECT_EQ(result.devices[2].backend, asiosim::Backend::Sim);
    EXPECT_EQ(result.devices[2].sampleRate, 44100u);
}

// The configurations docs/jack.md points users to read as JACK devices.
// Every configuration in examples/ reads as one device; a JACK one names its
// connections. Where JACK is not built in, the JACK examples are left out.
TEST(JackConfig, ReadsEveryExample) {
    // Counts the files read, so an empty folder, or one whose files are all skipped, fails below.
    int files = 0;
    // The examples folder comes from the ASIOLOOP_EXAMPLES_DIR macro, set at build time.
    for (const auto& entry : std::filesystem::directory_iterator(ASIOLOOP_EXAMPLES_DIR)) {
        // Only .json files are configurations; anything else in the folder is passed over.
        if (entry.path().extension() != ".json") continue;
        // Reads the whole file in binary mode, so its bytes reach the parser unchanged.
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // A file counts as a JACK example when it holds this exact spelling of the backend key.
        const bool jack = text.find("\"backend\": \"jack\"") != std::string::npos;
        if (jack && !asiosim::jackAvailable()) continue;
        ++files;
        const asiosim::ConfigResult result = asiosim::parseConfig(text);
        // ASSERT ends the test at the first unreadable example, naming its path and the parser's
        // error.
        ASSERT_TRUE(result.ok) << entry.path() << ": " << result.error;
        ASSERT_EQ(result.devices.size(), 1u) << entry.path();
        // The parsed backend must agree with the text: JACK exactly when the spelling was found.
        EXPECT_EQ(result.devices[0].backend == asiosim::Backend::Jack, jack) << entry.path();
        if (jack) {
            EXPECT_FALSE(result.devices[0].connections.empty()) << entry.path();
        }
    }
    // At least one example must have been read in this build.
    EXPECT_GT(files, 0);
}

// Little-endian bytes of the low `width` bytes of a value.
std::vector<unsigned char> bytesOf(int64_t value, uint32_t width) {
    // Writes the low width bytes, least significant first; bytesOf(-1, 2) gives FF FF and
    // bytesOf(16384, 2) gives 00 40.
    std::vector<unsigned char> bytes(width);
    // The cast to unsigned makes the shift of a negative value well defined, keeping its two's
    // complement bits.
    for (uint32_t i = 0; i < width; ++i) bytes[i] = static_cast<unsigned char>(static_cast<uint64_t>(value) >> (8 * i));
    return bytes;
}

// Copies the float's bit pattern with memcpy and lays it out as four little-endian bytes, the form
// a format 19 sample takes.
std::vector<unsigned char> bytesOfFloat(float f) {
    uint32_t bits = 0;
    std::memcpy(&bits, &f, sizeof bits);
    return bytesOf(bits, 4);
}

// One conversion to float: a channel format, the sample as an integer, and the exact float
// expected.
struct ToFloatCase {
    uint32_t format;
    int64_t sample;  // the integer; for format 19 the float's bits
    float expected;
};

// Integer formats 16, 17 and 18 are divided by 2 to the power of their bit count less one, so the
// most negative value maps to exactly -1.0.
TEST(JackConversion, SamplesToFloatScaleByFullScale) {
    // A float sample is given by its bits, which pass through unchanged.
    const float f19 = -0.75f;
    uint32_t f19Bits = 0;
    std::memcpy(&f19Bits, &f19, sizeof f19Bits);
    // Worked values: 0x7FFF / 32768 is 32767/32768; 1 in 24 bits is 2^-23; 0x40000000 / 2^31 is
    // 0.5; format 7 must give 0.0.
    const ToFloatCase cases[] = {
        {16, 0x7FFF, 32767.0f / 32768.0f}, {16, -32768, -1.0f}, {16, 1, 1.0f / 32768.0f}, {16, -1, -1.0f / 32768.0f},
        {17, 0x7FFFFF, 8388607.0f / 8388608.0f}, {17, -8388608, -1.0f}, {17, 1, std::ldexp(1.0f, -23)},
        // 32-bit full scale has more bits than a float: it rounds to nearest, to 1.0.
        {18, 0x7FFFFFFF, 1.0f}, {18, INT32_MIN, -1.0f}, {18, 1, std::ldexp(1.0f, -31)},
        {18, 0x40000000, 0.5f}, {19, f19Bits, -0.75f}, {7, 0x12345678, 0.0f},
    };
    for (const ToFloatCase& c : cases) {
        // The sample is laid out at its format's width, for example three bytes 00 00 80 for
        // -8388608 in format 17.
        const std::vector<unsigned char> in = bytesOf(c.sample, asiosim::sampleWidth(c.format));
        // Seeds the output with 1234 so that a call which writes nothing fails, even where 0.0 is
        // expected.
        float out = 1234.0f;
        asiosim::samplesToFloat(c.format, in.data(), &out, 1);
        EXPECT_EQ(out, c.expected) << "format " << c.format << " sample " << c.sample;
    }
}

// One conversion from float: a format, a float, and the exact bytes the sample must hold.
struct FromFloatCase {
    uint32_t format;
    float value;
    std::vector<unsigned char> expected;
};

// Floats are scaled by full scale, rounded half away from zero and clipped to the integer range;
// NaN becomes 0.
TEST(JackConversion, FloatToSamplesRoundToNearestAndClip) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Worked values: 0.5 times 32768 is 16384; 1.0 gives 32768, clipped to 32767; 2.5 steps in 24
    // bits rounds to 3; 2^-32 in 32 bits is half a step and rounds to 1.
    const FromFloatCase cases[] = {
        {16, 0.5f, bytesOf(16384, 2)},
        {16, 1.0f, bytesOf(32767, 2)},  // full scale itself is one step out of range
        {16, 2.0f, bytesOf(32767, 2)},
        {16, -1.0f, bytesOf(-32768, 2)},
        {16, -1.5f, bytesOf(-32768, 2)},
        {16, inf, bytesOf(32767, 2)},
        {16, -inf, bytesOf(-32768, 2)},
        {16, nan, bytesOf(0, 2)},
        {16, 0.5f / 32768.0f, bytesOf(1, 2)},  // half a step rounds away from zero
        {16, -0.5f / 32768.0f, bytesOf(-1, 2)},
        {16, 0.49f / 32768.0f, bytesOf(0, 2)},
        {16, 1.51f / 32768.0f, bytesOf(2, 2)},
        {17, 1.0f, bytesOf(0x7FFFFF, 3)},
        {17, -1.0f, bytesOf(-8388608, 3)},
        {17, std::ldexp(2.5f, -23), bytesOf(3, 3)},
        {18, 1.0f, bytesOf(0x7FFFFFFF, 4)},
        {18, -1.0f, bytesOf(INT32_MIN, 4)},
        {18, 0.25f, bytesOf(0x20000000, 4)},
        {18, std::ldexp(1.0f, -32), bytesOf(1, 4)},
        {19, 1.5f, bytesOfFloat(1.5f)},  // floats are not clipped
        {19, -0.0f, bytesOfFloat(-0.0f)},
        {7, 0.5f, bytesOf(0, 4)},
    };
    for (const FromFloatCase& c : cases) {
        // Prefills with 0xAA, so every expected byte must really be written; the length comes from
        // the expected bytes.
        std::vector<unsigned char> out(c.expected.size(), 0xAA);
        asiosim::floatToSamples(c.format, &c.value, out.data(), 1);
        EXPECT_EQ(out, c.expected) << "format " << c.format << " value " << c.value;
    }
}

// What goes out through a JACK port comes back unchanged: every 16-bit value
// and 24-bit values across the range (both ends included) survive the float.
TEST(JackConversion, IntegersSurviveTheRoundTripThroughFloat) {
    // For each integer format, a row of samples goes to floats and back and must come out byte for
    // byte.
    for (uint32_t format : {16u, 17u}) {
        const uint32_t width = asiosim::sampleWidth(format);
        // Full scale is 2 to the power of the bit count less one: 32768 at a width of 2, 8388608
        // at a width of 3.
        const int64_t full = int64_t{1} << (8 * width - 1);
        // Every 16-bit value is tried; 24-bit values are sampled every 251st to keep the row
        // short.
        const int64_t step = format == 16 ? 1 : 251;
        std::vector<unsigned char> in;
        // The min clamps the last step to full - 1, so the top end is written even when the step
        // overshoots; the break after writing it ends the loop.
        for (int64_t v = -full;; v = std::min(v + step, full - 1)) {
            for (uint32_t b = 0; b < width; ++b)
                in.push_back(static_cast<unsigned char>(static_cast<uint64_t>(v) >> (8 * b)));
            if (v == full - 1) break;
        }
        // The number of samples is the byte count divided by the width, for example 65536 for
        // format 16.
        const size_t count = in.size() / width;
        std::vector<float> floats(count);
        std::vector<unsigned char> out(in.size());
        asiosim::samplesToFloat(format, in.data(), floats.data(), count);
        asiosim::floatToSamples(format, floats.data(), out.data(), count);
        EXPECT_EQ(out, in) << "format " << format;
    }
}

// The panel's wait, on a server whose setting the script gives read by read:
// it holds once a cycle has the chosen size (and rate, where chosen), and
// otherwise says what the server ran at when the limit passes, or that the
// server went (at once: no wait for the limit).
struct PanelWaitCase {
    // Names the case in the failure messages.
    const char* name;
    uint32_t rate;    // chosen; 0 takes any
    uint32_t buffer;  // chosen
    // The script stands in for the server's answers; {0, 0} makes the read report failure.
    std::vector<asiosim::ServerSetting> script;  // the last one repeats; {0, 0} for a server gone
    bool holds;
    std::string why;
};

// Each case drives awaitServerSetting with a scripted read and a 50 ms limit, which the messages
// show as 0.05 s.
TEST(JackPanel, WaitsUntilTheServerRunsAtTheChoice) {
    // A buffer size of 0 with a rate means the server answered but has run no cycle yet; a chosen
    // rate of 0 accepts any rate.
    const std::vector<PanelWaitCase> cases = {
        {"changed after a while", 0, 64, {{48000, 0}, {48000, 256}, {48000, 256}, {48000, 64}}, true, ""},
        {"with the rate chosen", 48000, 64, {{48000, 256}, {48000, 64}}, true, ""},
        {"never changed", 0, 64, {{48000, 256}},
         false, "the server still ran at 48000/256 after 0.05 s (change its buffer size with jack_bufsize, or "
                "PipeWire's clock.force-quantum, while the panel shows)"},
        {"another rate", 44100, 64, {{48000, 64}}, false, "the server still ran at 48000/64 after 0.05 s"},
        {"no cycle", 0, 64, {{48000, 0}}, false, "the server ran no cycle in 0.05 s"},
        {"the server goes", 0, 64, {{48000, 256}, {0, 0}}, false, "the server shut down while the panel showed"},
    };
    for (const PanelWaitCase& c : cases) {
        size_t reads = 0;
        // The read lambda counts its calls in reads and reports failure for a setting whose rate
        // is 0.
        const auto read = [&](asiosim::ServerSetting& setting) {
            // The min holds the index at the last entry, so that entry repeats while reads goes on
            // counting.
            setting = c.script[std::min(reads++, c.script.size() - 1)];
            return setting.sampleRate != 0;
        };
        // Both are outputs: seen gets the setting last read and why gets the reason when the wait
        // fails.
        asiosim::ServerSetting seen;
        std::string why;
        // The limit passes only where the setting never comes.
        const bool holds =
            asiosim::awaitServerSetting(c.rate, c.buffer, std::chrono::milliseconds(50), read, seen, why);
        // The name goes after each check, since one loop runs every case.
        EXPECT_EQ(holds, c.holds) << c.name;
        if (c.holds) {
            EXPECT_EQ(seen.bufferSamples, c.buffer) << c.name;
            EXPECT_EQ(seen.sampleRate, 48000u) << c.name;
            // A wait that holds must stop at the first matching read, which each holding script
            // puts last.
            EXPECT_EQ(reads, c.script.size()) << c.name;
        } else {
            // Only the start of the reason is compared, so extra words after the expected text do
            // not fail the case.
            EXPECT_EQ(why.substr(0, c.why.size()), c.why) << c.name;
        }
        // A server that goes ends the wait at once: the second read is the last one, with no reads
        // through the rest of the limit.
        if (std::string(c.name) == "the server goes") EXPECT_EQ(reads, 2u);
    }
}

}  // namespace

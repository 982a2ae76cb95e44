// The devices the library serves, simulated or JACK clients: what each one
// offers, the built-in device that serves when no configuration is given,
// and loading a set of devices from a JSON file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "bassasio.h"

namespace asiosim {

enum class Clock { Realtime, Freewheel };

// A simulated device, or a client of a running JACK server.
enum class Backend { Sim, Jack };

// Whether this build can open JACK clients; without it a JACK device is a
// configuration error.
bool jackAvailable();

// Mains hum on an input of a simulated device, as a ground loop adds it:
//   amplitude * (sin(t) + harmonics[0] sin(2 t) + harmonics[1] sin(3 t) + ...)
// with t = 2 pi hz n / rate + phase at sample n of the run. The harmonics
// turn with the fundamental, so `phase` shifts the whole waveform in time.
// An amplitude of 0 is no hum.
struct HumConfig {
    double hz = 0.0;
    double amplitude = 0.0;  // the fundamental's peak, as a fraction of full scale
    std::vector<double> harmonics;  // the 2nd, 3rd, ... relative to the fundamental
    double phase = 0.0;             // radians
};

struct ChannelConfig {
    std::string name;
    uint32_t format = kFormat32Bit;
    // Inputs of a simulated device: a fraction of full scale added to every
    // sample after the routes and the noise, before the sample takes the
    // channel's format (and is clipped there like any other value).
    double dcOffset = 0.0;
    // Inputs of a simulated device: added with the offset.
    HumConfig hum = {};
};

// A wire from an output channel to an input channel. The signal is scaled
// by `gain`, delayed by `latency` samples (a fraction through a band-limited
// fractional delay), then passed through `filter`, whose first tap is where
// the latency counts to.
struct RouteConfig {
    uint32_t from = 0;
    uint32_t to = 0;
    double latency = 0;  // samples, >= 0
    double gain = 1.0;
    std::vector<double> filter;  // FIR taps; empty: none
};

// Calls that are made to fail. Init and Free failures are 1-based call
// numbers counted over the whole process; the channel lists hold indexes.
struct FaultConfig {
    std::vector<uint64_t> init;
    std::vector<uint64_t> free;
    bool controlPanel = false;
    bool start = false;
    bool stop = false;
    std::vector<uint32_t> enableOutput;
    std::vector<uint32_t> enableInput;
};

// A JACK connection, by full port names ("client:port").
struct ConnectionConfig {
    std::string source;
    std::string destination;
};

// The scalar defaults are the built-in device's, so a configured device that
// leaves a key out gets the built-in value. A JACK device uses the name, the
// channels (as its ports), the JACK keys and the failures; the server sets
// its rate and buffer size.
struct DeviceConfig {
    std::string name;
    Backend backend = Backend::Sim;
    std::string server;  // JACK: empty for the default server
    std::string clientName = "asioloop";
    std::vector<ConnectionConfig> connections;
    uint32_t sampleRate = 48000;
    uint32_t bufferSamples = 256;
    Clock clock = Clock::Realtime;
    uint32_t callbackThreads = 1;
    std::vector<ChannelConfig> outputs;
    std::vector<ChannelConfig> inputs;
    std::vector<RouteConfig> routes;
    double noise = 0.0001;  // peak, as a fraction of full scale
    uint64_t seed = 1;
    uint32_t trailingBytes = 0;
    uint64_t maxTicks = 0;  // 0: no limit
    // At each start every route is delayed by the same extra 0 to this many
    // whole samples, drawn anew, as some interfaces differ from one start to
    // the next.
    uint32_t latencyJitter = 0;
    // Whole buffers the driver keeps in the loop (one input and one output
    // buffer: 2): every route is delayed by this many times bufferSamples
    // more, so the round trip follows the buffer size as a real one does.
    uint32_t loopBuffers = 0;
    // The starts, counted from 1, that land lateStartBuffers whole buffers
    // late: every route is delayed by that many times bufferSamples more on
    // that start alone, as some USB interfaces do now and then. Starts are
    // counted across processes beside the panel's file when one is named
    // (see kept_state.h), else within the process.
    std::vector<uint64_t> lateStarts;
    uint32_t lateStartBuffers = 1;
    // The settings panel takes its line as usual but the device stays at its
    // rate and buffer size, as a driver whose panel does not keep the choice.
    bool panelIgnoresChoice = false;
    FaultConfig fail;
};

// Limits beyond which a configuration is refused.
constexpr uint32_t kMaxSampleRate = 1000000;
constexpr uint32_t kMaxBufferSamples = 65536;
constexpr uint32_t kMaxCallbackThreads = 64;
constexpr uint32_t kMaxLatency = 1u << 22;  // the whole delay of a route, jitter, loop and late buffers included
constexpr size_t kMaxFilterTaps = 65536;
// A fractional latency is a windowed sinc with this many taps on each side of
// the fractional position. Its taps before that position need the samples
// that far ahead, so a fractional latency must be at least this long less one:
// a real converter's delay always is.
constexpr uint32_t kFractionalHalfTaps = 48;
constexpr uint32_t kMaxTrailingBytes = 65536;
// A harmonic's amplitude relative to the fundamental: a rectifier's buzz can
// carry harmonics well above its fundamental.
constexpr double kMaxHumHarmonic = 10.0;
// Each harmonic costs a sine per sample.
constexpr size_t kMaxHumHarmonics = 64;
constexpr size_t kMaxChannelName = 31;
constexpr size_t kMaxJackClientName = 63;  // jack_client_name_size() less the terminator

DeviceConfig builtinDevice();

struct ConfigResult {
    bool ok = false;
    std::vector<DeviceConfig> devices;
    std::string error;  // "where: what", or just "what" for the file as a whole
};

ConfigResult parseConfig(const std::string& text);
ConfigResult loadConfigFile(const std::string& path);

// The devices the library serves: the built-in one without a path (null or
// empty), else those of the file. A file that cannot be used gives no device
// and one line on `err`.
std::vector<DeviceConfig> loadDevices(const char* configPath, std::FILE* err);

// The whole buffers a late start adds to every route: lateStartBuffers when
// any start is late, else none.
uint32_t lateBuffers(const DeviceConfig& device);

// Why the device cannot run at its sampleRate and bufferSamples (a route's
// whole delay beyond kMaxLatency, or a hum not below half the rate), or
// empty when it can: the check for a rate and buffer size the settings
// panel chooses after the configuration was read.
std::string timingProblem(const DeviceConfig& device);

}  // namespace asiosim

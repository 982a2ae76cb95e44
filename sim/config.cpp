// Loads and checks the device configuration. Every problem is reported with
// the path of the offending value (e.g. devices[0].routes[1].to), and any
// key that is not known, or not known to the device's backend, is refused so
// that a typo cannot pass unnoticed.
#include "config.h"
#include "device_setting.h"
#include "paths.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <limits>

#include <nlohmann/json.hpp>

namespace asiosim {

namespace {

using nlohmann::json;

// Thrown by fail and caught only in parseConfig, which joins where and what into one message. An
// empty where stands for the top level.
struct ConfigError {
    std::string where;
    std::string what;
};

[[noreturn]] void fail(const std::string& where, const std::string& what) {
    throw ConfigError{where, what};
}

// Builds the dotted path in messages: "" and "devices" give "devices", and "devices[0]" and "name"
// give "devices[0].name".
std::string member(const std::string& where, const char* key) {
    return where.empty() ? std::string(key) : where + "." + key;
}

std::string element(const std::string& where, size_t i) {
    return where + "[" + std::to_string(i) + "]";
}

bool among(const std::string& key, std::initializer_list<const char*> keys) {
    return std::any_of(keys.begin(), keys.end(), [&](const char* k) { return key == k; });
}

// Reading stops at the first key, in the object's own iteration order, that is not in the list.
void checkObject(const json& v, const std::string& where, std::initializer_list<const char*> keys) {
    if (!v.is_object()) fail(where, "must be an object");
    for (auto it = v.begin(); it != v.end(); ++it)
        if (!among(it.key(), keys)) fail(member(where, it.key().c_str()), "unknown key");
}

// Callers use this only after checking that obj is an object. The pointer stays valid as long as
// obj does.
const json* find(const json& obj, const char* key) {
    auto it = obj.find(key);
    return it == obj.end() ? nullptr : &*it;
}

// Only JSON values that nlohmann stores as unsigned integers are taken, so -1 and 1.5 both fail.
// When hi is unbounded, the message depends on lo: lo 0 gives "non-negative" and lo 1 gives
// "positive". Otherwise the range is spelled out, for example "from 1 to 16".
uint64_t readInteger(const json& v, const std::string& where, uint64_t lo, uint64_t hi) {
    bool ok = false;
    uint64_t n = 0;
    if (v.is_number_unsigned()) {
        n = v.get<uint64_t>();
        ok = n >= lo && n <= hi;
    }
    if (!ok) {
        constexpr uint64_t kAny = std::numeric_limits<uint64_t>::max();
        if (hi == kAny) fail(where, lo == 0 ? "must be a non-negative integer" : "must be a positive integer");
        fail(where, "must be an integer from " + std::to_string(lo) + " to " + std::to_string(hi));
    }
    return n;
}

// Every caller passes a uint32_t hi, and readInteger refuses anything above it, so the cast never
// truncates.
uint32_t readU32(const json& v, const std::string& where, uint32_t lo, uint32_t hi) {
    return static_cast<uint32_t>(readInteger(v, where, lo, hi));
}

std::string readString(const json& v, const std::string& where) {
    if (!v.is_string()) fail(where, "must be a string");
    std::string s = v.get<std::string>();
    if (s.find('\0') != std::string::npos) fail(where, "must not contain a zero character");
    return s;
}

bool readBool(const json& v, const std::string& where) {
    if (!v.is_boolean()) fail(where, "must be true or false");
    return v.get<bool>();
}

// Integers are accepted too and are converted to double.
double readNumber(const json& v, const std::string& where) {
    if (!v.is_number()) fail(where, "must be a number");
    double d = v.get<double>();
    if (!std::isfinite(d)) fail(where, "must be a finite number");
    return d;
}

const json& readList(const json& v, const std::string& where) {
    if (!v.is_array()) fail(where, "must be a list");
    return v;
}

// The keys of a device and of its channels, each with the kinds of device
// that understand it. A key is looked up here only: one the reading code
// below takes but this table lacks is refused everywhere, so none can pass
// unnoticed on a device that does nothing with it.
enum KindMask : unsigned { kSimDevice = 1, kJackDevice = 2, kAnyDevice = kSimDevice | kJackDevice };

// kinds is a KindMask set: the kinds of device that accept the key.
struct KnownKey {
    const char* key;
    unsigned kinds;
};

constexpr KnownKey kDeviceKeys[] = {
    {"name", kAnyDevice},          {"backend", kAnyDevice},       {"outputs", kAnyDevice},
    {"inputs", kAnyDevice},        {"fail", kAnyDevice},          {"sampleRate", kSimDevice},
    {"bufferSamples", kSimDevice}, {"clock", kSimDevice},         {"callbackThreads", kSimDevice},
    {"routes", kSimDevice},        {"noise", kSimDevice},         {"seed", kSimDevice},
    {"trailingBytes", kSimDevice}, {"maxTicks", kSimDevice},      {"latencyJitter", kSimDevice},
    {"loopBuffers", kSimDevice},   {"lateStarts", kSimDevice},    {"lateStartBuffers", kSimDevice},
    {"panelIgnoresChoice", kSimDevice}, {"server", kJackDevice},  {"clientName", kJackDevice},
    {"connections", kJackDevice},
};
constexpr KnownKey kOutputKeys[] = {{"name", kAnyDevice}, {"format", kAnyDevice}};
constexpr KnownKey kInputKeys[] = {
    {"name", kAnyDevice}, {"format", kAnyDevice}, {"dcOffset", kSimDevice}, {"hum", kSimDevice}};

// The kinds that understand a key of the table; 0 for a key it lacks.
template <size_t N>
unsigned kindsOf(const std::string& key, const KnownKey (&table)[N]) {
    for (const KnownKey& known : table)
        if (key == known.key) return known.kinds;
    return 0;
}

// Refuses a key that no kind of device understands.
template <size_t N>
void checkKeysKnown(const json& v, const std::string& where, const KnownKey (&table)[N]) {
    // This runs before checkKeysForKind, so a misspelt key is reported as unknown rather than as
    // belonging to the other kind.
    if (!v.is_object()) fail(where, "must be an object");
    for (auto it = v.begin(); it != v.end(); ++it)
        if (kindsOf(it.key(), table) == 0) fail(member(where, it.key().c_str()), "unknown key");
}

// Refuses a known key that the device's kind does not understand; `simOnly`
// says why a simulator's key means nothing on a JACK device.
template <size_t N>
void checkKeysForKind(const json& v, const std::string& where, const KnownKey (&table)[N], Backend backend,
                      const char* simOnly) {
    // Any backend other than Jack is checked as a simulator.
    const unsigned kind = backend == Backend::Jack ? kJackDevice : kSimDevice;
    for (auto it = v.begin(); it != v.end(); ++it) {
        const unsigned kinds = kindsOf(it.key(), table);
        // kinds is never 0 here, because checkKeysKnown has already refused unknown keys. A key
        // that only JACK knows gets its own message, and every other refusal uses simOnly.
        if ((kinds & kind) != 0) continue;
        fail(member(where, it.key().c_str()), kinds == kJackDevice ? "only for a JACK device" : simOnly);
    }
}

// A number as a message gives it: 24000, 50.4.
std::string plain(double d) {
    // The stream's default precision of six significant digits prints 24000 as "24000" and 50.4 as
    // "50.4".
    std::ostringstream text;
    text << d;
    return text.str();
}

// Every component must lie below half the rate: above it the samples would
// carry an alias at another frequency, not the hum asked for.
HumConfig readHum(const json& h, const std::string& where, uint32_t sampleRate) {
    // The fundamental must lie strictly between 0 and the Nyquist frequency. For example, a rate
    // of 48000 gives 24000 Hz. The amplitude may be anything from 0 to 1, including both ends.
    checkObject(h, where, {"hz", "amplitude", "harmonics", "phase"});
    HumConfig hum;
    const double nyquist = sampleRate / 2.0;
    const std::string below = "must be a number above 0 and below half the sample rate (" + plain(nyquist) + " Hz)";
    const json* hz = find(h, "hz");
    const json* amplitude = find(h, "amplitude");
    if (!hz) fail(member(where, "hz"), "missing");
    if (!amplitude) fail(member(where, "amplitude"), "missing");
    hum.hz = readNumber(*hz, member(where, "hz"));
    // The test is written negated so that a single check refuses both 0 and values at or above the
    // Nyquist frequency.
    if (!(hum.hz > 0.0 && hum.hz < nyquist)) fail(member(where, "hz"), below);
    hum.amplitude = readNumber(*amplitude, member(where, "amplitude"));
    if (hum.amplitude < 0.0 || hum.amplitude > 1.0) fail(member(where, "amplitude"), "must be a number from 0 to 1");
    if (const json* list = find(h, "harmonics")) {
        const std::string at = member(where, "harmonics");
        readList(*list, at);
        if (list->size() > kMaxHumHarmonics)
            fail(at, "longer than " + std::to_string(kMaxHumHarmonics) + " harmonics");
        for (size_t i = 0; i < list->size(); ++i) {
            const double relative = readNumber((*list)[i], element(at, i));
            if (std::fabs(relative) > kMaxHumHarmonic)
                fail(element(at, i), "must be a number from -" + plain(kMaxHumHarmonic) + " to " +
                                         plain(kMaxHumHarmonic));
            // Element i of the list is harmonic i + 2, since the fundamental counts as the first.
            // With hz 60 at 44100 Hz, element 0 is 120 Hz, which must stay below 22050.
            const double harmonicHz = static_cast<double>(i + 2) * hum.hz;
            if (harmonicHz >= nyquist)
                fail(element(at, i), "harmonic " + std::to_string(i + 2) + " of " + plain(hum.hz) +
                                         " Hz is not below half the sample rate (" + plain(nyquist) + " Hz)");
            hum.harmonics.push_back(relative);
        }
    }
    // The phase may be any finite number; no range is enforced.
    if (const json* v = find(h, "phase")) hum.phase = readNumber(*v, member(where, "phase"));
    return hum;
}

std::vector<ChannelConfig> readChannels(const json& list, const std::string& where, bool inputs, Backend backend,
                                        uint32_t sampleRate) {
    // Unnamed channels take their position counted from one, so the third input with no name is
    // "In 3".
    const char* prefix = inputs ? "In " : "Out ";
    std::vector<ChannelConfig> channels;
    readList(list, where);
    for (size_t i = 0; i < list.size(); ++i) {
        const std::string at = element(where, i);
        const json& c = list[i];
        if (inputs) {
            // Both checks use the channel tables, which means dcOffset and hum are refused on a
            // JACK device's channels.
            checkKeysKnown(c, at, kInputKeys);
            checkKeysForKind(c, at, kInputKeys, backend, "only for a simulated device");
        } else {
            checkKeysKnown(c, at, kOutputKeys);
            checkKeysForKind(c, at, kOutputKeys, backend, "only for a simulated device");
        }
        ChannelConfig ch;
        ch.name = prefix + std::to_string(i + 1);
        if (const json* v = find(c, "name")) {
            ch.name = readString(*v, member(at, "name"));
            // The length is counted in bytes, not characters.
            if (ch.name.size() > kMaxChannelName)
                fail(member(at, "name"), "longer than " + std::to_string(kMaxChannelName) + " bytes");
        }
        if (const json* v = find(c, "format"))
            ch.format = readU32(*v, member(at, "format"), 0, std::numeric_limits<uint32_t>::max());
        if (const json* v = find(c, "dcOffset")) {
            ch.dcOffset = readNumber(*v, member(at, "dcOffset"));
            if (ch.dcOffset < -1.0 || ch.dcOffset > 1.0) fail(member(at, "dcOffset"), "must be a number from -1 to 1");
        }
        // This uses the device's rate as read so far, which is why readDevice reads sampleRate
        // before the channels.
        if (const json* v = find(c, "hum")) ch.hum = readHum(*v, member(at, "hum"), sampleRate);
        channels.push_back(std::move(ch));
    }
    return channels;
}

// Whole numbers as they are; a fraction needs the lead of the fractional
// delay's taps.
double readLatency(const json& v, const std::string& where) {
    // Integers are taken exactly, and negative ones are refused. A non-integer value must be at
    // least kFractionalHalfTaps - 1 samples. A double with a whole value, such as 3.0, passes the
    // fraction test as if it were an integer.
    if (!v.is_number()) fail(where, "must be a number from 0 to " + std::to_string(kMaxLatency));
    if (v.is_number_unsigned() || v.is_number_integer()) {
        // nlohmann reports both signed and unsigned integers as is_number_integer, so only a
        // signed value below zero counts as negative.
        const bool negative = v.is_number_integer() && !v.is_number_unsigned() && v.get<int64_t>() < 0;
        if (negative || v.get<uint64_t>() > kMaxLatency)
            fail(where, "must be a number from 0 to " + std::to_string(kMaxLatency));
        return static_cast<double>(v.get<uint64_t>());
    }
    const double latency = v.get<double>();
    if (!(latency >= 0.0 && latency <= kMaxLatency))
        fail(where, "must be a number from 0 to " + std::to_string(kMaxLatency));
    if (latency != std::floor(latency) && latency < kFractionalHalfTaps - 1)
        fail(where, "a fractional latency must be at least " + std::to_string(kFractionalHalfTaps - 1) +
                        " samples, the lead its band-limited delay needs");
    return latency;
}

std::vector<double> readFilter(const json& list, const std::string& where) {
    readList(list, where);
    // A filter needs at least one tap and may have at most kMaxFilterTaps. The taps themselves may
    // be any finite numbers.
    if (list.empty()) fail(where, "must hold at least one tap");
    if (list.size() > kMaxFilterTaps) fail(where, "longer than " + std::to_string(kMaxFilterTaps) + " taps");
    std::vector<double> taps;
    taps.reserve(list.size());
    for (size_t i = 0; i < list.size(); ++i) taps.push_back(readNumber(list[i], element(where, i)));
    return taps;
}

// Indexes count from zero. On a device with two outputs, 2 fails with "no output channel 2".
uint32_t readChannelIndex(const json& v, const std::string& where, size_t count, bool input) {
    uint32_t i = readU32(v, where, 0, std::numeric_limits<uint32_t>::max());
    if (i >= count)
        fail(where, std::string(input ? "no input channel " : "no output channel ") + std::to_string(i));
    return i;
}

// Routes are read after both channel lists, so from and to are checked against their sizes.
// Nothing here refuses two routes with the same pair. A device with no inputs can have no route,
// because every "to" index fails.
std::vector<RouteConfig> readRoutes(const json& list, const std::string& where, const DeviceConfig& dev) {
    std::vector<RouteConfig> routes;
    readList(list, where);
    for (size_t i = 0; i < list.size(); ++i) {
        const std::string at = element(where, i);
        const json& r = list[i];
        checkObject(r, at, {"from", "to", "latency", "gain", "filter"});
        RouteConfig route;
        const json* from = find(r, "from");
        const json* to = find(r, "to");
        if (!from) fail(member(at, "from"), "missing");
        if (!to) fail(member(at, "to"), "missing");
        route.from = readChannelIndex(*from, member(at, "from"), dev.outputs.size(), false);
        route.to = readChannelIndex(*to, member(at, "to"), dev.inputs.size(), true);
        if (const json* v = find(r, "latency")) route.latency = readLatency(*v, member(at, "latency"));
        if (const json* v = find(r, "gain")) route.gain = readNumber(*v, member(at, "gain"));
        if (const json* v = find(r, "filter")) route.filter = readFilter(*v, member(at, "filter"));
        routes.push_back(route);
    }
    return routes;
}

// Call numbers start at 1. They are kept as given, with duplicates and any order.
std::vector<uint64_t> readCallNumbers(const json& list, const std::string& where) {
    std::vector<uint64_t> calls;
    readList(list, where);
    for (size_t i = 0; i < list.size(); ++i)
        calls.push_back(readInteger(list[i], element(where, i), 1, std::numeric_limits<uint64_t>::max()));
    return calls;
}

std::vector<uint32_t> readChannelList(const json& list, const std::string& where, size_t count, bool input) {
    std::vector<uint32_t> channels;
    readList(list, where);
    for (size_t i = 0; i < list.size(); ++i)
        channels.push_back(readChannelIndex(list[i], element(where, i), count, input));
    return channels;
}

// The fail object is read after the channels, so enableOutput and enableInput are checked against
// the channel counts.
FaultConfig readFaults(const json& f, const std::string& where, const DeviceConfig& dev) {
    checkObject(f, where,
                {"init", "controlPanel", "free", "start", "stop", "enableOutput", "enableInput"});
    FaultConfig faults;
    if (const json* v = find(f, "init")) faults.init = readCallNumbers(*v, member(where, "init"));
    if (const json* v = find(f, "free")) faults.free = readCallNumbers(*v, member(where, "free"));
    if (const json* v = find(f, "controlPanel")) faults.controlPanel = readBool(*v, member(where, "controlPanel"));
    if (const json* v = find(f, "start")) faults.start = readBool(*v, member(where, "start"));
    if (const json* v = find(f, "stop")) faults.stop = readBool(*v, member(where, "stop"));
    if (const json* v = find(f, "enableOutput"))
        faults.enableOutput = readChannelList(*v, member(where, "enableOutput"), dev.outputs.size(), false);
    if (const json* v = find(f, "enableInput"))
        faults.enableInput = readChannelList(*v, member(where, "enableInput"), dev.inputs.size(), true);
    return faults;
}

std::vector<ConnectionConfig> readConnections(const json& list, const std::string& where) {
    std::vector<ConnectionConfig> connections;
    readList(list, where);
    for (size_t i = 0; i < list.size(); ++i) {
        const std::string at = element(where, i);
        const json& pair = list[i];
        // Only the first colon is checked. "system:playback_1" passes, while "x", ":x" and "x:"
        // are refused.
        if (!pair.is_array() || pair.size() != 2) fail(at, "must be a list of two port names, source then destination");
        std::string ports[2];
        for (size_t k = 0; k < 2; ++k) {
            ports[k] = readString(pair[k], element(at, k));
            const size_t colon = ports[k].find(':');
            if (colon == std::string::npos || colon == 0 || colon + 1 == ports[k].size())
                fail(element(at, k), "must be a full port name (client:port)");
        }
        connections.push_back({ports[0], ports[1]});
    }
    return connections;
}

// JACK ports of one client share a name space, inputs and outputs alike.
void checkPortNames(const DeviceConfig& dev, const std::string& at) {
    std::vector<std::string> seen;
    const auto check = [&](const std::vector<ChannelConfig>& list, const char* kind) {
        for (size_t i = 0; i < list.size(); ++i) {
            const std::string where = member(element(member(at, kind), i), "name");
            if (list[i].name.empty()) fail(where, "must not be empty for a JACK port");
            if (std::find(seen.begin(), seen.end(), list[i].name) != seen.end())
                fail(where, "\"" + list[i].name + "\" names another port of the device");
            seen.push_back(list[i].name);
        }
    };
    check(dev.outputs, "outputs");
    check(dev.inputs, "inputs");
}

// The device is taken by value and returned. Port names are checked here, after all other reading,
// so checkPortNames sees the final channel names.
DeviceConfig readJackKeys(const json& d, const std::string& at, DeviceConfig dev) {
    if (const json* v = find(d, "server")) {
        dev.server = readString(*v, member(at, "server"));
        if (dev.server.empty()) fail(member(at, "server"), "must not be empty (leave it out for the default server)");
    }
    if (const json* v = find(d, "clientName")) {
        dev.clientName = readString(*v, member(at, "clientName"));
        if (dev.clientName.empty() || dev.clientName.size() > kMaxJackClientName)
            fail(member(at, "clientName"), "must be 1 to " + std::to_string(kMaxJackClientName) + " bytes long");
        // The colon is refused because it separates the client from the port in the full port
        // names that connections use.
        if (dev.clientName.find(':') != std::string::npos) fail(member(at, "clientName"), "must not contain ':'");
    }
    if (const json* v = find(d, "connections")) dev.connections = readConnections(*v, member(at, "connections"));
    checkPortNames(dev, at);
    return dev;
}

// The first route whose whole delay, its latency with the jitter, the loop
// buffers and a late start's, passes kMaxLatency; SIZE_MAX when none does.
size_t routeBeyondLimit(const DeviceConfig& dev) {
    // Example: with bufferSamples 256, loopBuffers 2 and one listed late start of 1 buffer, loop
    // is 3 × 256 = 768. A route of latency 549 with no jitter then totals 1317, which is compared
    // with kMaxLatency.
    const double loop = (static_cast<double>(dev.loopBuffers) + lateBuffers(dev)) * dev.bufferSamples;
    for (size_t i = 0; i < dev.routes.size(); ++i)
        if (dev.routes[i].latency + dev.latencyJitter + loop > kMaxLatency) return i;
    return SIZE_MAX;
}

// The keys that add to every route's delay, after the routes and the buffer size.
void readDelays(const json& d, const std::string& at, DeviceConfig& dev) {
    // Each limit is checked right after its key is read, so the message blames that key. The order
    // is: jitter against route latencies, then loopBuffers, then the late-start pair.
    if (const json* v = find(d, "latencyJitter"))
        dev.latencyJitter = readU32(*v, member(at, "latencyJitter"), 0, kMaxLatency);
    for (size_t i = 0; i < dev.routes.size(); ++i)
        if (dev.routes[i].latency + dev.latencyJitter > kMaxLatency)
            fail(member(element(member(at, "routes"), i), "latency"),
                 "with the device's latencyJitter must stay within " + std::to_string(kMaxLatency) + " samples");
    if (const json* v = find(d, "loopBuffers")) {
        dev.loopBuffers = readU32(*v, member(at, "loopBuffers"), 0, kMaxLatency);
        const size_t route = routeBeyondLimit(dev);
        if (route != SIZE_MAX)
            fail(member(at, "loopBuffers"), std::to_string(dev.loopBuffers) + " buffers of " +
                                                std::to_string(dev.bufferSamples) + " samples take " +
                                                element("routes", route) + " beyond " +
                                                std::to_string(kMaxLatency) + " samples");
    }
    const json* late = find(d, "lateStarts");
    const json* lateBy = find(d, "lateStartBuffers");
    if (late) dev.lateStarts = readCallNumbers(*late, member(at, "lateStarts"));
    // lateStartBuffers must be at least 1. It only adds delay when lateStarts lists a call, as
    // lateBuffers shows.
    if (lateBy) dev.lateStartBuffers = readU32(*lateBy, member(at, "lateStartBuffers"), 1, kMaxLatency);
    const size_t route = routeBeyondLimit(dev);
    if (route != SIZE_MAX)
        fail(member(at, lateBy ? "lateStartBuffers" : "lateStarts"),
             "a late start's " + std::to_string(dev.lateStartBuffers) + " buffers of " +
                 std::to_string(dev.bufferSamples) + " samples take " + element("routes", route) + " beyond " +
                 std::to_string(kMaxLatency) + " samples");
}

DeviceConfig readDevice(const json& d, const std::string& at) {
    // The order of the steps below matters. The backend comes before the kind check. The sample
    // rate comes before the channels that use it for hum. The channels come before the routes and
    // the fail lists that index them. The routes and buffer size come before readDelays. The JACK
    // keys come last.
    checkKeysKnown(d, at, kDeviceKeys);
    DeviceConfig dev;
    if (const json* v = find(d, "backend")) {
        const std::string backend = readString(*v, member(at, "backend"));
        if (backend == "jack") {
            dev.backend = Backend::Jack;
        } else if (backend != "sim") {
            fail(member(at, "backend"), "unknown backend \"" + backend + "\" (sim or jack)");
        }
    }
    const bool jack = dev.backend == Backend::Jack;
    if (jack && !jackAvailable()) fail(member(at, "backend"), "JACK is not available in this build");
    checkKeysForKind(d, at, kDeviceKeys, dev.backend, "only for a simulated device (the JACK server sets the timing)");
    const json* name = find(d, "name");
    if (!name) fail(member(at, "name"), "missing");
    dev.name = readString(*name, member(at, "name"));
    // The limits the settings panel, and the runner's --settings, take.
    if (const json* v = find(d, "sampleRate"))
        dev.sampleRate = readU32(*v, member(at, "sampleRate"), kLowestRate, kHighestRate);
    if (const json* v = find(d, "bufferSamples"))
        dev.bufferSamples = readU32(*v, member(at, "bufferSamples"), kSmallestBuffer, kLargestBuffer);
    if (const json* v = find(d, "clock")) {
        std::string clock = readString(*v, member(at, "clock"));
        if (clock == "realtime") {
            dev.clock = Clock::Realtime;
        } else if (clock == "freewheel") {
            dev.clock = Clock::Freewheel;
        } else {
            fail(member(at, "clock"), "unknown clock \"" + clock + "\" (realtime or freewheel)");
        }
    }
    if (const json* v = find(d, "callbackThreads"))
        dev.callbackThreads = readU32(*v, member(at, "callbackThreads"), 1, kMaxCallbackThreads);
    if (const json* v = find(d, "outputs")) dev.outputs = readChannels(*v, member(at, "outputs"), false, dev.backend, dev.sampleRate);
    if (const json* v = find(d, "inputs")) dev.inputs = readChannels(*v, member(at, "inputs"), true, dev.backend, dev.sampleRate);
    if (const json* v = find(d, "routes")) dev.routes = readRoutes(*v, member(at, "routes"), dev);
    if (const json* v = find(d, "noise")) {
        dev.noise = readNumber(*v, member(at, "noise"));
        if (dev.noise < 0.0 || dev.noise > 1.0) fail(member(at, "noise"), "must be a number from 0 to 1");
    }
    if (const json* v = find(d, "seed"))
        dev.seed = readInteger(*v, member(at, "seed"), 0, std::numeric_limits<uint64_t>::max());
    if (const json* v = find(d, "trailingBytes"))
        dev.trailingBytes = readU32(*v, member(at, "trailingBytes"), 0, kMaxTrailingBytes);
    if (const json* v = find(d, "maxTicks"))
        dev.maxTicks = readInteger(*v, member(at, "maxTicks"), 0, std::numeric_limits<uint64_t>::max());
    readDelays(d, at, dev);
    if (const json* v = find(d, "panelIgnoresChoice"))
        dev.panelIgnoresChoice = readBool(*v, member(at, "panelIgnoresChoice"));
    if (const json* v = find(d, "fail")) dev.fail = readFaults(*v, member(at, "fail"), dev);
    if (jack) dev = readJackKeys(d, at, std::move(dev));
    return dev;
}

// nlohmann's messages start with "[json.exception.parse_error.101] ".
std::string withoutExceptionTag(const std::string& message) {
    if (!message.empty() && message[0] == '[') {
        size_t end = message.find("] ");
        if (end != std::string::npos) return message.substr(end + 2);
    }
    return message;
}

}  // namespace

bool jackAvailable() {
#if defined(ASIOSIM_HAVE_JACK)
    return true;
#else
    return false;
#endif
}

// This device is used when no configuration path is given. Every field not set here keeps
// DeviceConfig's own default.
DeviceConfig builtinDevice() {
    DeviceConfig dev;
    dev.name = "Loopback Simulator";
    dev.outputs = {{"Out 1", kFormat32Bit}, {"Out 2", kFormat32Bit}};
    dev.inputs = {{"In 1", kFormat32Bit}, {"In 2", kFormat32Bit}};
    dev.routes = {{0, 0, 549, 1.0, {}}, {1, 1, 549, 1.0, {}}};
    return dev;
}

// lateStartBuffers adds delay only when at least one late start is listed; otherwise this returns
// 0.
uint32_t lateBuffers(const DeviceConfig& dev) { return dev.lateStarts.empty() ? 0 : dev.lateStartBuffers; }

// Repeats the delay and hum limits on a whole DeviceConfig and returns the first problem as text,
// or an empty string when none is found. Unlike the reading code, it does not throw.
std::string timingProblem(const DeviceConfig& dev) {
    const size_t route = routeBeyondLimit(dev);
    if (route != SIZE_MAX) {
        const std::string loop = std::to_string(dev.loopBuffers) + " loop buffers";
        const std::string buffers =
            lateBuffers(dev) == 0 ? "the jitter and " + loop
                                  : "the jitter, " + loop + " and a late start's " + std::to_string(lateBuffers(dev)) +
                                        " more";
        return element("routes", route) + ": its latency, " + buffers + " of " + std::to_string(dev.bufferSamples) +
               " samples pass " + std::to_string(kMaxLatency) + " samples";
    }
    const double nyquist = dev.sampleRate / 2.0;
    const std::string below = " not below half the sample rate (" + plain(nyquist) + " Hz)";
    for (size_t i = 0; i < dev.inputs.size(); ++i) {
        const HumConfig& hum = dev.inputs[i].hum;
        // readHum accepts only hz above 0, so a value at or below 0 marks a channel without hum.
        if (hum.hz <= 0.0) continue;
        const std::string where = member(element("inputs", i), "hum");
        if (hum.hz >= nyquist) return where + ": " + plain(hum.hz) + " Hz is" + below;
        for (size_t k = 0; k < hum.harmonics.size(); ++k)
            if (static_cast<double>(k + 2) * hum.hz >= nyquist)
                return where + ": harmonic " + std::to_string(k + 2) + " of " + plain(hum.hz) + " Hz is" + below;
    }
    return "";
}

// A top level without "devices" still succeeds, with an empty list. On any failure the devices
// read so far are cleared, so a partial list is never returned.
ConfigResult parseConfig(const std::string& text) {
    ConfigResult result;
    try {
        json root = json::parse(text);
        checkObject(root, "", {"devices"});
        if (const json* list = find(root, "devices")) {
            readList(*list, "devices");
            for (size_t i = 0; i < list->size(); ++i)
                result.devices.push_back(readDevice((*list)[i], element("devices", i)));
        }
        result.ok = true;
    } catch (const ConfigError& e) {
        result.devices.clear();
        // An error found on the root has an empty where and reads, for example, "the top level
        // must be an object".
        result.error = e.where.empty() ? "the top level " + e.what : e.where + ": " + e.what;
    } catch (const json::exception& e) {
        // Syntax errors, and numbers too large for a double.
        result.devices.clear();
        result.error = "not valid JSON: " + withoutExceptionTag(e.what());
    } catch (const std::exception& e) {
        result.devices.clear();
        result.error = withoutExceptionTag(e.what());
    }
    return result;
}

ConfigResult loadConfigFile(const std::string& path) {
    std::string text;
    ConfigResult result;
    // If the file cannot be read, the result carries readWholeFile's error and the text is never
    // parsed.
    if (!readWholeFile(path, text, result.error)) return result;
    return parseConfig(text);
}

std::vector<DeviceConfig> loadDevices(const char* configPath, std::FILE* err) {
    // A null or empty path gives the built-in device alone. On failure the error is printed with
    // the path, and an empty list is returned. A file with "devices": [] also yields an empty
    // list.
    if (configPath == nullptr || *configPath == '\0') return {builtinDevice()};
    ConfigResult result = loadConfigFile(configPath);
    if (!result.ok) {
        std::fprintf(err, "asiosim: %s: %s\n", configPath, result.error.c_str());
        std::fflush(err);
        return {};
    }
    return std::move(result.devices);
}

}  // namespace asiosim

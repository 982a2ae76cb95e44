// A device on a JACK server. The client opens at Init and registers one port
// per channel; Start activates it, makes the connections and arms the
// callbacks; Stop deactivates it; Free closes it. The settings panel
// activates it too, for as long as it waits for the server's buffer size.
// In each JACK cycle the input callbacks see the cycle's input first, then
// the output callbacks fill the outputs, so a direct loop from our output to
// our input shows one period, as a real device's hardware path shows at
// least one.
//
// The same code serves jackd2 and PipeWire's libjack (pw-jack), which differ
// where it matters here: PipeWire opens a client under a name that is in use,
// makes a connection some cycles after jack_connect returns, tells only the
// plain shutdown callback that the server went away, and runs the cycles at
// the graph's quantum, which may not be the buffer size that the client saw
// before it was activated.
#include "jack_backend.h"

#include <cstdio>
#include <cstring>
#include <thread>

#if defined(ASIOSIM_HAVE_JACK)
#include <jack/jack.h>
#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <limits>
#include <mutex>
#include <string>
#include <thread>

#include "timing.h"
#endif

namespace asiosim {

void samplesToFloat(uint32_t format, const unsigned char* in, float* out, size_t frames) {
    const uint32_t width = sampleWidth(format);
    for (size_t n = 0; n < frames; ++n) out[n] = static_cast<float>(readSample(format, in + n * width));
}

void floatToSamples(uint32_t format, const float* in, unsigned char* out, size_t frames) {
    const uint32_t width = sampleWidth(format);
    for (size_t n = 0; n < frames; ++n) writeSample(format, out + n * width, static_cast<double>(in[n]));
}

bool awaitServerSetting(uint32_t sampleRate, uint32_t bufferSamples, std::chrono::milliseconds limit,
                        const std::function<bool(ServerSetting&)>& read, ServerSetting& seen,
                        std::string& why) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    seen = ServerSetting{};
    for (;;) {
        ServerSetting now;
        if (!read(now)) {
            why = "the server shut down while the panel showed";
            return false;
        }
        if (now.bufferSamples != 0) seen = now;
        if (seen.bufferSamples == bufferSamples && (sampleRate == 0 || seen.sampleRate == sampleRate)) return true;
        if (std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    char text[200];
    const double seconds = static_cast<double>(limit.count()) / 1000.0;
    if (seen.bufferSamples == 0)
        std::snprintf(text, sizeof text, "the server ran no cycle in %g s", seconds);
    else
        std::snprintf(text, sizeof text,
                      "the server still ran at %u/%u after %g s (change its buffer size with jack_bufsize, or "
                      "PipeWire's clock.force-quantum, while the panel shows)",
                      static_cast<unsigned>(seen.sampleRate), static_cast<unsigned>(seen.bufferSamples), seconds);
    why = text;
    return false;
}

#if !defined(ASIOSIM_HAVE_JACK)

std::unique_ptr<JackDevice> openJackDevice(const DeviceConfig&) { return nullptr; }

#else

namespace {

// libjack's own messages are kept, not printed: a failure then gives one
// line of ours, which quotes the latest of them where it helps.
std::mutex messageMutex;
char latestMessage[512];

void keepMessage(const char* text) {
    std::lock_guard<std::mutex> lock(messageMutex);
    std::snprintf(latestMessage, sizeof latestMessage, "%s", text != nullptr ? text : "");
    for (char* p = latestMessage; *p != '\0'; ++p)
        if (*p == '\n' || *p == '\r') *p = ' ';
}

void dropMessage(const char*) {}

std::string takeMessage() {
    std::lock_guard<std::mutex> lock(messageMutex);
    std::string text = latestMessage;
    latestMessage[0] = '\0';
    return text;
}

void routeMessages() {
    static std::once_flag once;
    std::call_once(once, [] {
        jack_set_error_function(keepMessage);
        jack_set_info_function(dropMessage);
    });
}

void report(const std::string& what, bool quoteJack) {
    const std::string detail = takeMessage();
    if (quoteJack && !detail.empty())
        std::fprintf(stderr, "asiosim: JACK: %s (%s)\n", what.c_str(), detail.c_str());
    else
        std::fprintf(stderr, "asiosim: JACK: %s\n", what.c_str());
    std::fflush(stderr);
}

// JACK's threads inherit the mask of the thread that creates them, and must
// never take the program's CTRL+C. jackd2 also restores, when it closes, the
// mask from the time of opening, so the mask before is given back after.
class SignalsBlocked {
public:
    SignalsBlocked() {
        sigset_t set;
        sigemptyset(&set);
        for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&set, s);
        pthread_sigmask(SIG_BLOCK, &set, &saved_);
    }
    ~SignalsBlocked() { pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }
    SignalsBlocked(const SignalsBlocked&) = delete;
    SignalsBlocked& operator=(const SignalsBlocked&) = delete;

private:
    sigset_t saved_;
};

std::string statusText(jack_status_t status) {
    // With an exact name, jackd2 refuses a taken one as a server error.
    if ((status & (JackNameNotUnique | JackServerError)) != 0) return "the server refused it (is the name taken?)";
    if ((status & JackServerFailed) != 0) return "no server is running";
    if ((status & JackVersionError) != 0) return "the server speaks another protocol version";
    if ((status & JackShmFailure) != 0) return "no access to the server's shared memory";
    if ((status & JackInvalidOption) != 0) return "an option was refused";
    char text[64];
    std::snprintf(text, sizeof text, "status 0x%x", static_cast<unsigned>(status));
    return text;
}

class JackClient;

constexpr std::chrono::milliseconds kSettle{50};

// One run: the bindings and conversion buffers, made before activation so
// the process callback allocates nothing, takes no lock and does no I/O.
class JackRun final : public Stream {
public:
    JackRun(JackClient& client, const std::vector<Binding>& outputs, const std::vector<Binding>& inputs);
    ~JackRun() override { stop(); }
    JackRun(const JackRun&) = delete;
    JackRun& operator=(const JackRun&) = delete;

    bool begin();
    bool stop() override;
    // Whether the cycle counter has passed `count` (the cycle numbered
    // `count` has begun), waiting at most `limit`.
    bool awaitCyclesBegun(uint64_t count, std::chrono::milliseconds limit) const;
    std::vector<ChannelTiming> channelTimings() const override;
    TickTiming tickTiming() const override;

private:
    struct Slot {
        uint32_t channel = 0;
        uint32_t format = 0;
        Binding binding;
        jack_port_t* port = nullptr;
        std::vector<unsigned char> buffer;
        uint64_t calls = 0;
        DurationHistogram durations;
    };

    static int process(jack_nframes_t frames, void* arg);
    void cycle(jack_nframes_t frames);
    bool awaitConnections();
    void silenceOutputs(jack_nframes_t frames);
    static void call(Slot& slot, uint32_t input);

    JackClient& client_;
    jack_nframes_t frames_ = 0;
    uint32_t rate_ = 0;
    std::vector<Slot> outputs_;  // enabled channels only
    std::vector<Slot> inputs_;
    std::vector<jack_port_t*> allOutputs_;  // every output port, silenced outside the run
    bool active_ = false;
    bool stopped_ = false;
    bool stopResult_ = true;

    // Shared with the process thread. `busy_` and `running_` pair up so that
    // once stop() has seen the callback idle, it never runs the program's
    // callbacks again.
    std::atomic<bool> running_{true};
    std::atomic<bool> busy_{false};
    std::atomic<uint32_t> latestFrames_{0};  // of the latest cycle begun
    std::atomic<uint64_t> cyclesBegun_{0};
    std::atomic<uint64_t> firstLive_{std::numeric_limits<uint64_t>::max()};
    std::atomic<uint64_t> skipped_{0};
    std::atomic<uint32_t> otherFrames_{0};
    // The process thread's own, read after stop().
    uint64_t delivered_ = 0;
    uint64_t maxTickNs_ = 0;
    uint64_t jumps_ = 0;  // delivered cycles that did not follow on from the one before
    bool cycleSeen_ = false;
    jack_nframes_t previousTime_ = 0;
    jack_nframes_t previousFrames_ = 0;
};

class JackClient final : public JackDevice {
public:
    explicit JackClient(const DeviceConfig& device) : device_(device) {}
    ~JackClient() override;
    JackClient(const JackClient&) = delete;
    JackClient& operator=(const JackClient&) = delete;

    bool open();
    std::unique_ptr<Stream> start(const std::vector<Binding>& outputs, const std::vector<Binding>& inputs) override;
    bool awaitSetting(uint32_t sampleRate, uint32_t bufferSamples, std::chrono::milliseconds limit,
                      ServerSetting& seen, std::string& why) override;

    const DeviceConfig& device_;
    jack_client_t* client_ = nullptr;
    std::vector<jack_port_t*> outputPorts_;
    std::vector<jack_port_t*> inputPorts_;
    std::atomic<bool> shutdownNoted_{false};
    std::atomic<bool> shutdown_{false};
    std::atomic<uint64_t> xruns_{0};
    char shutdownReason_[256] = {};  // written before shutdown_ is set
    std::atomic<uint32_t> watchedFrames_{0};  // of the latest cycle the panel saw

private:
    bool nameInUse() const;
    void noteShutdown(const char* reason);
    static void onShutdown(jack_status_t, const char* reason, void* arg);
    static void onPlainShutdown(void* arg);
    static int onXrun(void* arg);
    static void onThreadInit(void*) { markEngineThread(); }
    static void onLatency(jack_latency_callback_mode_t, void*) {}
    static int watch(jack_nframes_t frames, void* arg);
};

JackClient::~JackClient() {
    if (client_ == nullptr) return;
    SignalsBlocked blocked;
    jack_client_close(client_);
    takeMessage();  // whatever a dead server made libjack say
}

// jackd2 calls the callback with a reason, PipeWire's libjack only the plain
// one; whichever comes first tells.
void JackClient::noteShutdown(const char* reason) {
    if (shutdownNoted_.exchange(true)) return;
    std::snprintf(shutdownReason_, sizeof shutdownReason_, "%s", reason != nullptr ? reason : "");
    shutdown_.store(true);
}

void JackClient::onShutdown(jack_status_t, const char* reason, void* arg) {
    static_cast<JackClient*>(arg)->noteShutdown(reason);
}

void JackClient::onPlainShutdown(void* arg) { static_cast<JackClient*>(arg)->noteShutdown(nullptr); }

// jackd2 refuses an exact name that is in use; PipeWire's libjack opens a
// second client under it, whose ports would then share their names with the
// first one's. A name that already has ports is in use.
bool JackClient::nameInUse() const {
    const char** ports = jack_get_ports(client_, nullptr, nullptr, 0);
    if (ports == nullptr) return false;
    const std::string prefix = device_.clientName + ":";
    bool found = false;
    for (const char** p = ports; *p != nullptr && !found; ++p)
        found = std::strncmp(*p, prefix.c_str(), prefix.size()) == 0;
    jack_free(ports);
    return found;
}

int JackClient::onXrun(void* arg) {
    static_cast<JackClient*>(arg)->xruns_.fetch_add(1);
    return 0;
}

bool JackClient::open() {
    routeMessages();
    takeMessage();
    const std::string where = device_.server.empty() ? "the default server" : "server \"" + device_.server + "\"";
    jack_status_t status{};
    {
        SignalsBlocked blocked;
        const auto options = static_cast<jack_options_t>(JackNoStartServer | JackUseExactName |
                                                         (device_.server.empty() ? 0 : JackServerName));
        client_ = device_.server.empty() ? jack_client_open(device_.clientName.c_str(), options, &status)
                                         : jack_client_open(device_.clientName.c_str(), options, &status,
                                                            device_.server.c_str());
    }
    if (client_ == nullptr) {
        report("cannot open client \"" + device_.clientName + "\" on " + where + ": " + statusText(status), false);
        return false;
    }
    if (nameInUse()) {
        report("cannot open client \"" + device_.clientName + "\" on " + where + ": another client has that name",
               false);
        return false;
    }
    jack_on_info_shutdown(client_, onShutdown, this);
    jack_on_shutdown(client_, onPlainShutdown, this);
    // A device's inputs do not feed its outputs: with a latency callback of
    // its own, JACK gives each input port the capture latency of what feeds
    // it and each output the playback latency of what it feeds, as for an
    // interface's ports, and no latency passes through the client (on a loop
    // from our output to our input, JACK's default would add each side's
    // latency to the other's).
    if (jack_set_thread_init_callback(client_, onThreadInit, this) != 0 ||
        jack_set_xrun_callback(client_, onXrun, this) != 0 ||
        jack_set_latency_callback(client_, onLatency, this) != 0) {
        report("cannot set the client's callbacks", true);
        return false;
    }
    const auto add = [&](const ChannelConfig& channel, unsigned long flags, std::vector<jack_port_t*>& ports) {
        jack_port_t* port = jack_port_register(client_, channel.name.c_str(), JACK_DEFAULT_AUDIO_TYPE, flags, 0);
        if (port == nullptr) {
            report("cannot register port \"" + channel.name + "\"", true);
            return false;
        }
        ports.push_back(port);
        return true;
    };
    for (const ChannelConfig& channel : device_.outputs)
        if (!add(channel, JackPortIsOutput, outputPorts_)) return false;
    for (const ChannelConfig& channel : device_.inputs)
        if (!add(channel, JackPortIsInput, inputPorts_)) return false;
    return true;
}

std::unique_ptr<Stream> JackClient::start(const std::vector<Binding>& outputs, const std::vector<Binding>& inputs) {
    if (shutdown_.load()) {
        report("the server has shut down", false);
        return nullptr;
    }
    auto run = std::make_unique<JackRun>(*this, outputs, inputs);
    if (!run->begin()) return nullptr;
    return run;
}

int JackClient::watch(jack_nframes_t frames, void* arg) {
    auto* self = static_cast<JackClient*>(arg);
    for (jack_port_t* port : self->outputPorts_)
        std::memset(jack_port_get_buffer(port, frames), 0, sizeof(float) * frames);
    self->watchedFrames_.store(frames);
    return 0;
}

bool JackClient::awaitSetting(uint32_t sampleRate, uint32_t bufferSamples, std::chrono::milliseconds limit,
                              ServerSetting& seen, std::string& why) {
    if (shutdown_.load()) {
        why = "the server has shut down";
        return false;
    }
    watchedFrames_.store(0);
    if (jack_set_process_callback(client_, watch, this) != 0) {
        why = "cannot watch the server's cycles (" + takeMessage() + ")";
        return false;
    }
    {
        SignalsBlocked blocked;
        if (jack_activate(client_) != 0) {
            why = "cannot activate the client (" + takeMessage() + ")";
            return false;
        }
    }
    const auto read = [this](ServerSetting& setting) {
        if (shutdown_.load()) return false;
        setting.sampleRate = jack_get_sample_rate(client_);
        setting.bufferSamples = watchedFrames_.load();
        return true;
    };
    const bool ok = awaitServerSetting(sampleRate, bufferSamples, limit, read, seen, why);
    if (!shutdown_.load()) {
        SignalsBlocked blocked;
        jack_deactivate(client_);
    }
    return ok;
}

JackRun::JackRun(JackClient& client, const std::vector<Binding>& outputs, const std::vector<Binding>& inputs)
    : client_(client), allOutputs_(client.outputPorts_) {
    const auto make = [&](const std::vector<Binding>& bindings, const std::vector<ChannelConfig>& channels,
                          const std::vector<jack_port_t*>& ports, std::vector<Slot>& slots) {
        size_t enabled = 0;
        for (size_t ch = 0; ch < bindings.size() && ch < ports.size(); ++ch) enabled += bindings[ch].proc != nullptr;
        slots.reserve(enabled);
        for (size_t ch = 0; ch < bindings.size() && ch < ports.size(); ++ch) {
            if (bindings[ch].proc == nullptr) continue;
            slots.emplace_back();
            Slot& slot = slots.back();
            slot.channel = static_cast<uint32_t>(ch);
            slot.format = channels[ch].format;
            slot.binding = bindings[ch];
            slot.port = ports[ch];
        }
    };
    make(outputs, client.device_.outputs, client.outputPorts_, outputs_);
    make(inputs, client.device_.inputs, client.inputPorts_, inputs_);
}

int JackRun::process(jack_nframes_t frames, void* arg) {
    static_cast<JackRun*>(arg)->cycle(frames);
    return 0;
}

void JackRun::silenceOutputs(jack_nframes_t frames) {
    for (jack_port_t* port : allOutputs_)
        std::memset(jack_port_get_buffer(port, frames), 0, sizeof(float) * frames);
}

void JackRun::call(Slot& slot, uint32_t input) {
    ++slot.calls;
    const auto began = std::chrono::steady_clock::now();
    slot.binding.proc(input, slot.channel, slot.buffer.data(), static_cast<uint32_t>(slot.buffer.size()),
                      slot.binding.user);
    slot.durations.record(std::chrono::steady_clock::now() - began);
}

void JackRun::cycle(jack_nframes_t frames) {
    busy_.store(true);
    latestFrames_.store(frames);
    const uint64_t index = cyclesBegun_.fetch_add(1);
    const bool live = running_.load() && index >= firstLive_.load();
    // The server's frame time moves on by each cycle's frames. Where it does
    // not, the graph skipped or repeated a cycle: late, as an xrun is.
    // PipeWire's libjack reports those only this way.
    const jack_nframes_t time = jack_last_frame_time(client_.client_);
    const bool jumped = cycleSeen_ && time != previousTime_ + previousFrames_;
    cycleSeen_ = true;
    previousTime_ = time;
    previousFrames_ = frames;
    if (!live || frames != frames_) {
        if (live) {
            // The buffers were made for the size at Start.
            skipped_.fetch_add(1);
            otherFrames_.store(frames);
        }
        silenceOutputs(frames);
        busy_.store(false);
        return;
    }
    const auto began = std::chrono::steady_clock::now();
    // An input fed by our own output shares that output's port buffer, so
    // every input is read before any output is written.
    for (Slot& in : inputs_)
        floatToSamples(in.format, static_cast<const float*>(jack_port_get_buffer(in.port, frames)),
                       in.buffer.data(), frames);
    for (Slot& in : inputs_) call(in, 1);
    silenceOutputs(frames);
    for (Slot& out : outputs_) {
        std::fill(out.buffer.begin(), out.buffer.end(), static_cast<unsigned char>(0));
        call(out, 0);
        samplesToFloat(out.format, out.buffer.data(), static_cast<float*>(jack_port_get_buffer(out.port, frames)),
                       frames);
    }
    ++delivered_;
    jumps_ += jumped ? 1 : 0;
    const auto ns = static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - began).count());
    maxTickNs_ = std::max(maxTickNs_, ns);
    busy_.store(false);
}

bool JackRun::begin() {
    jack_client_t* handle = client_.client_;
    client_.xruns_.store(0);
    if (jack_set_process_callback(handle, process, this) != 0) {
        report("cannot set the process callback", true);
        return false;
    }
    {
        SignalsBlocked blocked;
        if (jack_activate(handle) != 0) {
            report("cannot activate client \"" + client_.device_.clientName + "\"", true);
            return false;
        }
    }
    active_ = true;
    for (const ConnectionConfig& c : client_.device_.connections) {
        const int error = jack_connect(handle, c.source.c_str(), c.destination.c_str());
        if (error != 0 && error != EEXIST) {
            report("cannot connect " + c.source + " to " + c.destination, true);
            stop();
            return false;
        }
    }
    if (!awaitConnections()) {
        stop();
        return false;
    }
    // A connection takes effect at a cycle boundary, and the cycle under way
    // when the server listed it may have begun before it. So the outputs stay
    // silent through one whole cycle begun after the last connection was
    // listed, whose size is the one the run's buffers get. The size the
    // client saw before activation is no guide on PipeWire: its graph may run
    // at another client's quantum. PipeWire gives no sign of when a listed
    // connection starts to carry data; on a busy 2-core machine at 64 frames
    // that took up to 2.5 ms (two cycles), so the outputs also stay silent
    // for kSettle after the listing. The callbacks start with the next cycle.
    const auto listedAt = std::chrono::steady_clock::now();
    const uint64_t listed = cyclesBegun_.load();
    if (!awaitCyclesBegun(listed, std::chrono::seconds(5))) {
        if (!client_.shutdown_.load())
            report("the server ran no cycle for client \"" + client_.device_.clientName + "\" within 5 s", false);
        stop();
        return false;
    }
    std::this_thread::sleep_until(listedAt + kSettle);
    frames_ = latestFrames_.load();
    rate_ = jack_get_sample_rate(handle);
    for (std::vector<Slot>* slots : {&outputs_, &inputs_})
        for (Slot& slot : *slots) slot.buffer.assign(size_t{frames_} * sampleWidth(slot.format), 0);
    firstLive_.store(cyclesBegun_.load() + 1);
    return true;
}

// jackd2 has made a connection when jack_connect returns; PipeWire's libjack
// has only asked for it, and lists it a few cycles later, about when it
// begins to carry data (begin() waits a little more). So each connection is
// waited for until the server lists it.
bool JackRun::awaitConnections() {
    jack_client_t* handle = client_.client_;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (const ConnectionConfig& c : client_.device_.connections) {
        for (;;) {
            const jack_port_t* source = jack_port_by_name(handle, c.source.c_str());
            if (source != nullptr && jack_port_connected_to(source, c.destination.c_str()) != 0) break;
            if (client_.shutdown_.load()) return false;
            if (std::chrono::steady_clock::now() >= deadline) {
                report("cannot connect " + c.source + " to " + c.destination +
                           ": the server did not list the connection within 5 s",
                       false);
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    return true;
}

bool JackRun::awaitCyclesBegun(uint64_t count, std::chrono::milliseconds limit) const {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (cyclesBegun_.load() <= count) {
        if (client_.shutdown_.load() || std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

bool JackRun::stop() {
    if (stopped_) return stopResult_;
    stopped_ = true;
    running_.store(false);
    while (busy_.load()) std::this_thread::sleep_for(std::chrono::microseconds(100));
    bool ok = true;
    const bool shutdown = client_.shutdown_.load();
    if (active_ && !shutdown) {
        SignalsBlocked blocked;
        if (jack_deactivate(client_.client_) != 0) {
            report("cannot deactivate client \"" + client_.device_.clientName + "\"", true);
            ok = false;
        }
    }
    active_ = false;
    if (shutdown) {
        const std::string reason = client_.shutdownReason_;
        report("the server shut down during the run" + (reason.empty() ? std::string() : ": " + reason), false);
        ok = false;
    }
    if (const uint64_t skipped = skipped_.load()) {
        char text[160];
        std::snprintf(text, sizeof text,
                      "the server's buffer size changed from %" PRIu32 " to %" PRIu32
                      " frames during the run; %" PRIu64 " cycles delivered nothing",
                      static_cast<uint32_t>(frames_), otherFrames_.load(), skipped);
        report(text, false);
    }
    stopResult_ = ok;
    return ok;
}

std::vector<ChannelTiming> JackRun::channelTimings() const {
    std::vector<ChannelTiming> timings;
    const auto add = [&](bool input, const Slot& s) {
        timings.push_back({input, s.channel, s.calls, s.calls * s.buffer.size(), s.durations.maxNs(),
                           s.durations.percentileNs(99), {}});
    };
    for (const Slot& out : outputs_) add(false, out);
    for (const Slot& in : inputs_) add(true, in);
    return timings;
}

TickTiming JackRun::tickTiming() const {
    TickTiming ticks;
    ticks.count = delivered_;
    ticks.late = client_.xruns_.load() + jumps_;
    ticks.maxNs = maxTickNs_;
    ticks.sampleRate = rate_;
    ticks.bufferSamples = static_cast<uint32_t>(frames_);
    return ticks;
}

}  // namespace

std::unique_ptr<JackDevice> openJackDevice(const DeviceConfig& device) {
    auto client = std::make_unique<JackClient>(device);
    if (!client->open()) return nullptr;
    return client;
}

#endif

}  // namespace asiosim

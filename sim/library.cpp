// The library's state machine: open / enabled / running, the configured
// failures, the settings panel, and the trace line written as each call
// returns, with the timing of a run after the call that ended it.
#include "library.h"
#include "kept_state.h"
#include "panel.h"
#include "paths.h"

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdarg>
#include <cstring>

#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace asiosim {

namespace {

uint64_t processId() {
#if defined(_WIN32)
    return GetCurrentProcessId();
#else
    return static_cast<uint64_t>(getpid());
#endif
}

// The extra delay of one start: 0 to `jitter` samples, different in every
// run of every process, as an interface's is from one start to the next.
uint32_t drawLatencyOffset(uint32_t jitter) {
    // With no jitter the clock is not read and the offset is 0.
    if (jitter == 0) return 0;
    // One counter for the whole process, shared by every Library and thread, so two starts within
    // the same clock tick still get different seeds.
    static std::atomic<uint64_t> starts{0};
    // The generator spreads the clock's low bits over the whole word.
    uint64_t state = static_cast<uint64_t>(std::chrono::system_clock::now().time_since_epoch().count()) ^
                     (processId() << 32) ^ (++starts * 0x9E3779B97F4A7C15ull);
    // The modulus jitter + 1 gives 0 to jitter inclusive. It is taken in 64 bits, so a jitter of
    // UINT32_MAX does not wrap to 0.
    return static_cast<uint32_t>(nextRandom(state) % (uint64_t{jitter} + 1));
}

template <typename T>
bool listed(const std::vector<T>& list, T value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

// Microseconds with one decimal. Integer arithmetic, so "12.3" reads the
// same from every C library.
std::string microseconds(uint64_t tenths) {
    // For example, 123 tenths gives "12.3" and 7 gives "0.7".
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
}

// Rounded to the nearest tenth.
std::string microsecondsOfNs(uint64_t ns) { return microseconds((ns + 50) / 100); }

}  // namespace

Trace::~Trace() {
    // The file is opened lazily by the first line(), so it stays null when tracing is off or no
    // line was written.
    if (file_ != nullptr) std::fclose(file_);
}

void Trace::line(const char* format, ...) {
    // An empty path turns tracing off, and the line is not even formatted.
    if (path_.empty()) return;
    char text[512];
    va_list args;
    va_start(args, format);
    // Leaving one byte spare keeps room for the newline. Formatting stops at 510 characters, and
    // longer lines are cut there.
    int length = std::vsnprintf(text, sizeof text - 1, format, args);
    va_end(args);
    // A formatting error writes nothing.
    if (length < 0) return;
    // length is the untruncated length, so it is clamped to the 510 characters the buffer actually
    // holds; the newline then makes at most 511 bytes.
    auto size = std::min(static_cast<size_t>(length), sizeof text - 2);
    text[size++] = '\n';

    // The lock covers both the lazy open and the write, so lines from different threads never
    // interleave or open the file twice.
    std::lock_guard<std::mutex> lock(mutex_);
    // There is only one attempt to open. On failure the error is printed once, and every later
    // line is dropped.
    if (!opened_) {
        opened_ = true;
        // Binary, so the line ends in "\n" alone on every platform.
        file_ = openPath(path_, "ab");
        if (file_ == nullptr) std::fprintf(stderr, "asiosim: %s: cannot open the trace file\n", path_.c_str());
    }
    if (file_ == nullptr) return;
    std::fwrite(text, 1, size, file_);
    // Flushed per line, so each line is in the file by the time the traced call returns.
    std::fflush(file_);
}

Library::Library(std::vector<DeviceConfig> devices, std::string tracePath, std::string panelPath)
    : devices_(std::move(devices)), trace_(std::move(tracePath)), panelPath_(std::move(panelPath)) {}

// The run is dropped before the JACK client because a client's runs must end before it is
// destroyed.
Library::~Library() {
    std::lock_guard<std::mutex> lock(mutex_);
    engine_.reset();
    jack_.reset();
}

const DeviceConfig* Library::openDevice() const {
    // open_ is -1 while no device is open. It is atomic so the read-only calls can check it
    // without the mutex.
    const int open = open_.load();
    return open < 0 ? nullptr : &devices_[static_cast<size_t>(open)];
}

const ChannelConfig* Library::channelOf(uint32_t input, uint32_t channel) const {
    const DeviceConfig* device = openDevice();
    if (device == nullptr) return nullptr;
    // Any nonzero input selects the inputs. A channel number past the list gives null.
    const std::vector<ChannelConfig>& list = input != 0 ? device->inputs : device->outputs;
    return channel < list.size() ? &list[channel] : nullptr;
}

std::vector<std::string> Library::endRun(bool& ok) {
    std::vector<std::string> lines;
    // Dropped on the way out, even if formatting throws.
    const std::unique_ptr<Stream> engine = std::move(engine_);
    if (engine == nullptr) return lines;
    // ok is written only when a run existed, which is why callers preset it to true.
    ok = engine->stop();
    if (trace_.enabled()) {
        char text[256];
        for (const ChannelTiming& c : engine->channelTimings()) {
            std::snprintf(text, sizeof text, "callbacks %s %" PRIu32 ": calls=%" PRIu64 " bytes=%" PRIu64
                          " max_us=%s p99_us=%s", c.input ? "in" : "out", c.channel, c.calls, c.bytes,
                          microsecondsOfNs(c.maxNs).c_str(), microsecondsOfNs(c.p99Ns).c_str());
            lines.emplace_back(text);
            // A run past its first minute also shows the longest call of each.
            if (c.minuteMaxNs.size() > 1) {
                std::string byMinute = std::string("callbacks ") + (c.input ? "in " : "out ") +
                                       std::to_string(c.channel) + " by minute: max_us=";
                for (size_t m = 0; m < c.minuteMaxNs.size(); ++m)
                    byMinute += (m == 0 ? "" : ",") + microsecondsOfNs(c.minuteMaxNs[m]);
                lines.push_back(byMinute);
            }
        }
        const TickTiming ticks = engine->tickTiming();
        const uint64_t rate = std::max<uint64_t>(ticks.sampleRate, 1);
        // The buffer period in tenths of a microsecond, rounded. For 256 samples at 48000,
        // (2560000000 + 24000) / 48000 = 53333, shown as "5333.3". A rate of 0 counts as 1 to
        // avoid dividing by zero.
        const uint64_t periodTenths = (uint64_t{ticks.bufferSamples} * 10000000 + rate / 2) / rate;
        std::snprintf(text, sizeof text, "ticks: count=%" PRIu64 " late=%" PRIu64 " period_us=%s max_tick_us=%s",
                      ticks.count, ticks.late, microseconds(periodTenths).c_str(),
                      microsecondsOfNs(ticks.maxNs).c_str());
        lines.emplace_back(text);
    }
    return lines;
}

uint32_t Library::getDeviceInfo(uint32_t device, BassAsioDeviceInfo* info) {
    uint32_t result = 0;
    if (info != nullptr && device < devices_.size()) {
        // The name points into devices_, so it stays valid only while this Library and that
        // device's name do.
        info->name = devices_[device].name.c_str();
        info->reserved = nullptr;
        result = 1;
    }
    trace_.line("BASS_ASIO_GetDeviceInfo(%" PRIu32 ", *) = %" PRIu32, device, result);
    return result;
}

uint32_t Library::init(uint32_t device, uint32_t flags) {
    uint32_t result = 0;
    // Every call is counted, including refused ones and ones from the engine thread. fail.init
    // therefore lists 1-based call numbers.
    const uint64_t call = ++initCalls_;
    // On the engine thread the call does nothing and returns 0.
    if (!onEngineThread()) {
        std::lock_guard<std::mutex> lock(mutex_);
        const DeviceConfig* config = device < devices_.size() ? &devices_[device] : nullptr;
        // Only one device can be open at a time, and a call whose number is listed in fail.init
        // fails.
        if (config != nullptr && open_.load() < 0 && !listed(config->fail.init, call)) {
            if (config->backend == Backend::Jack) jack_ = openJackDevice(*config);
            // A JACK client that fails to open leaves the device closed and the result 0.
            if (config->backend != Backend::Jack || jack_ != nullptr) {
                // One empty binding per configured channel; channelEnable fills them in later.
                outputs_.assign(config->outputs.size(), Binding{});
                inputs_.assign(config->inputs.size(), Binding{});
                // open_ is set last, after the bindings have their sizes, because channelOf reads
                // it without the lock.
                open_ = static_cast<int>(device);
                result = 1;
            }
        }
    }
    trace_.line("BASS_ASIO_Init(%" PRIu32 ", %" PRIu32 ") = %" PRIu32, device, flags, result);
    return result;
}

// A JACK device runs at the server's rate and buffer size, which the user
// changes while the panel shows: the choice holds once the server runs at it.
bool Library::awaitJackChoice(const PanelChoice& choice, const std::string& quoted, std::string& note) {
    // The server wait needs the client between runs, so a running device refuses any choice.
    if (engine_ != nullptr) {
        note = "panel: " + quoted + " refused: the device is running (the panel waits for the server between runs)";
        return false;
    }
    std::string why;
    ServerSetting seen;
    if (jack_ == nullptr ||
        !jack_->awaitSetting(choice.sampleRate, choice.bufferSamples, kJackPanelWait, seen, why)) {
        note = "panel: " + quoted + " refused: " + (jack_ == nullptr ? "no JACK client" : why);
        return false;
    }
    // The note reports what the server was seen running at, which is the setting the device now
    // has.
    note = "panel: " + std::to_string(seen.sampleRate) + "/" + std::to_string(seen.bufferSamples) + ", the server's";
    return true;
}

namespace {

std::string settingOf(const DeviceConfig& device) {
    return std::to_string(device.sampleRate) + "/" + std::to_string(device.bufferSamples);
}

}  // namespace

// The kept choice is the device's standing setting from each showing on,
// whatever the line then says: a line that is refused or ignored leaves the
// device there, as a driver's panel leaves what it was set to before.
bool Library::recallPanel(DeviceConfig& device, KeptState& kept, std::string& problem, std::string& note) {
    std::string error;
    const std::string path = keptStatePath(panelPath_);
    // A state file that cannot be read, or holds lines this library does not write, fails the
    // panel.
    if (!readKeptState(path, kept, error)) {
        note = "panel: " + path + ": " + error;
        return false;
    }
    if (!kept.hasChoice) return true;
    DeviceConfig standing = device;
    standing.sampleRate = kept.sampleRate;
    standing.bufferSamples = kept.bufferSamples;
    // The kept choice is checked against the device's limits on a copy. If it is refused, the
    // device keeps its setting and the problem goes back to the caller.
    problem = timingProblem(standing);
    if (!problem.empty()) return true;
    device.sampleRate = standing.sampleRate;
    device.bufferSamples = standing.bufferSamples;
    return true;
}

// A rate or a buffer size the line leaves out stays as the device has it.
bool Library::takeChoice(DeviceConfig& device, const PanelChoice& choice, const std::string& quoted, KeptState& kept,
                         std::string& note) {
    // The choice is built on a copy, so a refused choice leaves the device untouched.
    DeviceConfig chosen = device;
    if (choice.bufferSamples != 0) chosen.bufferSamples = choice.bufferSamples;
    if (choice.sampleRate != 0) chosen.sampleRate = choice.sampleRate;
    std::string error = timingProblem(chosen);
    if (!error.empty()) {
        note = "panel: " + quoted + " refused: " + error;
        return false;
    }
    // kept still holds the start count that recallPanel read, so the rewrite preserves it.
    kept.hasChoice = true;
    kept.sampleRate = chosen.sampleRate;
    kept.bufferSamples = chosen.bufferSamples;
    const std::string path = keptStatePath(panelPath_);
    // The device changes only after the file is written, so this process and the next agree on the
    // setting.
    if (!writeKeptState(path, kept, error)) {
        note = "panel: " + path + ": " + error;
        return false;
    }
    device.sampleRate = chosen.sampleRate;
    device.bufferSamples = chosen.bufferSamples;
    note = "panel: " + settingOf(device);
    return true;
}

bool Library::showPanel(std::string& note) {
    const int open = open_.load();
    if (open < 0) return false;
    DeviceConfig& device = devices_[static_cast<size_t>(open)];
    bool taken = false;
    std::string line;
    std::string error;
    // taken tells an empty line apart from a file with no line left; both give a line with no
    // choice.
    if (!takeFirstLine(panelPath_, taken, line, error)) {
        note = "panel: " + panelPath_ + ": " + error;
        return false;
    }
    // The server keeps a JACK device's setting; nothing is kept for it here.
    const bool simulated = device.backend != Backend::Jack;
    KeptState kept;
    std::string keptProblem;
    // The kept choice is applied before the line is parsed, so it stands even when the line is
    // refused or ignored.
    if (simulated && !recallPanel(device, kept, keptProblem, note)) return false;
    PanelChoice choice;
    // The line is quoted up to 64 characters; a 100-character line shows its first 64 followed by
    // "...".
    const std::string quoted = "\"" + line.substr(0, 64) + (line.size() > 64 ? "..." : "") + "\"";
    if (!parsePanelLine(line, choice, error)) {
        note = "panel: " + quoted + " refused: " + error;
        return false;
    }
    // With no choice on the line, the kept choice is reported instead. If the device's limits
    // refuse it, the call fails.
    if (!choice.given) {
        const std::string why = taken ? " (an empty line)" : " (no line left)";
        if (!kept.hasChoice) {
            note = "panel: unchanged" + why;
            return true;
        }
        const std::string keptSetting = std::to_string(kept.sampleRate) + "/" + std::to_string(kept.bufferSamples);
        note = keptProblem.empty() ? "panel: " + keptSetting + ", kept from before" + why
                                   : "panel: kept " + keptSetting + " refused: " + keptProblem;
        return keptProblem.empty();
    }
    // A JACK device waits for the server instead of using or writing the kept state.
    if (!simulated) return awaitJackChoice(choice, quoted, note);
    // The line is still consumed and reported, the device keeps its setting, and the call
    // succeeds.
    if (device.panelIgnoresChoice) {
        note = "panel: " + quoted + " ignored: the device stays at " + settingOf(device);
        return true;
    }
    return takeChoice(device, choice, quoted, kept, note);
}

uint32_t Library::controlPanel() {
    uint32_t result = 0;
    std::string note;
    const DeviceConfig* device = openDevice();
    // Without a panel file the call succeeds and changes nothing; from the engine thread it
    // returns 0.
    if (device != nullptr && !device->fail.controlPanel) {
        if (panelPath_.empty()) {
            result = 1;
        } else if (!onEngineThread()) {
            std::lock_guard<std::mutex> lock(mutex_);
            result = showPanel(note) ? 1 : 0;
        }
    }
    trace_.line("BASS_ASIO_ControlPanel() = %" PRIu32, result);
    if (!note.empty()) trace_.line("%s", note.c_str());
    return result;
}

uint32_t Library::free() {
    uint32_t result = 0;
    // Counted like initCalls_: every call, 1-based, matched against fail.free.
    const uint64_t call = ++freeCalls_;
    std::vector<std::string> timing;
    if (!onEngineThread()) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (const DeviceConfig* device = openDevice()) {
            bool ran = true;  // a failed run does not fail the call that closes the device
            // The run's own result is ignored here.
            timing = endRun(ran);
            // The client goes only after endRun has ended its run.
            jack_.reset();
            outputs_.clear();
            inputs_.clear();
            open_ = -1;
            // The device is closed even when fail.free makes the call return 0.
            result = listed(device->fail.free, call) ? 0 : 1;
        }
    }
    // Free's timing lines come before its own line, while Stop's come after.
    for (const std::string& line : timing) trace_.line("%s", line.c_str());
    trace_.line("BASS_ASIO_Free() = %" PRIu32, result);
    return result;
}

uint32_t Library::channelGetInfo(uint32_t input, uint32_t channel, BassAsioChannelInfo* info) {
    uint32_t result = 0;
    const ChannelConfig* config = channelOf(input, channel);
    if (config != nullptr && info != nullptr) {
        info->reserved[0] = 0;
        // The channel's sample format is passed through reserved[1].
        info->reserved[1] = config->format;
        std::memset(info->name, 0, sizeof info->name);
        // The memset supplies the terminating zero. A name longer than the field is cut to fit.
        std::memcpy(info->name, config->name.data(), std::min(config->name.size(), sizeof info->name - 1));
        result = 1;
    }
    trace_.line("BASS_ASIO_ChannelGetInfo(%" PRIu32 ", %" PRIu32 ", *) = %" PRIu32, input, channel, result);
    return result;
}

uint32_t Library::channelGetFormat(uint32_t input, uint32_t channel) {
    const ChannelConfig* config = channelOf(input, channel);
    const uint32_t result = config != nullptr ? config->format : 0;
    trace_.line("BASS_ASIO_ChannelGetFormat(%" PRIu32 ", %" PRIu32 ") = %" PRIu32, input, channel, result);
    return result;
}

uint32_t Library::channelEnable(uint32_t input, uint32_t channel, AsioChannelProc proc, void* user) {
    uint32_t result = 0;
    if (!onEngineThread()) {
        std::lock_guard<std::mutex> lock(mutex_);
        const DeviceConfig* device = openDevice();
        // Channels are bound only while stopped and with a callback. Enabling the same channel
        // again replaces its binding.
        if (device != nullptr && engine_ == nullptr && proc != nullptr && channelOf(input, channel) != nullptr) {
            // These fail lists hold channel numbers, not call numbers.
            const std::vector<uint32_t>& failing = input != 0 ? device->fail.enableInput : device->fail.enableOutput;
            if (!listed(failing, channel)) {
                (input != 0 ? inputs_ : outputs_)[channel] = Binding{proc, user};
                result = 1;
            }
        }
    }
    trace_.line("BASS_ASIO_ChannelEnable(%" PRIu32 ", %" PRIu32 ", *, *) = %" PRIu32, input, channel, result);
    return result;
}

bool Library::countStart(uint64_t& number, std::string& note) {
    // With no panel file, starts are counted in memory for this Library only, from 1.
    if (panelPath_.empty()) {
        number = ++starts_;
        return true;
    }
    const std::string path = keptStatePath(panelPath_);
    KeptState kept;
    std::string error;
    // With a panel file, the count lives in the state file, so start numbers continue across
    // processes. The count is read, incremented and written back.
    bool counted = readKeptState(path, kept, error);
    if (counted) {
        number = ++kept.starts;
        counted = writeKeptState(path, kept, error);
    }
    if (!counted) note = "late starts: " + path + ": " + error;
    return counted;
}

std::unique_ptr<Stream> Library::startSimulated(const DeviceConfig& device, std::vector<std::string>& notes) {
    const uint32_t offset = drawLatencyOffset(device.latencyJitter);
    if (device.latencyJitter > 0) notes.push_back("latency offset: " + std::to_string(offset));
    uint64_t late = 0;
    if (!device.lateStarts.empty()) {
        uint64_t number = 0;
        std::string note;
        if (!countStart(number, note)) {
            // A count that cannot be kept fails the start, and its note replaces any others.
            notes.assign(1, note);
            return nullptr;
        }
        if (listed(device.lateStarts, number)) {
            // For example, 3 late buffers of 256 samples delay the start by 768 samples.
            late = uint64_t{device.lateStartBuffers} * device.bufferSamples;
            notes.push_back("late start " + std::to_string(number) + ": " + std::to_string(late) + " samples (" +
                            std::to_string(device.lateStartBuffers) +
                            (device.lateStartBuffers == 1 ? " buffer)" : " buffers)"));
        }
    }
    // The configuration and the panel keep a route's whole delay within
    // kMaxLatency; a device without routes uses none of it.
    const auto extra = static_cast<uint32_t>(std::min<uint64_t>(offset + late, kMaxLatency));
    // The engine runs with the bindings as they stand now and the capped extra delay.
    auto engine = std::make_unique<Engine>(device, outputs_, inputs_, extra);
    engine->start();
    return engine;
}

// bufferLength and threads only appear in the trace.
uint32_t Library::start(uint32_t bufferLength, uint32_t threads) {
    uint32_t result = 0;
    std::vector<std::string> notes;
    if (!onEngineThread()) {
        std::lock_guard<std::mutex> lock(mutex_);
        const DeviceConfig* device = openDevice();
        if (device != nullptr && engine_ == nullptr && !device->fail.start) {
            try {
                // A JACK start runs at the server's buffer size and produces no notes.
                engine_ = jack_ != nullptr ? jack_->start(outputs_, inputs_) : startSimulated(*device, notes);
                // A start that returns null leaves the device stopped and the result 0.
                result = engine_ != nullptr ? 1 : 0;
            } catch (const std::exception&) {
                // Out of memory or threads: the device stays stopped.
                notes.clear();
            }
        }
    }
    trace_.line("BASS_ASIO_Start(%" PRIu32 ", %" PRIu32 ") = %" PRIu32, bufferLength, threads, result);
    for (const std::string& note : notes) trace_.line("%s", note.c_str());
    return result;
}

uint32_t Library::stop() {
    uint32_t result = 0;
    std::vector<std::string> timing;
    if (!onEngineThread()) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (const DeviceConfig* device = openDevice()) {
            bool ran = true;
            timing = endRun(ran);
            // The run ends either way, but fail.stop or a run that failed to stop gives 0.
            result = device->fail.stop || !ran ? 0 : 1;
        }
    }
    // The run's timing follows the call that ended it.
    trace_.line("BASS_ASIO_Stop() = %" PRIu32, result);
    for (const std::string& line : timing) trace_.line("%s", line.c_str());
    return result;
}

}  // namespace asiosim

// The state behind the nine exported functions: which device is open (and
// its JACK client, for a JACK device), the enabled channels, the running
// stream, the configured failures, the settings panel's choices and the call
// trace. The exported functions forward to one process-wide instance; tests
// make their own.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "bassasio.h"
#include "config.h"
#include "engine.h"
#include "jack_backend.h"

namespace asiosim {

// One line per call, appended and flushed at once so a watcher can follow it.
class Trace {
public:
    explicit Trace(std::string path) : path_(std::move(path)) {}
    ~Trace();
    Trace(const Trace&) = delete;
    Trace& operator=(const Trace&) = delete;

#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    void line(const char* format, ...);
    bool enabled() const { return !path_.empty(); }

private:
    std::string path_;
    std::mutex mutex_;
    std::FILE* file_ = nullptr;
    bool opened_ = false;
};

struct PanelChoice;
struct KeptState;

// How long the settings panel of a JACK device waits for the server to run
// at the user's choice.
constexpr std::chrono::milliseconds kJackPanelWait{10000};

class Library {
public:
    // With a `panelPath`, each showing of the settings panel takes its
    // choice from that file (see panel.h).
    Library(std::vector<DeviceConfig> devices, std::string tracePath, std::string panelPath = "");
    ~Library();
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    uint32_t getDeviceInfo(uint32_t device, BassAsioDeviceInfo* info);
    uint32_t init(uint32_t device, uint32_t flags);
    uint32_t controlPanel();
    uint32_t free();
    uint32_t channelGetInfo(uint32_t input, uint32_t channel, BassAsioChannelInfo* info);
    uint32_t channelGetFormat(uint32_t input, uint32_t channel);
    uint32_t channelEnable(uint32_t input, uint32_t channel, AsioChannelProc proc, void* user);
    uint32_t start(uint32_t bufferLength, uint32_t threads);
    uint32_t stop();

private:
    const DeviceConfig* openDevice() const;
    const ChannelConfig* channelOf(uint32_t input, uint32_t channel) const;
    // Stops and drops the running stream, if any; returns the timing lines
    // for the trace (none when tracing is off). `ok` turns false when the
    // device failed during the run.
    std::vector<std::string> endRun(bool& ok);
    // Takes the panel file's next choice and gives it to the open device,
    // which keeps it, as a driver keeps its settings, in this process and
    // beside the panel's file for the processes after it (see
    // kept_state.h). `note` gets the trace's line on what came of it. Under
    // the lock.
    bool showPanel(std::string& note);
    // Gives the open simulated device the choice kept beside the panel's
    // file, if any and if it can run at it; `problem` says why not.
    bool recallPanel(DeviceConfig& device, KeptState& kept, std::string& problem, std::string& note);
    // A choice of the panel's line for a simulated device, kept on success.
    bool takeChoice(DeviceConfig& device, const PanelChoice& choice, const std::string& quoted, KeptState& kept,
                    std::string& note);
    // The panel of a JACK device: waits, kJackPanelWait at most, until the
    // server runs at the choice (see awaitServerSetting).
    bool awaitJackChoice(const PanelChoice& choice, const std::string& quoted, std::string& note);
    // This start's number, from 1: counted beside the panel's file when one
    // is named, so that it runs on across processes, else in this process.
    // False, with the trace's line in `note`, when the count cannot be kept.
    bool countStart(uint64_t& number, std::string& note);
    // Starts a run of the open simulated device, late if this start is one
    // of its late starts; `notes` gets the trace's lines on its delays.
    std::unique_ptr<Stream> startSimulated(const DeviceConfig& device, std::vector<std::string>& notes);

    // Their rate and buffer size change with the panel, under the lock; a
    // run has its own copy of its device.
    std::vector<DeviceConfig> devices_;
    Trace trace_;
    const std::string panelPath_;

    // Queries read open_ without the lock, so a callback may call them; the
    // calls that change state take the lock and are refused on a callback
    // thread, where waiting for the engine to stop would never end.
    std::mutex mutex_;
    std::atomic<int> open_{-1};
    std::vector<Binding> outputs_;
    std::vector<Binding> inputs_;
    std::unique_ptr<JackDevice> jack_;  // from init to free; outlives engine_
    std::unique_ptr<Stream> engine_;
    uint64_t starts_ = 0;  // counted here when no panel file is named
    std::atomic<uint64_t> initCalls_{0};
    std::atomic<uint64_t> freeCalls_{0};
};

}  // namespace asiosim

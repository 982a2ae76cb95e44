// The JACK backend: a device that is a client of a running JACK server, with
// its channels registered as the client's ports, so that a run measures a
// real round trip. Also the conversions between the channels' sample
// formats and JACK's floats, which build everywhere so they can be tested
// everywhere.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "config.h"
#include "engine.h"

namespace asiosim {

// Channel samples to floats with full scale at 1.0. Floats pass as they are;
// formats other than the four of bassasio.h read as silence.
void samplesToFloat(uint32_t format, const unsigned char* in, float* out, size_t frames);

// Floats to channel samples: integers are rounded to nearest (half away from
// zero) and clipped to their range, NaN gives 0. Other formats get silence.
void floatToSamples(uint32_t format, const float* in, unsigned char* out, size_t frames);

// What a JACK server runs at, as the settings panel sees it.
struct ServerSetting {
    uint32_t sampleRate = 0;
    uint32_t bufferSamples = 0;  // 0 until a cycle has run
};

// The settings panel of a JACK device shows while the user changes the
// server's buffer size (jack_bufsize, PipeWire's clock.force-quantum): it
// reads the server's setting through `read` until the server runs at the
// chosen buffer size, and at the chosen rate unless that is 0, for `limit` at
// most. `read` gives false once the server has gone. `seen` gets the latest
// setting read after a cycle. False, with `why` saying what the server ran at
// (or that it went), when it does not.
bool awaitServerSetting(uint32_t sampleRate, uint32_t bufferSamples, std::chrono::milliseconds limit,
                        const std::function<bool(ServerSetting&)>& read, ServerSetting& seen,
                        std::string& why);

// An open client, from BASS_ASIO_Init to BASS_ASIO_Free. Its runs must end
// before it is destroyed.
class JackDevice {
public:
    virtual ~JackDevice() = default;
    // The panel's wait (see awaitServerSetting): the client is active for
    // its length, its outputs silent, and the cycles tell the buffer size,
    // which on PipeWire an inactive client does not see change. Only
    // between runs.
    virtual bool awaitSetting(uint32_t sampleRate, uint32_t bufferSamples, std::chrono::milliseconds limit,
                              ServerSetting& seen, std::string& why) = 0;
    // Activates the client, makes the configured connections, waits until
    // the server lists them, and calls the channels' callbacks from the first
    // cycle that surely has them all, with buffers of the size the cycles
    // then have. Null when that fails, with one line on standard error.
    virtual std::unique_ptr<Stream> start(const std::vector<Binding>& outputs, const std::vector<Binding>& inputs) = 0;
};

// Opens the client (never starting a server) and registers its ports. Null,
// with one line on standard error, when that fails or when the name already
// has ports (PipeWire's libjack opens a second client under a name in use).
std::unique_ptr<JackDevice> openJackDevice(const DeviceConfig& device);

}  // namespace asiosim

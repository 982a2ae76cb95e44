// The order of the program's phases, and the timed run.
#include "run.h"

#include <iostream>

#include "bassasio.h"
#include "channel_stream.h"
#include "device_context.h"
#include "platform.h"
#include "results.h"

uint32_t waitMilliseconds(uint32_t seconds) {
    constexpr uint64_t kLongestWait = 4294967294u;
    const uint64_t milliseconds = static_cast<uint64_t>(seconds) * 1000u;
    return static_cast<uint32_t>(milliseconds < kLongestWait ? milliseconds : kLongestWait);
}

void runForSeconds() {
    std::cout << "How many seconds to run for? (CTRL+C terminates early)";
    uint32_t seconds = 0;  // an answer that cannot be read runs for no time
    readAnswer(std::cin, seconds);
    // Two ready chunks for each input, topped up by this thread during the
    // wait. A chunk holds 2.7 s of one input at 48 kHz (0.34 s at 384 kHz),
    // so two outlast many ticks of even Windows' coarse timer; at the
    // stand-in's free-running clock eight inputs use one every half
    // millisecond, and the wait on POSIX wakes every millisecond.
    size_t inputs = 0;
    for (const ChannelStream* stream : channelStreams) inputs += stream->isInput ? 1 : 0;
    startChunkSupply(2 * inputs);
    beginDeviceUse();
    if (BASS_ASIO_Start(0, 32) != 1) std::cout << "Could not start playback" << std::endl;
    waitForMilliseconds(waitMilliseconds(seconds), topUpChunkSupply);
    if (BASS_ASIO_Stop() != 1) std::cout << "Could not stop device" << std::endl;
    stopChunkSupply();
}

int runProgram() {
    DeviceContext device;
    if (!device.selectDevice()) {
        std::cout << " Could not initialise audio" << std::endl;
        return 0;
    }
    std::cout << "Initialised" << std::endl;
    device.setUpOutputChannels();
    device.setUpInputChannels();
    prepareSampleReport();

    runForSeconds();
    if (BASS_ASIO_Free() == 1) std::cout << "Deintialised ASIO subsystem" << std::endl;

    const PeakSummary summary = analysePeaks();
    writeSampleReport(summary.commonLength, summary.inputPresent);
    releaseChannelStreams();
    endDeviceUse();
    return 0;
}

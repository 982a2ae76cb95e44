// Where a reading's samples may go as they are read, for the callers that
// write them (the viewer's and the runner's WAV files): the measurement
// itself writes nothing. A plain record of three callbacks, each taking the
// caller's own record as an opaque user value.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct SampleSink {
    void* user = nullptr;
    // A reading begins, with bytes[k] bytes a sample for input k: 2, 3 or
    // 4, the capture's width, or the report's 2 where no capture is used.
    // False, with the reason, ends the reading.
    bool (*begin)(void* user, const std::vector<int>& bytes, uint32_t rate, std::string& error) = nullptr;
    // The next row: each input's sample, sign-extended from its width.
    void (*row)(void* user, const int32_t* samples) = nullptr;
    // The reading is over. `whole`: every row was given and the figures
    // stand, and the sink completes what it made, or fails with the reason;
    // otherwise it drops it, as where a capture failed part way and the rows
    // come again from the start with a new begin.
    bool (*end)(void* user, bool whole, std::string& error) = nullptr;
};

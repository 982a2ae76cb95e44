// The device's rate as its recording tells it: the program states no rate,
// but it records for the seconds it is told, so the samples recorded in
// them point at one of the rates devices run at.
#pragma once

#include <cstdint>
#include <string>

// The rates a device is taken to run at.
constexpr uint32_t kCommonRates[] = {44100, 48000, 88200, 96000, 176400, 192000};

// A recording may hold this many buffers more or fewer than its seconds
// give, from the start and the end: the device runs a little before the
// program's wait and stops a little after it. Where the buffer size is not
// known it is taken as kBufferUnknown, a large one that is common.
constexpr int64_t kSlackBuffers = 4;
constexpr uint32_t kBufferUnknown = 512;

// The common rate that `samples` recorded in `seconds` fit within the slack
// (bufferSamples 0 where it is not known); 0 where none fits, or two do, or
// seconds is 0.
uint32_t rateFromRecording(int64_t samples, uint32_t seconds, uint32_t bufferSamples);

// What was recorded: "88,192 samples in 2 s".
std::string recordedWords(int64_t samples, uint32_t seconds);

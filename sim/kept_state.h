// What the driver keeps from one process to the next, as a real driver keeps
// its settings: the last choice taken from the settings panel's file, and
// how many starts have been counted. It lives in a small text file beside
// the panel's file, named after it (panel.txt.state), so each series of
// runs that names its own panel file has its own memory.
#pragma once

#include <cstdint>
#include <string>

namespace asiosim {

struct KeptState {
    bool hasChoice = false;  // a choice was taken from the panel's file
    uint32_t sampleRate = 0;
    uint32_t bufferSamples = 0;
    uint64_t starts = 0;  // starts counted so far, for the late starts
};

// The state file of a panel file: its path with ".state" appended.
std::string keptStatePath(const std::string& panelPath);

// A missing file is an empty state. False, with `error` saying why, when
// the file cannot be read or holds anything this library does not write.
bool readKeptState(const std::string& path, KeptState& state, std::string& error);

// Writes the whole state. False, with `error` saying why, when it cannot.
bool writeKeptState(const std::string& path, const KeptState& state, std::string& error);

}  // namespace asiosim

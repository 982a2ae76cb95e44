// What the user types for a series over settings: the buffer sizes (each
// with its rate where it differs from --rate) and the driver's stated round
// trip for each, read into plain records. A refusal says which item is wrong
// and why, in the words of what was typed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Settings under this rate are refused: no interface runs that slow, and a
// typed buffer size is the likelier meaning.
constexpr uint32_t kLowestRate = 4000;

// One setting to measure at.
struct Setting {
    uint32_t rate = 0;           // hertz; 0: the one given by --rate
    uint32_t bufferSamples = 0;  // the buffer size, 1 or more
};

// Reads "64,128,256" or "44100/128,48000/64" (the two may be mixed); spaces
// around an item are allowed, the same setting twice is kept twice. False,
// with settings left empty and the reason, on an empty list or item, a
// buffer of 0, a rate under kLowestRate, or anything but whole numbers.
bool parseSettings(const std::string& text, std::vector<Setting>& settings, std::string& reason);

// One part of a stated latency: samples (whole) or milliseconds.
struct StatedPart {
    double value = 0;
    bool ms = false;
};

// The driver's stated round trip as typed: a total ("608", "12.6ms") or the
// input and the output ("288+320", "5.6ms+6.3ms", "288+6.3ms").
struct StatedLatency {
    std::string text;               // as typed, spaces around it trimmed
    std::vector<StatedPart> parts;  // one (a total) or two (input, output)
};

// Reads one stated latency. Samples are whole: drivers state them so, and a
// bare "5.6" is taken for milliseconds without their unit and refused with
// the way to write it. Milliseconds take decimals and the unit "ms" (any
// case, a space before it allowed). False, with the reason, on a negative
// part, a zero total, an empty part, more than two parts, or junk.
bool parseStated(const std::string& text, StatedLatency& stated, std::string& reason);

// The stated latency in samples at the rate (hertz, above 0): samples as
// typed, milliseconds times rate / 1000, the parts added.
double statedSamples(const StatedLatency& stated, uint32_t rate);

// Reads --stated: one value per setting, comma-separated, in the settings'
// order ("288+320,544+576"). The count is the caller's to check, with
// statedCountMatches.
bool parseStatedList(const std::string& text, std::vector<StatedLatency>& stated, std::string& reason);

// True where there is one stated value per setting; else false with a line
// that says so.
bool statedCountMatches(size_t statedCount, size_t settingsCount, std::string& reason);

// What the user types for a series over settings: the buffer sizes (each
// with its rate where it differs from --rate) and the driver's stated round
// trip for each, read into plain records. A refusal says which item is wrong
// and why, in the words of what was typed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "device_setting.h"

// One setting to measure at; a rate of 0 is the one given by --rate.
using Setting = DeviceSetting;

// Reads "64,128,256" or "44100/128,48000/64" (the two may be mixed); spaces
// around an item are allowed, the same setting twice is kept twice. False,
// with settings left empty and the reason, on an empty list or item, a
// buffer of 0, a rate or buffer size past the limits of device_setting.h, or
// anything but whole numbers.
bool parseSettings(const std::string& text, std::vector<Setting>& settings, std::string& reason);

// The longest stated latency taken, in either unit: an hour, or 2^31
// samples. No device's round trip comes near either, so a larger number is a
// slip of the keys.
constexpr double kLongestStatedMs = 3600000;
constexpr uint64_t kLongestStatedSamples = uint64_t{1} << 31;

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
    // In a list, where this value and the next read as one number of
    // milliseconds written with a decimal comma ("5,6ms"): that number with
    // a point ("5.6"); else empty.
    std::string withPoint;
};

// Reads one stated latency. Samples are whole: drivers state them so, and a
// bare "5.6" is taken for milliseconds without their unit and refused with
// the way to write it. Milliseconds take decimals and the unit "ms" (any
// case, a space before it allowed; ".5ms" is half of one). False, with the
// reason, on a negative part, a zero total, an empty part, a part past
// kLongestStatedMs or kLongestStatedSamples, more than two parts, or junk.
bool parseStated(const std::string& text, StatedLatency& stated, std::string& reason);

// The stated latency in samples at the rate (hertz, above 0): samples as
// typed, milliseconds times rate / 1000, the parts added.
double statedSamples(const StatedLatency& stated, uint32_t rate);

// True where a part is in milliseconds, which need the device's rate.
bool statedInMilliseconds(const StatedLatency& stated);

// Reads --stated: one value per setting, comma-separated, in the settings'
// order ("288+320,544+576"). How they fit the settings is checkStated's.
bool parseStatedList(const std::string& text, std::vector<StatedLatency>& stated, std::string& reason);

// Checks the stated values against the settings they belong to (none: one
// value for whatever the driver is set to), at givenRate (--rate; 0 where
// none was given) for a setting that carries no rate: one value per
// setting; milliseconds only where a rate is known; each value one buffer
// of its setting or more, since a round trip holds at least that. False
// with the runner's whole line on --stated, which hints a decimal point
// where a decimal comma ("5,6ms") is the likely fault.
bool checkStated(const std::vector<StatedLatency>& stated, const std::vector<Setting>& settings, uint32_t givenRate,
                 std::string& error);

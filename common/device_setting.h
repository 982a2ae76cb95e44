// What a device is set to, as a user writes it: "BUFFER" or "RATE/BUFFER"
// (128, 44100/256), and the limits of both numbers. The runner's --settings
// and --rate and the stand-in's settings panel all read them here, so that
// what one takes the other takes too. Header only: the stand-in does not
// link the programs' common library.
#pragma once

#include <cstdint>
#include <string>

#include "whole_number.h"

// The sample rates taken anywhere. Nothing that records audio runs under
// 4000 Hz, so a smaller number is a rate meant in kHz, or a buffer size;
// 768 kHz is the highest rate converters offer.
constexpr uint32_t kLowestRate = 4000;
constexpr uint32_t kHighestRate = 768000;

// The buffer sizes taken anywhere, in samples: drivers offer from a few
// samples to some thousands, and none holds more than this.
constexpr uint32_t kSmallestBuffer = 1;
constexpr uint32_t kLargestBuffer = 65536;

struct DeviceSetting {
    uint32_t rate = 0;           // hertz; 0: none written
    uint32_t bufferSamples = 0;  // kSmallestBuffer to kLargestBuffer
};

// The text without the blanks (spaces and tabs) around it.
inline std::string withoutBlanks(const std::string& text) {
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && (text[begin] == ' ' || text[begin] == '\t')) ++begin;
    while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\t')) --end;
    return text.substr(begin, end - begin);
}

// A rate in hertz within the limits; the reason says what is wrong.
inline bool readSettingRate(const std::string& text, uint32_t& rate, std::string& reason) {
    uint64_t value = 0;
    bool tooLarge = false;
    if (!readDigits(text, kHighestRate, value, tooLarge)) {
        reason = tooLarge ? "a rate of " + text + " Hz is too large: the highest is " + std::to_string(kHighestRate) +
                                " Hz"
                          : "the rate \"" + text + "\" is not a whole number of hertz";
        return false;
    }
    if (value < kLowestRate) {
        reason = "a rate of " + text + " Hz is under " + std::to_string(kLowestRate) + " Hz";
        return false;
    }
    rate = static_cast<uint32_t>(value);
    return true;
}

// A buffer size in samples within the limits; the reason says what is wrong.
inline bool readSettingBuffer(const std::string& text, uint32_t& samples, std::string& reason) {
    uint64_t value = 0;
    bool tooLarge = false;
    if (!readDigits(text, kLargestBuffer, value, tooLarge)) {
        reason = tooLarge ? "a buffer of " + text + " samples is too large: the largest is " +
                                std::to_string(kLargestBuffer) + " samples"
                          : "the buffer size \"" + text + "\" is not a whole number of samples";
        return false;
    }
    if (value < kSmallestBuffer) {
        reason = "a buffer of " + text + " samples holds no audio";
        return false;
    }
    samples = static_cast<uint32_t>(value);
    return true;
}

// Reads "128" or "44100/128", blanks around either number allowed. False,
// with the reason and the setting untouched, on anything else or a number
// past its limits.
inline bool readDeviceSetting(const std::string& text, DeviceSetting& setting, std::string& reason) {
    const size_t slash = text.find('/');
    if (slash != std::string::npos && text.find('/', slash + 1) != std::string::npos) {
        reason = "more than one \"/\"; write a rate and a buffer size as 44100/128";
        return false;
    }
    DeviceSetting read;
    if (slash != std::string::npos && !readSettingRate(withoutBlanks(text.substr(0, slash)), read.rate, reason))
        return false;
    const std::string buffer = slash == std::string::npos ? text : text.substr(slash + 1);
    if (!readSettingBuffer(withoutBlanks(buffer), read.bufferSamples, reason)) return false;
    setting = read;
    return true;
}

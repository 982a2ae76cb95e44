// Reading the settings and the stated latencies, with the reason for each
// refusal.
#include "settings.h"

#include <cctype>
#include <cstdlib>

namespace {

std::string trimmed(const std::string& text) {
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
    return text.substr(begin, end - begin);
}

// The items between commas, each trimmed; an empty text gives one empty item.
std::vector<std::string> splitOn(const std::string& text, char separator) {
    std::vector<std::string> items;
    size_t start = 0;
    for (;;) {
        const size_t at = text.find(separator, start);
        items.push_back(trimmed(text.substr(start, at == std::string::npos ? std::string::npos : at - start)));
        if (at == std::string::npos) return items;
        start = at + 1;
    }
}

bool allDigits(const std::string& text) {
    if (text.empty()) return false;
    for (const char c : text)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

// Digits alone, up to the largest 32-bit value.
bool wholeNumber(const std::string& text, uint32_t& value) {
    if (!allDigits(text) || text.size() > 10) return false;
    const unsigned long long parsed = std::strtoull(text.c_str(), nullptr, 10);
    if (parsed > UINT32_MAX) return false;
    value = static_cast<uint32_t>(parsed);
    return true;
}

// Digits with at most one decimal point among them, no sign, no exponent.
bool decimalNumber(const std::string& text, double& value) {
    const size_t point = text.find('.');
    const std::string whole = text.substr(0, point);
    const std::string fraction = point == std::string::npos ? "" : text.substr(point + 1);
    if (!allDigits(whole) || (point != std::string::npos && !allDigits(fraction))) return false;
    value = std::strtod(text.c_str(), nullptr);
    return true;
}

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

// One setting, "128" or "44100/128"; the reason without the item's place.
bool parseSetting(const std::string& item, Setting& setting, std::string& reason) {
    const size_t slash = item.find('/');
    if (slash != std::string::npos && item.find('/', slash + 1) != std::string::npos) {
        reason = "more than one \"/\"; write a rate and a buffer size as 44100/128";
        return false;
    }
    const std::string buffer = trimmed(slash == std::string::npos ? item : item.substr(slash + 1));
    setting = Setting{};
    if (slash != std::string::npos) {
        const std::string rate = trimmed(item.substr(0, slash));
        if (!wholeNumber(rate, setting.rate)) {
            reason = "the rate " + quoted(rate) + " is not a whole number of hertz";
            return false;
        }
        if (setting.rate < kLowestRate) {
            reason = "a rate of " + rate + " Hz is under " + std::to_string(kLowestRate) + " Hz";
            return false;
        }
    }
    if (!wholeNumber(buffer, setting.bufferSamples)) {
        reason = "the buffer size " + quoted(buffer) + " is not a whole number of samples";
        return false;
    }
    if (setting.bufferSamples == 0) {
        reason = "a buffer of 0 samples holds no audio";
        return false;
    }
    return true;
}

// One part of a stated latency; `name` says which ("the total", "the input
// part", "the output part").
bool parseStatedPart(const std::string& text, const std::string& name, StatedPart& part, std::string& reason) {
    if (text.empty()) {
        reason = name + " is empty";
        return false;
    }
    if (text[0] == '-' || text.compare(0, 3, "\u2212") == 0) {
        reason = name + " " + quoted(text) + " is negative: a latency is not";
        return false;
    }
    std::string number = text;
    part = StatedPart{};
    if (text.size() >= 2) {
        const std::string unit = text.substr(text.size() - 2);
        if ((unit[0] == 'm' || unit[0] == 'M') && (unit[1] == 's' || unit[1] == 'S')) {
            part.ms = true;
            number = trimmed(text.substr(0, text.size() - 2));
        }
    }
    if (part.ms) {
        if (decimalNumber(number, part.value)) return true;
        reason = name + " " + quoted(text) + " is not a number of milliseconds";
        return false;
    }
    if (allDigits(number) && number.size() <= 10) {
        part.value = std::strtod(number.c_str(), nullptr);
        return true;
    }
    double unused = 0;
    if (decimalNumber(number, unused)) {
        reason = name + " " + quoted(text) + " has decimals: samples are whole; for milliseconds write " + text + "ms";
        return false;
    }
    reason = name + " " + quoted(text) + " is not a whole number of samples, nor milliseconds such as 5.6ms";
    return false;
}

// One stated latency; the reason without the text it is about.
bool parseStatedBody(const std::string& text, StatedLatency& stated, std::string& reason) {
    stated = StatedLatency{};
    stated.text = trimmed(text);
    if (stated.text.empty()) {
        reason = "no stated latency: give the driver's round trip in samples (608) or milliseconds (12.6ms), or "
                 "its input and output as 288+320";
        return false;
    }
    const std::vector<std::string> parts = splitOn(stated.text, '+');
    if (parts.size() > 2) {
        reason = "more than two parts; give the input and output as 288+320, or the total";
        return false;
    }
    double total = 0;
    for (size_t i = 0; i < parts.size(); ++i) {
        const std::string name = parts.size() == 1 ? "the total" : i == 0 ? "the input part" : "the output part";
        StatedPart part;
        if (!parseStatedPart(parts[i], name, part, reason)) {
            stated.parts.clear();
            return false;
        }
        stated.parts.push_back(part);
        total += part.value;
    }
    if (total <= 0) {
        reason = "the total is zero: a round trip takes some time";
        stated.parts.clear();
        return false;
    }
    return true;
}

}  // namespace

bool parseSettings(const std::string& text, std::vector<Setting>& settings, std::string& reason) {
    settings.clear();
    if (trimmed(text).empty()) {
        reason = "no settings: give buffer sizes with a comma between, as 64,128,256";
        return false;
    }
    const std::vector<std::string> items = splitOn(text, ',');
    for (size_t i = 0; i < items.size(); ++i) {
        const std::string place = "setting " + std::to_string(i + 1);
        Setting setting;
        if (items[i].empty()) {
            reason = place + " is empty: put one buffer size between each pair of commas";
        } else if (parseSetting(items[i], setting, reason)) {
            settings.push_back(setting);
            continue;
        } else {
            reason = place + ", " + quoted(items[i]) + ": " + reason;
        }
        settings.clear();
        return false;
    }
    return true;
}

bool parseStated(const std::string& text, StatedLatency& stated, std::string& reason) {
    if (parseStatedBody(text, stated, reason)) return true;
    if (!stated.text.empty()) reason = "stated " + quoted(stated.text) + ": " + reason;
    return false;
}

double statedSamples(const StatedLatency& stated, uint32_t rate) {
    double samples = 0;
    for (const StatedPart& part : stated.parts) samples += part.ms ? part.value * rate / 1000.0 : part.value;
    return samples;
}

bool parseStatedList(const std::string& text, std::vector<StatedLatency>& stated, std::string& reason) {
    stated.clear();
    if (trimmed(text).empty()) {
        StatedLatency none;
        return parseStated(text, none, reason);
    }
    const std::vector<std::string> items = splitOn(text, ',');
    for (size_t i = 0; i < items.size(); ++i) {
        const std::string place = "stated value " + std::to_string(i + 1);
        StatedLatency one;
        if (items[i].empty()) {
            reason = place + " is empty: put one value between each pair of commas";
        } else if (parseStatedBody(items[i], one, reason)) {
            stated.push_back(one);
            continue;
        } else {
            reason = place + ", " + quoted(items[i]) + ": " + reason;
        }
        stated.clear();
        return false;
    }
    return true;
}

bool statedCountMatches(size_t statedCount, size_t settingsCount, std::string& reason) {
    if (statedCount == settingsCount) return true;
    reason = std::to_string(statedCount) + " stated value" + (statedCount == 1 ? "" : "s") + " for " +
             std::to_string(settingsCount) + " setting" + (settingsCount == 1 ? "" : "s") +
             ": give one per setting, in the same order, with a comma between";
    return false;
}

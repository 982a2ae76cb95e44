// Reading the settings and the stated latencies, with the reason for each
// refusal.
#include "settings.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace {

// Walks in from both ends past whitespace, casting to unsigned char so bytes above 127 are not
// passed to isspace as negative values; an all-space text gives an empty string.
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
        // Used with '+' as well as ','. Each separator closes an item, so "a,,b" gives "a", "",
        // "b" and a trailing separator gives a last empty item, which callers refuse by its place.
        const size_t at = text.find(separator, start);
        items.push_back(trimmed(text.substr(start, at == std::string::npos ? std::string::npos : at - start)));
        if (at == std::string::npos) return items;
        start = at + 1;
    }
}

// An empty text is refused here, so decimalNumber checks each side for emptiness before calling
// it.
bool allDigits(const std::string& text) {
    if (text.empty()) return false;
    for (const char c : text)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

// Digits with at most one decimal point among them, no sign, no exponent;
// ".5" and "5." are read as a calculator reads them.
bool decimalNumber(const std::string& text, double& value) {
    // Without a point, substr(0, npos) is the whole text and the fraction is empty. "." leaves
    // both sides empty and is refused; "1.2.3" leaves "2.3" as the fraction, which fails
    // allDigits.
    const size_t point = text.find('.');
    const std::string whole = text.substr(0, point);
    const std::string fraction = point == std::string::npos ? "" : text.substr(point + 1);
    if (whole.empty() && fraction.empty()) return false;
    if ((!whole.empty() && !allDigits(whole)) || (!fraction.empty() && !allDigits(fraction))) return false;
    // The whole text has already been checked as digits and at most one point, so strtod reads all
    // of it.
    value = std::strtod(text.c_str(), nullptr);
    return true;
}

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

// A number as few places as it needs, two at most: 24, 22.05, 3600000.
std::string plain(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.2f", value);
    std::string shown = text;
    while (shown.back() == '0') shown.pop_back();
    if (shown.back() == '.') shown.pop_back();
    return shown;
}

// One part of a stated latency; `name` says which ("the total", "the input
// part", "the output part").
bool parseStatedPart(const std::string& text, const std::string& name, StatedPart& part, std::string& reason) {
    if (text.empty()) {
        reason = name + " is empty";
        return false;
    }
    // Refuses an ASCII hyphen and also the three bytes that UTF-8 uses for the minus sign U+2212.
    if (text[0] == '-' || text.compare(0, 3, "\u2212") == 0) {
        reason = name + " " + quoted(text) + " is negative: a latency is not";
        return false;
    }
    std::string number = text;
    part = StatedPart{};
    // The unit is matched in any case and the number before it is trimmed, so "5.6 ms" and "5.6MS"
    // both read as milliseconds. A bare "ms" leaves an empty number, which decimalNumber refuses.
    if (text.size() >= 2) {
        const std::string unit = text.substr(text.size() - 2);
        if ((unit[0] == 'm' || unit[0] == 'M') && (unit[1] == 's' || unit[1] == 'S')) {
            part.ms = true;
            number = trimmed(text.substr(0, text.size() - 2));
        }
    }
    if (part.ms) {
        if (!decimalNumber(number, part.value)) {
            reason = name + " " + quoted(text) + " is not a number of milliseconds";
            return false;
        }
        // The limit itself is allowed; only a value above it is refused.
        if (part.value <= kLongestStatedMs) return true;
        reason = name + " " + quoted(text) + " is too large: no device's latency passes an hour (" +
                 plain(kLongestStatedMs) + "ms)";
        return false;
    }
    uint64_t samples = 0;
    bool tooLarge = false;
    // Without a unit the text must be whole samples. Where readDigits fails, tooLarge decides
    // between the overflow reason and the checks below.
    if (readDigits(number, kLongestStatedSamples, samples, tooLarge)) {
        part.value = static_cast<double>(samples);
        return true;
    }
    if (tooLarge) {
        reason = name + " " + quoted(text) + " is too large: no device's latency passes " +
                 std::to_string(kLongestStatedSamples) + " samples";
        return false;
    }
    double unused = 0;
    // "12.6" is a valid decimal but not a valid count of samples, so the reason suggests "12.6ms".
    if (decimalNumber(number, unused)) {
        reason = name + " " + quoted(text) + " has decimals: samples are whole; for milliseconds write " + text + "ms";
        return false;
    }
    reason = name + " " + quoted(text) + " is not a whole number of samples, nor milliseconds such as 5.6ms";
    return false;
}

// One stated latency; the reason without the text it is about.
bool parseStatedBody(const std::string& text, StatedLatency& stated, std::string& reason) {
    // The struct is reset first so a failure leaves no parts from an earlier call, and the trimmed
    // text is kept so that parseStated can quote it.
    stated = StatedLatency{};
    stated.text = trimmed(text);
    if (stated.text.empty()) {
        reason = "no stated latency: give the driver's round trip in samples (608) or milliseconds (12.6ms), or "
                 "its input and output as 288+320";
        return false;
    }
    // splitOn trims each part, so "288 + 320" reads the same as "288+320". "288+" gives an empty
    // output part, which is refused as "the output part is empty".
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
    // "0" and "0+0" pass each part's check, since zero is not negative, so a zero total is caught
    // only here.
    if (total <= 0) {
        reason = "the total is zero: a round trip takes some time";
        stated.parts.clear();
        return false;
    }
    return true;
}

// Where the comma at `comma` stands inside one number of milliseconds,
// "5,6ms" (a decimal comma, as many locales write it): that number with a
// point, "5.6"; else empty.
std::string decimalCommaNumber(const std::string& text, size_t comma) {
    // Extends from the comma over digits on both sides, then skips spaces to find "ms" in any
    // case. For "5,6ms" with the comma at index 1 it returns "5.6". "64,128" has no unit after the
    // digits and gives an empty string.
    size_t begin = comma;
    while (begin > 0 && std::isdigit(static_cast<unsigned char>(text[begin - 1]))) --begin;
    size_t end = comma + 1;
    while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) ++end;
    size_t unit = end;
    while (unit < text.size() && std::isspace(static_cast<unsigned char>(text[unit]))) ++unit;
    // Needs at least one digit on each side of the comma and room for both unit letters after it.
    if (begin == comma || end == comma + 1 || unit + 2 > text.size() ||
        std::tolower(static_cast<unsigned char>(text[unit])) != 'm' ||
        std::tolower(static_cast<unsigned char>(text[unit + 1])) != 's')
        return "";
    return text.substr(begin, comma - begin) + "." + text.substr(comma + 1, end - comma - 1);
}

std::string pointHint(const std::string& withPoint) {
    return "for " + withPoint + " ms write " + withPoint + "ms, with a point";
}

// Why a stated round trip is shorter than one buffer of its setting (its
// milliseconds at `rate`), with what was likely meant; empty where it is
// not.
std::string underABuffer(const StatedLatency& stated, uint32_t buffer, uint32_t rate) {
    const double samples = statedSamples(stated, rate);
    // The stated total is converted to samples at the rate, so milliseconds are compared to the
    // buffer in samples.
    if (samples >= buffer) return "";
    std::string reason = plain(samples) + " samples" +
                         (statedInMilliseconds(stated) ? " at " + std::to_string(rate) + " Hz" : "") +
                         " is less than one buffer of " + std::to_string(buffer) + ": ";
    // A value that looks like a decimal comma split in two gets only the point hint, in place of
    // the general advice.
    if (!stated.withPoint.empty()) return reason + pointHint(stated.withPoint);
    reason += "a round trip takes a buffer or more";
    // A lone number may be milliseconds without their unit; named only where
    // as many milliseconds would be taken.
    const bool lone = stated.parts.size() == 1 && !stated.parts[0].ms;
    // For example, "12" against a buffer of 256 at 48000 Hz: 12 × 48000 / 1000 = 576 ≥ 256, so
    // writing "12ms" is suggested. "2" gives 96, and no such hint is added.
    if (lone && stated.parts[0].value * rate / 1000.0 >= buffer)
        reason += "; for milliseconds write " + stated.text + "ms";
    return reason;
}

}  // namespace

bool parseSettings(const std::string& text, std::vector<Setting>& settings, std::string& reason) {
    // The list is cleared on entry and on every refusal, so a caller never sees a partial list.
    settings.clear();
    if (trimmed(text).empty()) {
        reason = "no settings: give buffer sizes with a comma between, as 64,128,256";
        return false;
    }
    const std::vector<std::string> items = splitOn(text, ',');
    for (size_t i = 0; i < items.size(); ++i) {
        const std::string place = "setting " + std::to_string(i + 1);
        Setting setting;
        // "64,,128" is refused at setting 2. Other items take their reason from readDeviceSetting,
        // prefixed with their place and text.
        if (items[i].empty()) {
            reason = place + " is empty: put one buffer size between each pair of commas";
        } else if (readDeviceSetting(items[i], setting, reason)) {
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
    // An empty text is not quoted, because its reason already says that no stated latency was
    // given.
    if (!stated.text.empty()) reason = "stated " + quoted(stated.text) + ": " + reason;
    return false;
}

double statedSamples(const StatedLatency& stated, uint32_t rate) {
    double samples = 0;
    // Sample parts are added as they are; millisecond parts are scaled by the rate. For example,
    // "288+5ms" at 48000 Hz gives 288 + 240 = 528. checkStated refuses milliseconds at rate 0
    // before converting them.
    for (const StatedPart& part : stated.parts) samples += part.ms ? part.value * rate / 1000.0 : part.value;
    return samples;
}

bool statedInMilliseconds(const StatedLatency& stated) {
    for (const StatedPart& part : stated.parts)
        if (part.ms) return true;
    return false;
}

bool parseStatedList(const std::string& text, std::vector<StatedLatency>& stated, std::string& reason) {
    stated.clear();
    // An empty list still goes through parseStated, only to get its reason; that parse always
    // fails.
    if (trimmed(text).empty()) {
        StatedLatency none;
        return parseStated(text, none, reason);
    }
    size_t start = 0;
    for (size_t i = 0;; ++i) {
        const size_t comma = text.find(',', start);
        const std::string item = trimmed(text.substr(start, comma == std::string::npos ? comma : comma - start));
        const std::string place = "stated value " + std::to_string(i + 1);
        StatedLatency one;
        if (item.empty()) {
            reason = place + " is empty: put one value between each pair of commas";
        } else if (parseStatedBody(item, one, reason)) {
            // The decimal-comma hint belongs to the item before the comma. "12,6ms" parses as "12"
            // and "6ms", and the first item carries "12.6".
            if (comma != std::string::npos) one.withPoint = decimalCommaNumber(text, comma);
            stated.push_back(one);
            if (comma == std::string::npos) return true;
            start = comma + 1;
            continue;
        } else {
            reason = place + ", " + quoted(item) + ": " + reason;
        }
        stated.clear();
        return false;
    }
}

bool checkStated(const std::vector<StatedLatency>& stated, const std::vector<Setting>& settings, uint32_t givenRate,
                 std::string& error) {
    // Without settings, one stated value is still expected.
    const size_t settingsCount = std::max<size_t>(settings.size(), 1);
    if (stated.size() != settingsCount) {
        error = "--stated: " + std::to_string(stated.size()) + " stated value" + (stated.size() == 1 ? "" : "s") +
                " for " + std::to_string(settingsCount) + " setting" + (settingsCount == 1 ? "" : "s") +
                ": give one per setting, in the same order, with a comma between";
        // A wrong count is often caused by a decimal comma. With one setting, "12,6ms" yields two
        // values, so the error ends with the point hint for 12.6.
        const auto comma = std::find_if(stated.begin(), stated.end(),
                                        [](const StatedLatency& one) { return !one.withPoint.empty(); });
        if (comma != stated.end()) error += "; " + pointHint(comma->withPoint);
        return false;
    }
    for (size_t i = 0; i < stated.size(); ++i) {
        const bool hasSetting = i < settings.size();
        // A setting's own rate is used first, then --rate. The result may be 0.
        const uint32_t rate = hasSetting && settings[i].rate != 0 ? settings[i].rate : givenRate;
        const std::string place = "stated value " + std::to_string(i + 1) + ", " + quoted(stated[i].text);
        // Milliseconds cannot be turned into samples without a rate. Values given only in samples
        // pass even at rate 0.
        if (rate == 0 && statedInMilliseconds(stated[i])) {
            error = (stated.size() == 1 ? "--stated " + stated[i].text : "--stated: " + place + ",") +
                    " is in milliseconds: give the device's rate with --rate (or as RATE/BUFFER in --settings)";
            return false;
        }
        // A value is checked against a buffer only where it has a setting. The lone value of a
        // series without settings is never compared to a buffer.
        const std::string under = hasSetting ? underABuffer(stated[i], settings[i].bufferSamples, rate) : "";
        if (!under.empty()) {
            error = "--stated: " + place + ": " + under;
            return false;
        }
    }
    return true;
}

// The settings panel's file of choices: reading a line and taking it out.
#include "panel.h"

#include <cstdio>

#include "config.h"
#include "paths.h"

namespace asiosim {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// Decimal digits only, no sign. A number above `hi` reads as hi + 1, so that
// the caller can say it is too large.
bool readNumber(const std::string& text, uint32_t hi, uint32_t& value) {
    if (text.empty()) return false;
    uint64_t n = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        n = n * 10 + static_cast<uint64_t>(c - '0');
        if (n > hi) n = uint64_t{hi} + 1;  // stays above the limit without overflowing
    }
    value = static_cast<uint32_t>(n);
    return true;
}

}  // namespace

bool parsePanelLine(const std::string& line, PanelChoice& choice, std::string& error) {
    choice = PanelChoice{};
    size_t begin = 0;
    size_t end = line.size();
    while (begin < end && isBlank(line[begin])) ++begin;
    while (end > begin && isBlank(line[end - 1])) --end;
    if (begin == end) return true;
    const std::string text = line.substr(begin, end - begin);
    const size_t slash = text.find('/');
    const std::string rate = slash == std::string::npos ? "" : text.substr(0, slash);
    const std::string buffer = slash == std::string::npos ? text : text.substr(slash + 1);
    uint32_t rateValue = 0;
    uint32_t bufferValue = 0;
    if ((slash != std::string::npos && !readNumber(rate, kMaxSampleRate, rateValue)) ||
        !readNumber(buffer, kMaxBufferSamples, bufferValue)) {
        error = "must be BUFFER or RATE/BUFFER in whole numbers, such as 128 or 44100/256";
        return false;
    }
    if (slash != std::string::npos && (rateValue < 1 || rateValue > kMaxSampleRate)) {
        error = "the rate must be from 1 to " + std::to_string(kMaxSampleRate) + " Hz";
        return false;
    }
    if (bufferValue < 1 || bufferValue > kMaxBufferSamples) {
        error = "the buffer size must be from 1 to " + std::to_string(kMaxBufferSamples) + " samples";
        return false;
    }
    choice.given = true;
    choice.sampleRate = rateValue;
    choice.bufferSamples = bufferValue;
    return true;
}

bool takeFirstLine(const std::string& path, bool& taken, std::string& line, std::string& error) {
    taken = false;
    line.clear();
    std::FILE* file = openPath(path, "rb");
    if (file == nullptr) {
        error = "cannot open the file";
        return false;
    }
    std::string text;
    char buffer[4096];
    size_t count = 0;
    while ((count = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, count);
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) {
        error = "cannot read the file";
        return false;
    }
    if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
    if (text.empty()) return true;
    const size_t end = text.find('\n');
    line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::string rest = end == std::string::npos ? "" : text.substr(end + 1);
    file = openPath(path, "wb");
    bool written = file != nullptr && std::fwrite(rest.data(), 1, rest.size(), file) == rest.size();
    if (file != nullptr) written = std::fclose(file) == 0 && written;
    if (!written) {
        error = "cannot write the rest of the file back";
        return false;
    }
    taken = true;
    return true;
}

}  // namespace asiosim

// The driver's memory across processes, read and written as a few lines of
// text: "choice RATE/BUFFER" when a choice was taken, "starts N" always.
#include "kept_state.h"

#include <algorithm>
#include <cstdio>

#include "config.h"
#include "device_setting.h"
#include "paths.h"

namespace asiosim {

namespace {

// Decimal digits only, from lo to hi.
bool readCount(const std::string& text, uint64_t lo, uint64_t hi, uint64_t& value) {
    // Anything over 20 digits cannot fit in 64 bits; a 20-digit value above UINT64_MAX, such as
    // 18446744073709551616, is caught by the per-digit check at its last digit.
    if (text.empty() || text.size() > 20) return false;
    uint64_t n = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        const auto digit = static_cast<uint64_t>(c - '0');
        // n * 10 + digit passes UINT64_MAX exactly when n exceeds (UINT64_MAX - digit) / 10, so
        // the test runs before the multiply and nothing wraps.
        if (n > (UINT64_MAX - digit) / 10) return false;
        n = n * 10 + digit;
    }
    // The number is stored before the range check, so a false result can still leave an
    // out-of-range value in `value`.
    value = n;
    return n >= lo && n <= hi;
}

// Splits at the first slash: "48000/256" reads as rate 48000 and buffer 256, each within the
// configured bounds. The state changes only when both halves read.
bool readChoice(const std::string& text, KeptState& state) {
    const size_t slash = text.find('/');
    uint64_t rate = 0;
    uint64_t buffer = 0;
    if (slash == std::string::npos || !readCount(text.substr(0, slash), kLowestRate, kHighestRate, rate) ||
        !readCount(text.substr(slash + 1), kSmallestBuffer, kLargestBuffer, buffer))
        return false;
    state.hasChoice = true;
    state.sampleRate = static_cast<uint32_t>(rate);
    state.bufferSamples = static_cast<uint32_t>(buffer);
    return true;
}

bool readLine(const std::string& line, KeptState& state) {
    // rfind at position 0 is a prefix test, and 7 is the length of both "choice " and "starts ". A
    // later line of the same kind overrides an earlier one.
    if (line.rfind("choice ", 0) == 0) return readChoice(line.substr(7), state);
    if (line.rfind("starts ", 0) == 0) return readCount(line.substr(7), 0, UINT64_MAX, state.starts);
    return false;
}

}  // namespace

std::string keptStatePath(const std::string& panelPath) { return panelPath + ".state"; }

bool readKeptState(const std::string& path, KeptState& state, std::string& error) {
    // Reset first, so a missing file leaves an empty state and a true result.
    state = KeptState{};
    std::string text;
    bool missing = false;
    if (!readWholeFile(path, text, error, &missing)) return missing;  // missing: nothing kept yet
    size_t number = 0;
    for (size_t begin = 0; begin < text.size();) {
        // A last line without a newline ends at text.size(); begin then passes the end and the
        // loop stops.
        const size_t end = std::min(text.find('\n', begin), text.size());
        std::string line = text.substr(begin, end - begin);
        begin = end + 1;
        ++number;
        // Strips a trailing carriage return, so CRLF line endings read the same as LF.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty() && !readLine(line, state)) {
            error = "line " + std::to_string(number) + " is not one this library writes";
            // Cleared on error, so the caller never sees a half-read state.
            state = KeptState{};
            return false;
        }
    }
    return true;
}

bool writeKeptState(const std::string& path, const KeptState& state, std::string& error) {
    std::string text;
    if (state.hasChoice)
        text += "choice " + std::to_string(state.sampleRate) + "/" + std::to_string(state.bufferSamples) + "\n";
    text += "starts " + std::to_string(state.starts) + "\n";
    std::FILE* file = openPath(path, "wb");
    bool written = file != nullptr && std::fwrite(text.data(), 1, text.size(), file) == text.size();
    // The fclose result counts too, because buffered text may fail to reach the file only when it
    // is closed.
    if (file != nullptr) written = std::fclose(file) == 0 && written;
    if (!written) error = "cannot write the file";
    return written;
}

}  // namespace asiosim

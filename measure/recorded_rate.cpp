// The common rate a recording's length fits.
#include "recorded_rate.h"

uint32_t rateFromRecording(int64_t samples, uint32_t seconds, uint32_t bufferSamples) {
    if (seconds == 0 || samples <= 0) return 0;
    // With 88,192 samples in 2 s and no buffer size the slack is 4 × 512 = 2048, so only 44100
    // fits (88,200 ± 2048); 48000 would need at least 93,952.
    const int64_t slack = kSlackBuffers * (bufferSamples != 0 ? bufferSamples : kBufferUnknown);
    uint32_t found = 0;
    for (uint32_t rate : kCommonRates) {
        const int64_t expected = int64_t{rate} * seconds;
        if (samples < expected - slack || samples > expected + slack) continue;
        if (found != 0) return 0;  // two rates fit: no guess
        found = rate;
    }
    return found;
}

std::string recordedWords(int64_t samples, uint32_t seconds) {
    std::string digits = std::to_string(samples);
    // Commas go in from the right every three digits: "1234567" takes one at 4, then at 1, giving
    // "1,234,567".
    for (size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
    return digits + " samples in " + std::to_string(seconds) + " s";
}

// Inputs as a device delivers them, for the tests of the capture files: a
// recording of some width, the report's column and capture bytes made from
// it, and where the program puts each capture.
#pragma once

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "report_reader.h"
#include "report_text.h"
#include "test_support.h"

namespace recordings {

namespace fs = std::filesystem;

// One input as the device delivered it: samples of `width` bytes.
struct Recording {
    int width = 3;
    std::vector<int32_t> samples;
};

// A quiet lead-in and tail of ±`noise` (in the capture's own units, so its
// RMS is exactly that), and a single-sample impulse of `height` of full
// scale at sample `at`, less a little on each side of it.
inline Recording impulse(int width, int32_t noise, double height, size_t at = 2000, size_t length = 4096) {
    Recording recording;
    recording.width = width;
    const double fullScale = std::ldexp(1.0, 8 * width - 1);
    for (size_t n = 0; n < length; ++n) recording.samples.push_back(n % 2 == 0 ? noise : -noise);
    recording.samples[at] = static_cast<int32_t>(height * (fullScale - 1));
    recording.samples[at - 1] = recording.samples[at + 1] = static_cast<int32_t>(height / 4 * (fullScale - 1));
    return recording;
}

// The report's column: each sample's top 16 bits.
inline Column reportColumn(const Recording& recording) {
    Column column;
    for (int32_t sample : recording.samples) column.push_back(sample >> (8 * (recording.width - 2)));
    return column;
}

inline std::string captureBytes(const Recording& recording) {
    std::string bytes;
    for (int32_t sample : recording.samples)
        for (int b = 0; b < recording.width; ++b)
            bytes += static_cast<char>(static_cast<uint32_t>(sample) >> (8 * b) & 0xFF);
    return bytes;
}

inline void writeFile(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string capturePath(const TempFolder& folder, int input) {
    return folder.file("ASIO.Channel(Output)." + std::to_string(input) + ".pcm").string();
}

inline ReportFigures read(const std::string& report) {
    ReportFigures figures;
    std::string error;
    EXPECT_EQ(readReport(report, 256, 48000, figures, error), ReportStatus::read) << error;
    return figures;
}

// The noise floor of a noise of RMS `rms` in a capture's units, by AES17:
// against a full-scale sine's RMS.
inline double dbfsOf(double rms, int width) {
    return 20 * std::log10(rms / std::ldexp(1.0, 8 * width - 1) * std::sqrt(2.0));
}

inline std::string fileText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace recordings

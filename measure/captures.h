// The capture files beside a sample report: every byte each input
// delivered, as headerless little-endian integers of 2, 3 or 4 bytes. The
// report keeps only each sample's top 16 bits; a capture read in step with
// the report's rows gives the figures the bits below them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "files.h"

// The capture of an input beside the report at reportPath.
std::string capturePathBeside(const std::string& reportPath, int input);

// The shortest row a report can hold, "0\t0\t" and CR LF: a report of
// `size` bytes has at most size / kShortestRow rows. Its row numbers are
// held to that before any sum is made with them.
constexpr int64_t kShortestRow = 6;

// The number of rows a report holds, read from its last line alone, so
// that the captures' widths are known before its rows are read. False when
// the last line is neither a row nor the column line, or numbers more rows
// than the report's size can hold: the report is cut or is no report, which
// reading it in full will say.
bool rowsFromLastLine(const std::string& reportPath, int64_t& rows);

// One capture being read sample by sample.
struct Capture {
    std::string path;
    std::FILE* file = nullptr;
    int width = 0;  // bytes per sample: 2, 3 or 4; 0 when not open
    double step = 1.0;  // one of its steps in the report's: 1, 1/256 or 1/65536
    std::vector<unsigned char> block;
    size_t begin = 0;
    size_t end = 0;
    bool failed = false;  // a read went wrong, as opposed to the file ending
    FileError error;      // why it did
};

// Opens the capture at path for a report of `rows` rows: its size must be
// 2, 3 or 4 bytes for each row. Otherwise gives why not, as the end of a
// sentence that names the file ("is missing", "is a folder", "cannot be
// opened: Permission denied", ...), and leaves it closed.
bool openCapture(Capture& capture, const std::string& path, int64_t rows, std::string& why);

// Reads the next block; false when the file ends or cannot be read.
bool refillCapture(Capture& capture);

// Why nextSample gave no sample `row`, as the end of a sentence that names
// the file.
std::string captureEndedWhy(const Capture& capture, int64_t row);

// The next sample, sign-extended from its width; false when the file ends
// early or cannot be read. Inline: it is called for every sample.
inline bool nextSample(Capture& capture, int32_t& sample) {
    const auto width = static_cast<size_t>(capture.width);
    if (capture.end - capture.begin < width && !refillCapture(capture)) return false;
    const unsigned char* bytes = capture.block.data() + capture.begin;
    capture.begin += width;
    // The top byte's sign carried up through a signed char.
    const auto top = static_cast<int32_t>(static_cast<signed char>(bytes[width - 1]));
    switch (width) {
        case 2:
            sample = static_cast<int32_t>(static_cast<uint32_t>(top) << 8 | bytes[0]);
            break;
        case 3:
            sample = static_cast<int32_t>(static_cast<uint32_t>(top) << 16 | uint32_t{bytes[1]} << 8 | bytes[0]);
            break;
        default:
            sample = static_cast<int32_t>(static_cast<uint32_t>(top) << 24 | uint32_t{bytes[2]} << 16 |
                                          uint32_t{bytes[1]} << 8 | bytes[0]);
            break;
    }
    return true;
}

void closeCapture(Capture& capture);

// A sample's top 16 bits, as the report holds it.
inline int16_t topBits(int32_t sample, int width) {
    return static_cast<int16_t>(sample >> (8 * (width - 2)));
}

// A sample in the report's steps (1/32768 of full scale), with its lower
// bits below the point: exact in a double at every width, the step being a
// power of two.
inline double inSteps(int32_t sample, const Capture& capture) {
    return static_cast<double>(sample) * capture.step;
}

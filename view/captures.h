// The capture files beside a sample report: every byte each input
// delivered, as headerless little-endian integers of 2, 3 or 4 bytes. The
// report keeps only each sample's top 16 bits; a capture read in step with
// the report's rows gives the figures the bits below them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// The name the program gives the capture of an input channel.
std::string captureName(int input);

// The capture of an input beside the report at reportPath.
std::string capturePathBeside(const std::string& reportPath, int input);

// The number of rows a report holds, read from its last line alone, so
// that the captures' widths are known before its rows are read. False when
// the last line is neither a row nor the column line: the report is cut or
// is no report, which reading it in full will say.
bool rowsFromLastLine(const std::string& reportPath, int64_t& rows);

// One capture being read sample by sample.
struct Capture {
    std::string path;
    std::FILE* file = nullptr;
    int width = 0;  // bytes per sample: 2, 3 or 4; 0 when not open
    std::vector<unsigned char> block;
    size_t begin = 0;
    size_t end = 0;
};

// Opens the capture at path for a report of `rows` rows: its size must be
// 2, 3 or 4 bytes for each row. Otherwise gives why not, as the end of a
// sentence that names the file ("is missing", ...), and leaves it closed.
bool openCapture(Capture& capture, const std::string& path, int64_t rows, std::string& why);

// The next sample, sign-extended from its width; false when the file ends
// early or cannot be read.
bool nextSample(Capture& capture, int32_t& sample);

void closeCapture(Capture& capture);

// A sample's top 16 bits, as the report holds it.
inline int16_t topBits(int32_t sample, int width) {
    return static_cast<int16_t>(sample >> (8 * (width - 2)));
}

// A sample in the report's steps (1/32768 of full scale), with its lower
// bits below the point: exact in a double at every width.
inline double inSteps(int32_t sample, int width) {
    return static_cast<double>(sample) / static_cast<double>(int64_t{1} << (8 * (width - 2)));
}

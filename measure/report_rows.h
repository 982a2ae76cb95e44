// The sample report's lines and rows as the reader takes them: each line
// handed out without its CR LF from large blocks of the file, and each row's
// position and values read and checked.
#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "files.h"

// Reads a decimal integer at the cursor, and moves past it; false if there
// is none.
template <typename Number>
bool readNumber(const char*& cursor, const char* end, Number& value) {
    const std::from_chars_result result = std::from_chars(cursor, end, value);
    if (result.ec != std::errc()) return false;
    cursor = result.ptr;
    return true;
}

// No line the program writes comes near this; a longer one is not a report.
constexpr size_t kLongestLine = 1 << 20;

// Hands out the file's lines without their CR LF, reading in large blocks.
struct LineReader {
    std::FILE* file = nullptr;
    std::vector<char> block = std::vector<char>(1 << 20);
    size_t begin = 0;
    size_t end = 0;
    bool failed = false;     // a read error, as opposed to the end
    FileError error;         // why it failed
    std::string line;
    int64_t number = 0;      // of the line last read, from 1

    enum Result { gotLine, atEnd, unterminated, tooLong };

    Result next() {
        line.clear();
        for (;;) {
            if (begin == end) {
                clearFileError();
                end = std::fread(block.data(), 1, block.size(), file);
                begin = 0;
                if (end == 0) {
                    failed = std::ferror(file) != 0;
                    if (failed) error = lastFileError();
                    if (line.empty()) return atEnd;
                    ++number;
                    return unterminated;
                }
            }
            const char* start = block.data() + begin;
            const void* newline = std::memchr(start, '\n', end - begin);
            const size_t count = newline != nullptr ? static_cast<size_t>(static_cast<const char*>(newline) - start)
                                                    : end - begin;
            if (line.size() + count > kLongestLine) {
                ++number;
                return tooLong;
            }
            line.append(start, count);
            if (newline == nullptr) {
                begin = end;
                continue;
            }
            begin += count + 1;
            ++number;
            if (line.empty() || line.back() != '\r') return unterminated;
            line.pop_back();
            return gotLine;
        }
    }
};

// A row: its position, then each column's value, each followed by a tab.
// False, with why, where the row is not that or is not numbered
// `expectedPosition`; `values` holds one entry per column.
bool readRow(const std::string& line, int64_t expectedPosition, std::vector<int16_t>& values, std::string& why);

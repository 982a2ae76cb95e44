// The reader of the sample report. It insists on the exact layout the
// program writes, so a truncated or edited report is refused with the line
// where it goes wrong instead of being plotted as something it is not.
#include "report_reader.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "captures.h"
#include "files.h"
#include "utf8_path.h"

namespace {

std::atomic<int64_t> readings{0};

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

// Reads a decimal integer at the cursor; false if there is none.
template <typename Number>
bool readNumber(const char*& cursor, const char* end, Number& value) {
    const std::from_chars_result result = std::from_chars(cursor, end, value);
    if (result.ec != std::errc()) return false;
    cursor = result.ptr;
    return true;
}

bool readText(const char*& cursor, const char* end, const char* text) {
    const size_t length = std::strlen(text);
    if (static_cast<size_t>(end - cursor) < length || std::memcmp(cursor, text, length) != 0) return false;
    cursor += length;
    return true;
}

// Whether a line starts as a header does, or is the empty header of a
// device without inputs; a shorter line must at least be the header's start.
bool couldBeginHeader(const std::string& line) {
    static const char kStart[] = "Max Abs ";
    const size_t length = std::min(line.size(), sizeof kStart - 1);
    return line.compare(0, length, kStart, length) == 0;
}

// The header: "Max Abs M(sample P)" and a tab for each input column.
bool readHeader(const std::string& line, std::vector<int32_t>& peaks, std::vector<int64_t>& positions) {
    const char* cursor = line.data();
    const char* end = cursor + line.size();
    while (cursor != end) {
        int32_t peak = 0;
        int64_t position = 0;
        if (!readText(cursor, end, "Max Abs ") || !readNumber(cursor, end, peak) || !readText(cursor, end, "(sample ") ||
            !readNumber(cursor, end, position) || !readText(cursor, end, ")\t"))
            return false;
        // A silent column names no position; any other names a real one.
        if (peak < 0 || peak > 32768 || position < -1 || (peak == 0) != (position == -1)) return false;
        peaks.push_back(peak);
        positions.push_back(position);
    }
    return true;
}

// A row: its position, then each column's value, each followed by a tab.
bool readRow(const std::string& line, int64_t expectedPosition, std::vector<int16_t>& values, std::string& why) {
    const char* cursor = line.data();
    const char* end = cursor + line.size();
    int64_t position = 0;
    if (!readNumber(cursor, end, position) || !readText(cursor, end, "\t")) {
        why = "the row does not start with its position";
        return false;
    }
    if (position != expectedPosition) {
        why = "the row is numbered " + std::to_string(position) + " where " + std::to_string(expectedPosition) +
              " belongs";
        return false;
    }
    for (size_t k = 0; k < values.size(); ++k) {
        if (cursor == end) {
            why = "the row has " + std::to_string(k) + " values for " + std::to_string(values.size()) + " columns";
            return false;
        }
        if (!readNumber(cursor, end, values[k]) || !readText(cursor, end, "\t")) {
            why = "value " + std::to_string(k) + " is not a 16-bit integer followed by a tab";
            return false;
        }
    }
    if (cursor != end) {
        why = "the row has more values than the " + std::to_string(values.size()) + " columns";
        return false;
    }
    return true;
}

struct OpenFile {
    std::FILE* file;
    ~OpenFile() {
        if (file != nullptr) std::fclose(file);
    }
};

// What one reading of the report uses beside it: the captures and the WAV
// files being written. Whatever a reading leaves is closed, and its WAV
// files removed unless they were finished.
struct Beside {
    std::vector<Capture> captures;
    std::vector<WavWriter>* wavs = nullptr;
    ~Beside() {
        for (Capture& capture : captures) closeCapture(capture);
        if (wavs != nullptr)
            for (WavWriter& wav : *wavs) discardWav(wav);
    }
};

// A capture that turned out not to hold the report's samples part way
// through: the input it belongs to, and why.
struct CaptureFailure {
    int column = -1;
    std::string why;
};

// The warning for an input whose capture cannot be used, and why.
std::string fallbackWarning(const std::string& reportPath, size_t column, const std::string& why) {
    return capturePathBeside(reportPath, static_cast<int>(column)) + " " + why + "; input " + std::to_string(column) +
           " is measured at the report's 16 bits";
}

// Opens the capture of each column still in use for a report of `rows`
// rows, and has the scan take its resolution; a capture that cannot be used
// is left out with a warning.
void openCaptures(const std::string& path, bool rowsKnown, int64_t rows, std::vector<char>& useCapture, Beside& beside,
                  ReportScan& scan, std::vector<std::string>& warnings) {
    beside.captures.resize(useCapture.size());
    for (size_t k = 0; k < useCapture.size(); ++k) {
        if (useCapture[k] == 0) continue;
        std::string why = "is not read: the report's last line does not say how many samples it holds";
        if (!rowsKnown || !openCapture(beside.captures[k], capturePathBeside(path, static_cast<int>(k)), rows, why)) {
            warnings.push_back(fallbackWarning(path, k, why));
            useCapture[k] = 0;
            continue;
        }
        ChannelScan& channel = scan.channels[k];
        channel.fromCapture = true;
        channel.bits = 8 * beside.captures[k].width;
        channel.step = beside.captures[k].step;
    }
}

// One reading of the report with the captures still in use. A capture that
// fails part way has fed the figures already: the rest of the report is
// then only checked, against every capture still open, and each that fails
// is given in `failures`, for a reading again without them. On that last
// reading every capture left has held the report's samples, so one that
// fails now changed meanwhile and fails the whole.
ReportStatus readOnce(const std::string& path, int64_t window, uint32_t rate, ReportFigures& figures,
                      std::string& error, bool keepOverview, bool lastReading, std::vector<char>& useCapture,
                      std::vector<std::string>& warnings, std::vector<CaptureFailure>& failures, bool& readAgain,
                      std::vector<WavWriter>* wavs, const std::string& wavPage) {
    ++readings;
    // A folder opens on some systems and is refused as a lack of permission
    // on others; either way the user gave a folder where a file belongs.
    std::error_code ignored;
    if (std::filesystem::is_directory(pathFromUtf8(path), ignored)) {
        error = path + " is a folder, and a report is a file: name the report itself, such as " +
                utf8FromPath(pathFromUtf8(path) / "ASIO PCM.txt");
        return ReportStatus::unusable;
    }
    clearFileError();
    OpenFile open{openFile(path, "rb")};
    if (open.file == nullptr) {
        error = "cannot open " + path + ": " + fileErrorText(lastFileError());
        return ReportStatus::unusable;
    }
    LineReader reader;
    reader.file = open.file;
    auto damaged = [&](const std::string& why) {
        if (reader.failed)
            error = "cannot read " + path + ": " + fileErrorText(reader.error);
        else
            error = path + " is damaged: line " + std::to_string(reader.number) + ": " + why;
        return ReportStatus::unusable;
    };
    auto brokenLine = [&](LineReader::Result result) {
        return damaged(result == LineReader::tooLong ? "the line is too long" : "the line does not end in CR LF");
    };

    // A device without inputs leaves the report empty.
    LineReader::Result result = reader.next();
    if (result == LineReader::atEnd && !reader.failed) {
        error = path + " has no input columns: the device had no inputs, so there is nothing to show";
        return ReportStatus::noInputs;
    }
    // A file whose first line could not begin a header was never a report
    // (a text, a program); one that could was cut or corrupted.
    if (!reader.failed && !couldBeginHeader(reader.line)) {
        error = path + " is not a sample report: it does not begin with \"Max Abs\"";
        return ReportStatus::unusable;
    }
    if (result != LineReader::gotLine) return brokenLine(result);
    std::vector<int32_t> peaks;
    std::vector<int64_t> positions;
    if (!readHeader(reader.line, peaks, positions))
        return damaged("the header is not a list of \"Max Abs M(sample P)\" and a tab per input");

    result = reader.next();
    if (result == LineReader::atEnd) return damaged("the report ends after its header");
    if (result != LineReader::gotLine) return brokenLine(result);
    if (reader.line != "Position\tvalues") return damaged("expected \"Position\tvalues\"");
    if (peaks.empty()) {
        error = path + " has no input columns: the device had no inputs, so there is nothing to show";
        return ReportStatus::noInputs;
    }
    // No row is shorter than kShortestRow, so no peak can lie as far as the
    // report's size over it; the bound keeps the sums on positions in the
    // analysis far from overflowing. A size that cannot be had (a pipe)
    // bounds nothing but those sums.
    std::error_code sizeFailure;
    const uintmax_t size = std::filesystem::file_size(pathFromUtf8(path), sizeFailure);
    const int64_t rowsAtMost = sizeFailure || size > static_cast<uintmax_t>(INT64_MAX)
                                   ? INT64_MAX / 4
                                   : static_cast<int64_t>(size) / kShortestRow;
    for (size_t k = 0; k < positions.size(); ++k)
        if (positions[k] >= rowsAtMost) {
            error = path + " is damaged: line 1: input " + std::to_string(k) + "'s peak is at sample " +
                    std::to_string(positions[k]) + ", past the rows a report of its size can hold";
            return ReportStatus::unusable;
        }

    ReportScan scan;
    startScan(scan, peaks, positions, rate, window, keepOverview);
    Beside beside;
    const size_t columns = peaks.size();
    // The captures' widths follow from the report's length, read from its
    // end before its rows.
    if (useCapture.empty()) useCapture.assign(columns, 1);
    int64_t rows = 0;
    const bool rowsKnown = rowsFromLastLine(path, rows);
    openCaptures(path, rowsKnown, rows, useCapture, beside, scan, warnings);
    if (wavs != nullptr) {
        beside.wavs = wavs;
        wavs->assign(columns, WavWriter{});
        for (size_t k = 0; k < columns; ++k) {
            const int bytes = useCapture[k] != 0 ? beside.captures[k].width : 2;
            if (!startWav((*wavs)[k], wavPathFor(wavPage, path, static_cast<int>(k)), static_cast<int>(k), bytes,
                          rate, error))
                return ReportStatus::wavNotWritten;
        }
    }

    std::vector<int16_t> values(columns);
    std::vector<Sample> fine(columns);
    std::string why;
    // Once a capture has failed, the rows are checked and nothing more.
    bool checking = false;
    for (int64_t row = 0; (result = reader.next()) == LineReader::gotLine; ++row) {
        if (!readRow(reader.line, row, values, why)) return damaged(why);
        for (size_t k = 0; k < columns; ++k) {
            int32_t sample = values[k];
            if (useCapture[k] != 0) {
                Capture& capture = beside.captures[k];
                std::string failed;
                if (!nextSample(capture, sample)) {
                    failed = captureEndedWhy(capture, row);
                } else if (topBits(sample, capture.width) != values[k]) {
                    // The program keeps each sample's top 16 bits in the
                    // report: a capture whose top bits differ is not this run's.
                    failed = "does not hold the report's samples: its sample " + std::to_string(row) + " is " +
                             std::to_string(topBits(sample, capture.width)) +
                             " in the report's steps where the report has " + std::to_string(values[k]);
                }
                if (!failed.empty()) {
                    if (lastReading) {
                        error = capturePathBeside(path, static_cast<int>(k)) + " " + failed +
                                ", having held the report's samples when read before: it changed meanwhile";
                        return ReportStatus::unusable;
                    }
                    failures.push_back({static_cast<int>(k), failed});
                    useCapture[k] = 0;
                    closeCapture(capture);
                    if (!checking && wavs != nullptr) discardWavs(*wavs);
                    checking = true;
                    continue;
                }
                fine[k] = inSteps(sample, capture);
            } else {
                fine[k] = values[k];
            }
            if (wavs != nullptr && !checking) addWavSample((*wavs)[k], sample);
        }
        if (!checking) scanRow(scan, values.data(), fine.data());
    }
    if (result != LineReader::atEnd || reader.failed) return brokenLine(result);
    if (checking) {
        readAgain = true;
        return ReportStatus::unusable;
    }
    // The program answered at once: a header of silent inputs and no rows.
    // A header that names a peak without rows is a cut report instead.
    if (scan.rows == 0 && std::all_of(peaks.begin(), peaks.end(), [](int32_t peak) { return peak == 0; })) {
        error = path + " holds no samples: the run recorded for 0 seconds";
        return ReportStatus::unusable;
    }

    if (!finishScan(scan, rate, figures, error)) {
        error = path + " is damaged: " + error;
        return ReportStatus::unusable;
    }
    figures.warnings = warnings;
    if (wavs != nullptr) {
        for (WavWriter& wav : *wavs)
            if (!finishWav(wav, error)) return ReportStatus::wavNotWritten;
        beside.wavs = nullptr;  // whole: the caller moves them into place
    }
    return ReportStatus::read;
}

}  // namespace

int64_t reportReadings() {
    return readings;
}

ReportStatus readReport(const std::string& path, int64_t window, uint32_t rate, ReportFigures& figures,
                        std::string& error, bool keepOverview, std::vector<WavWriter>* wavs, const std::string& wavPage) {
    std::vector<char> useCapture;
    std::vector<std::string> warnings;
    // Captures of the wrong size are left out before the rows are read;
    // those that fail part way are all found by the end of the first
    // reading, so a second one is the last.
    std::vector<CaptureFailure> failures;
    bool readAgain = false;
    const ReportStatus status = readOnce(path, window, rate, figures, error, keepOverview, false, useCapture,
                                         warnings, failures, readAgain, wavs, wavPage);
    if (!readAgain) return status;
    for (const CaptureFailure& failure : failures)
        warnings.push_back(fallbackWarning(path, static_cast<size_t>(failure.column), failure.why));
    failures.clear();
    return readOnce(path, window, rate, figures, error, keepOverview, true, useCapture, warnings, failures,
                    readAgain, wavs, wavPage);
}

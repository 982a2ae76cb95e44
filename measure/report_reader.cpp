// The reader of the sample report. It insists on the exact layout the
// program writes, so a truncated or edited report is refused with the line
// where it goes wrong instead of being plotted as something it is not.
// A reading goes: the report opened, its header, the captures beside it
// and the sink started, the rows, then the figures.
#include "report_reader.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "analysis.h"
#include "captures.h"
#include "files.h"
#include "report_rows.h"
#include "utf8_path.h"

namespace {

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

// One reading of the report and what it uses beside it: the captures and
// the sink. Whatever a reading leaves is closed, and the sink told that the
// reading did not come to an end.
struct Reading {
    std::string path;
    std::FILE* file = nullptr;
    LineReader reader;
    std::vector<int32_t> peaks;
    std::vector<int64_t> positions;
    ReportScan scan;
    std::vector<Capture> captures;
    const SampleSink* sink = nullptr;
    bool sinkOpen = false;
    // Once a capture has failed, the rows are only checked, against every
    // capture still open, for a reading again without those that fail.
    bool checking = false;

    ~Reading() {
        for (Capture& capture : captures) closeCapture(capture);
        if (file != nullptr) std::fclose(file);
        endSink(false);
    }
    bool endSink(bool whole) {
        std::string ignored;
        if (!sinkOpen) return true;
        sinkOpen = false;
        return sink->end(sink->user, whole, whole ? error : ignored);
    }
    std::string error;  // why the sink could not complete
};

// What the readings of one report carry from one to the next.
struct Readings {
    std::vector<char> useCapture;  // per input: its capture is still read
    std::vector<std::string> warnings;
    // The captures that turned out not to hold the report's samples part
    // way through: the input each belongs to, and why.
    std::vector<std::pair<size_t, std::string>> failures;
    bool last = false;  // a capture failing now changed since the reading before
    int count = 0;
};

// The warning for an input whose capture cannot be used, and why.
std::string fallbackWarning(const std::string& reportPath, size_t column, const std::string& why) {
    return capturePathBeside(reportPath, static_cast<int>(column)) + " " + why + "; input " + std::to_string(column) +
           " is measured at the report's 16 bits";
}

ReportStatus damaged(const Reading& reading, const std::string& why, std::string& error) {
    if (reading.reader.failed)
        error = "cannot read " + reading.path + ": " + fileErrorText(reading.reader.error);
    else
        error = reading.path + " is damaged: line " + std::to_string(reading.reader.number) + ": " + why;
    return ReportStatus::unusable;
}

ReportStatus brokenLine(const Reading& reading, LineReader::Result result, std::string& error) {
    return damaged(reading, result == LineReader::tooLong ? "the line is too long" : "the line does not end in CR LF",
                   error);
}

ReportStatus noInputs(const std::string& path, std::string& error) {
    error = path + " has no input columns: the device had no inputs, so there is nothing to show";
    return ReportStatus::noInputs;
}

ReportStatus openReport(Reading& reading, std::string& error) {
    // A folder opens on some systems and is refused as a lack of permission
    // on others; either way the user gave a folder where a file belongs.
    std::error_code ignored;
    if (std::filesystem::is_directory(pathFromUtf8(reading.path), ignored)) {
        error = reading.path + " is a folder, and a report is a file: name the report itself, such as " +
                utf8FromPath(pathFromUtf8(reading.path) / "ASIO PCM.txt");
        return ReportStatus::unusable;
    }
    clearFileError();
    reading.file = openFile(reading.path, "rb");
    if (reading.file == nullptr) {
        error = "cannot open " + reading.path + ": " + fileErrorText(lastFileError());
        return ReportStatus::unusable;
    }
    reading.reader.file = reading.file;
    return ReportStatus::read;
}

// No row is shorter than kShortestRow, so no peak can lie as far as the
// report's size over it; the bound keeps the sums on positions in the
// analysis far from overflowing. A size that cannot be had (a pipe) bounds
// nothing but those sums.
ReportStatus checkPositions(const Reading& reading, std::string& error) {
    std::error_code sizeFailure;
    const uintmax_t size = std::filesystem::file_size(pathFromUtf8(reading.path), sizeFailure);
    const int64_t rowsAtMost = sizeFailure || size > static_cast<uintmax_t>(INT64_MAX)
                                   ? INT64_MAX / 4
                                   : static_cast<int64_t>(size) / kShortestRow;
    for (size_t k = 0; k < reading.positions.size(); ++k)
        if (reading.positions[k] >= rowsAtMost) {
            error = reading.path + " is damaged: line 1: input " + std::to_string(k) + "'s peak is at sample " +
                    std::to_string(reading.positions[k]) + ", past the rows a report of its size can hold";
            return ReportStatus::unusable;
        }
    return ReportStatus::read;
}

// The header and the column line.
ReportStatus readHeaderLines(Reading& reading, std::string& error) {
    LineReader& reader = reading.reader;
    // A device without inputs leaves the report empty.
    LineReader::Result result = reader.next();
    if (result == LineReader::atEnd && !reader.failed) return noInputs(reading.path, error);
    // A file whose first line could not begin a header was never a report
    // (a text, a program); one that could was cut or corrupted.
    if (!reader.failed && !couldBeginHeader(reader.line)) {
        error = reading.path + " is not a sample report: it does not begin with \"Max Abs\"";
        return ReportStatus::unusable;
    }
    if (result != LineReader::gotLine) return brokenLine(reading, result, error);
    if (!readHeader(reader.line, reading.peaks, reading.positions))
        return damaged(reading, "the header is not a list of \"Max Abs M(sample P)\" and a tab per input", error);

    result = reader.next();
    if (result == LineReader::atEnd) return damaged(reading, "the report ends after its header", error);
    if (result != LineReader::gotLine) return brokenLine(reading, result, error);
    if (reader.line != "Position\tvalues") return damaged(reading, "expected \"Position\tvalues\"", error);
    if (reading.peaks.empty()) return noInputs(reading.path, error);
    return checkPositions(reading, error);
}

// Opens the capture of each input still in use, for a report of as many
// rows as its last line says, and has the scan take its resolution; a
// capture that cannot be used is left out with a warning. The captures'
// widths follow from the report's length, read from its end before its rows.
void openCaptures(Reading& reading, Readings& readings) {
    const size_t columns = reading.peaks.size();
    if (readings.useCapture.empty()) readings.useCapture.assign(columns, 1);
    int64_t rows = 0;
    const bool rowsKnown = rowsFromLastLine(reading.path, rows);
    reading.captures.resize(columns);
    for (size_t k = 0; k < columns; ++k) {
        if (readings.useCapture[k] == 0) continue;
        std::string why = "is not read: the report's last line does not say how many samples it holds";
        if (!rowsKnown ||
            !openCapture(reading.captures[k], capturePathBeside(reading.path, static_cast<int>(k)), rows, why)) {
            readings.warnings.push_back(fallbackWarning(reading.path, k, why));
            readings.useCapture[k] = 0;
            continue;
        }
        ChannelScan& channel = reading.scan.channels[k];
        channel.fromCapture = true;
        channel.bits = 8 * reading.captures[k].width;
        channel.step = reading.captures[k].step;
    }
}

ReportStatus startSink(Reading& reading, const Readings& readings, uint32_t rate, std::string& error) {
    if (reading.sink == nullptr) return ReportStatus::read;
    std::vector<int> bytes(reading.peaks.size(), 2);
    for (size_t k = 0; k < bytes.size(); ++k)
        if (readings.useCapture[k] != 0) bytes[k] = reading.captures[k].width;
    if (!reading.sink->begin(reading.sink->user, bytes, rate, error)) return ReportStatus::sinkFailed;
    reading.sinkOpen = true;
    return ReportStatus::read;
}

// The next sample of input k's capture, checked against the report's value:
// empty, or why the capture fails there.
std::string captureSample(Capture& capture, int64_t row, int16_t value, int32_t& sample) {
    if (!nextSample(capture, sample)) return captureEndedWhy(capture, row);
    // The program keeps each sample's top 16 bits in the report: a capture
    // whose top bits differ is not this run's.
    if (topBits(sample, capture.width) == value) return "";
    return "does not hold the report's samples: its sample " + std::to_string(row) + " is " +
           std::to_string(topBits(sample, capture.width)) + " in the report's steps where the report has " +
           std::to_string(value);
}

// One row's values as the figures take them, finer from each capture that
// holds them, and as the sink takes them. A capture that fails has fed the
// figures already: the rest of the report is then only checked. On the last
// reading every capture left has held the report's samples, so one that
// fails now changed meanwhile and fails the whole.
ReportStatus takeRow(Reading& reading, Readings& readings, int64_t row, const std::vector<int16_t>& values,
                     std::vector<Sample>& fine, std::vector<int32_t>& samples, std::string& error) {
    for (size_t k = 0; k < values.size(); ++k) {
        samples[k] = values[k];
        fine[k] = values[k];
        if (readings.useCapture[k] == 0) continue;
        Capture& capture = reading.captures[k];
        const std::string failed = captureSample(capture, row, values[k], samples[k]);
        if (failed.empty()) {
            fine[k] = inSteps(samples[k], capture);
            continue;
        }
        if (readings.last) {
            error = capturePathBeside(reading.path, static_cast<int>(k)) + " " + failed +
                    ", having held the report's samples when read before: it changed meanwhile";
            return ReportStatus::unusable;
        }
        readings.failures.emplace_back(k, failed);
        readings.useCapture[k] = 0;
        closeCapture(capture);
        if (!reading.checking) reading.endSink(false);
        reading.checking = true;
    }
    return ReportStatus::read;
}

ReportStatus readRows(Reading& reading, Readings& readings, std::string& error) {
    const size_t columns = reading.peaks.size();
    std::vector<int16_t> values(columns);
    std::vector<Sample> fine(columns);
    std::vector<int32_t> samples(columns);
    std::string why;
    LineReader::Result result;
    for (int64_t row = 0; (result = reading.reader.next()) == LineReader::gotLine; ++row) {
        if (!readRow(reading.reader.line, row, values, why)) return damaged(reading, why, error);
        const ReportStatus status = takeRow(reading, readings, row, values, fine, samples, error);
        if (status != ReportStatus::read) return status;
        if (reading.checking) continue;
        if (reading.sinkOpen) reading.sink->row(reading.sink->user, samples.data());
        scanRow(reading.scan, values.data(), fine.data());
    }
    if (result != LineReader::atEnd || reading.reader.failed) return brokenLine(reading, result, error);
    return ReportStatus::read;
}

// The figures, once every row has been read with every capture that held.
ReportStatus finishReading(Reading& reading, uint32_t rate, ReportFigures& figures, std::string& error) {
    // The program answered at once: a header of silent inputs and no rows.
    // A header that names a peak without rows is a cut report instead.
    if (reading.scan.rows == 0 &&
        std::all_of(reading.peaks.begin(), reading.peaks.end(), [](int32_t peak) { return peak == 0; })) {
        error = reading.path + " holds no samples: the run recorded for 0 seconds";
        return ReportStatus::unusable;
    }
    if (!finishScan(reading.scan, rate, figures, error)) {
        error = reading.path + " is damaged: " + error;
        return ReportStatus::unusable;
    }
    if (!reading.endSink(true)) {
        error = reading.error;
        return ReportStatus::sinkFailed;
    }
    return ReportStatus::read;
}

// One reading of the report with the captures still in use; `again` where a
// capture failed part way and the report must be read without it.
ReportStatus readOnce(const std::string& path, int64_t window, uint32_t rate, bool keepOverview,
                      const SampleSink* sink, Readings& readings, ReportFigures& figures, bool& again,
                      std::string& error) {
    ++readings.count;
    Reading reading;
    reading.path = path;
    reading.sink = sink;
    ReportStatus status = openReport(reading, error);
    if (status == ReportStatus::read) status = readHeaderLines(reading, error);
    if (status != ReportStatus::read) return status;
    startScan(reading.scan, reading.peaks, reading.positions, rate, window, keepOverview);
    openCaptures(reading, readings);
    status = startSink(reading, readings, rate, error);
    if (status == ReportStatus::read) status = readRows(reading, readings, error);
    if (status != ReportStatus::read) return status;
    if (reading.checking) {
        again = true;
        return ReportStatus::unusable;
    }
    return finishReading(reading, rate, figures, error);
}

}  // namespace

ReportStatus readReport(const std::string& path, int64_t window, uint32_t rate, ReportFigures& figures,
                        std::string& error, bool keepOverview, const SampleSink* sink) {
    // Captures of the wrong size are left out before the rows are read;
    // those that fail part way are all found by the end of the first
    // reading, so a second one is the last.
    Readings readings;
    bool again = false;
    ReportStatus status = readOnce(path, window, rate, keepOverview, sink, readings, figures, again, error);
    if (again) {
        for (const auto& failure : readings.failures)
            readings.warnings.push_back(fallbackWarning(path, failure.first, failure.second));
        readings.failures.clear();
        readings.last = true;
        status = readOnce(path, window, rate, keepOverview, sink, readings, figures, again, error);
    }
    figures.warnings = readings.warnings;
    figures.readings = readings.count;
    return status;
}

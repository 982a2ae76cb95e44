// Fuzzes the viewer's reader and analysis with arbitrary files, as users can
// pick any file for it: each input is written as the report and read back,
// then read again beside capture files made from it: of every width,
// holding the report's samples with lower bits of their own, cut, a byte
// over, not matching the report, or bytes of their own.
// Properties: a refused file gives a reason; an accepted one gives a figure
// for every column, each inside the rows, the window and the overview within
// their bounds, and its summary and page are written without fault; beside
// captures, the same, each input at 16, 24 or 32 bits, the same rows, and a
// warning for each input a capture did not serve, the report read twice at
// most however many fail part way. An input of odd length is read as one of
// several runs (no overview, the short window), one of even length as a lone
// run.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include "measure.h"
#include "page.h"
#include "scan.h"
#include "summary.h"
#include "view.h"

namespace {

std::string path;
std::string folder;
size_t capturesWritten = 0;  // by the input before, to be removed

// Aborts, naming the line, where a property does not hold.
void checkAt(bool condition, int line) {
    if (condition) return;
    std::fprintf(stderr, "fuzz_view.cpp:%d: a property does not hold\n", line);
    std::abort();
}
#define check(condition) checkAt((condition), __LINE__)

bool known(const std::string& verdict) {
    for (const char* name : {"silent", "clipped", "ambiguous", "weak", "inverted", "ok"})
        if (verdict == name) return true;
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char pattern[] = "/tmp/asioloop-fuzz-view-XXXXXX";
    folder = mkdtemp(pattern);
    path = folder + "/report.txt";
    return 0;
}

namespace {

void checkFigures(const RunFigures& run, bool several, int64_t window) {
    const ReportFigures& figures = run.figures;
    check(!figures.channels.empty() && figures.rows > 0);
    for (const InputFigures& channel : figures.channels) {
        check(known(channel.verdict));
        // A silent column holds one value: a peak of 0 is always silent.
        check(channel.peak != 0 || channel.silent);
        check(!(channel.silent && channel.signal));
        check(channel.signal == (channel.verdict != "silent" && channel.verdict != "weak"));
        check(std::isfinite(channel.noiseRms) && channel.noiseRms >= 0);
        check(channel.bits == 16 || channel.bits == 24 || channel.bits == 32);
        check(channel.fromCapture || channel.bits == 16);
        check(channel.noiseRms == 0 || std::isfinite(channel.noiseDbfs));
        check(channel.window.size() <= static_cast<size_t>(2 * window + 1));
        check(channel.overviewMin.size() == channel.overviewMax.size());
        check(several ? channel.overviewMin.empty() : channel.overviewMin.size() <= kOverviewBuckets);
        if (channel.silent) continue;
        check(channel.position >= 0 && channel.position < figures.rows);
        if (!channel.signal) continue;
        check(channel.windowStart <= channel.position &&
              channel.position < channel.windowStart + static_cast<int64_t>(channel.window.size()));
        check(std::isfinite(channel.onset) && channel.onset <= static_cast<double>(channel.position));
        check(std::isfinite(channel.subsample) && std::isfinite(channel.subsampleMs));
        check(std::fabs(channel.subsample - static_cast<double>(channel.position)) < static_cast<double>(window));
        // An interval shown is a width; where none holds there is none.
        check(!channel.hasSubsample95 || (std::isfinite(channel.subsample95) && channel.subsample95 > 0));
        check(!channel.hasDelay1k || std::isfinite(channel.delay1k));
        check(!channel.hasDelay1k95 || (channel.hasDelay1k && std::isfinite(channel.delay1k95) && channel.delay1k95 > 0));
    }

    const std::vector<RunFigures> runs(several ? 2 : 1, run);
    const SeriesFacts facts;
    check(!summaryJson(facts, runs).empty());
    check(!pageHtml(facts, runs).empty());
}

// The values of each column of a report the reader took, row by row.
std::vector<std::vector<int16_t>> columnsOf(const uint8_t* data, size_t size, size_t columns) {
    std::vector<std::vector<int16_t>> values(columns);
    const std::string text(reinterpret_cast<const char*>(data), size);
    size_t start = text.find('\n', text.find('\n') + 1) + 1;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        size_t field = text.find('\t', start) + 1;
        for (size_t k = 0; k < columns; ++k) {
            values[k].push_back(static_cast<int16_t>(std::atoi(text.c_str() + field)));
            field = text.find('\t', field) + 1;
        }
        start = end + 1;
    }
    return values;
}

// How the captures beside the report are made.
enum class Made { matching, cut, byteOver, notMatching, ownBytes, none, count };

void removeCaptures() {
    for (size_t k = 0; k < capturesWritten; ++k)
        std::remove((folder + "/ASIO.Channel(Output)." + std::to_string(k) + ".pcm").c_str());
    capturesWritten = 0;
}

void writeCapture(size_t input, const std::string& bytes) {
    capturesWritten = std::max(capturesWritten, input + 1);
    const std::string capture = folder + "/ASIO.Channel(Output)." + std::to_string(input) + ".pcm";
    std::FILE* file = std::fopen(capture.c_str(), "wb");
    check(file != nullptr);
    check(std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size());
    check(std::fclose(file) == 0);
}

// Captures for each column, made from its values and the input's hash.
void writeCaptures(const std::vector<std::vector<int16_t>>& columns, uint64_t hash) {
    for (size_t k = 0; k < columns.size(); ++k) {
        hash = hash * 6364136223846793005ull + 1442695040888963407ull;
        const auto made = static_cast<Made>((hash >> 33) % static_cast<uint64_t>(Made::count));
        const auto width = static_cast<size_t>(2 + (hash >> 40) % 3);
        std::string bytes;
        for (size_t n = 0; n < columns[k].size(); ++n) {
            hash = hash * 6364136223846793005ull + 1442695040888963407ull;
            for (size_t b = 0; b + 2 < width; ++b) bytes += static_cast<char>(hash >> (24 + 8 * b));
            auto top = static_cast<uint16_t>(columns[k][n]);
            if (made == Made::notMatching && n == columns[k].size() / 2) top ^= 0x4000;
            if (made == Made::ownBytes) top = static_cast<uint16_t>(hash >> 48);
            bytes += static_cast<char>(top & 0xFF);
            bytes += static_cast<char>(top >> 8);
        }
        if (made == Made::cut && !bytes.empty()) bytes.resize(bytes.size() - 1 - (hash >> 20) % bytes.size());
        if (made == Made::byteOver) bytes += '\0';
        if (made != Made::none) writeCapture(k, bytes);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    removeCaptures();
    std::FILE* file = std::fopen(path.c_str(), "wb");
    check(file != nullptr);
    check(std::fwrite(data, 1, size, file) == size);
    check(std::fclose(file) == 0);

    const bool several = size % 2 == 1;
    const int64_t window = several ? kRunsWindow : kDefaultWindow;
    RunFigures run;
    run.report = path;
    std::string error;
    const ReportStatus status = readReport(path, window, kDefaultRate, run.figures, error, !several);
    check(run.figures.readings == 1);
    if (status != ReportStatus::read) {
        check(!error.empty());
        return 0;
    }

    checkFigures(run, several, window);
    for (const InputFigures& channel : run.figures.channels) check(!channel.fromCapture);

    // Again, beside captures made from it.
    uint64_t hash = 1469598103934665603ull;
    for (size_t k = 0; k < size; ++k) hash = (hash ^ data[k]) * 1099511628211ull;
    writeCaptures(columnsOf(data, size, run.figures.channels.size()), hash);
    RunFigures beside;
    beside.report = path;
    check(readReport(path, window, kDefaultRate, beside.figures, error, !several) == ReportStatus::read);
    // However many captures fail part way, one more reading at most.
    check(beside.figures.readings <= 2);
    check(beside.figures.rows == run.figures.rows);
    checkFigures(beside, several, window);
    size_t served = 0;
    for (const InputFigures& channel : beside.figures.channels) served += channel.fromCapture ? 1 : 0;
    check(served + beside.figures.warnings.size() == beside.figures.channels.size());
    return 0;
}

// The viewer's cost on a report of 8 inputs and a million rows: its analysis
// alone, fed values already in memory, with and without the hum's estimate,
// and the whole reading of the report, beside the limits for the same file:
// reading its bytes and finding its line ends, and reading every number in
// it with std::from_chars, against the reader's own reading of its rows. The
// analysis keeps a fixed amount per input, so reading the report is what
// bounds the viewer, however long the run. And the hum estimate of one
// input, beside the analysis's cost per value, and the analysis of inputs
// that all carry hum, which is found, fitted and taken out of each. And the
// reading of the same report beside 24-bit capture files of its inputs, which
// the figures take in step with its rows, with and without each input written
// as a WAV file.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "analysis.h"
#include "bench_support.h"
#include "captures.h"
#include "hum.h"
#include "platform.h"
#include "report_reader.h"
#include "report_rows.h"
#include "results.h"
#include "wav.h"

namespace {

constexpr uint32_t kInputs = 8;
constexpr uint32_t kRows = 1000000;

// The report as the program writes it, made once.
struct Report {
    std::string path = platformPath("c:\\temp\\view bench.txt");
    std::vector<std::vector<int16_t>> columns;
    std::vector<int32_t> peaks;
    std::vector<int64_t> positions;

    Report() {
        std::vector<ChannelStream*> records;
        for (uint32_t i = 0; i < kInputs; ++i) {
            columns.push_back(bench::captureValues(kRows, i));
            ChannelStream* stream = bench::quietRecord(i, true, 2);
            for (int16_t v : columns.back()) stream->samples.push_back(v);
            records.push_back(stream);
        }
        channelStreams = records;
        analysePeaks();
        writeSampleReport(kRows, true);
        channelStreams.clear();
        for (const ChannelStream* stream : records) {
            peaks.push_back(stream->peakMagnitude);
            positions.push_back(stream->peakPosition);
        }
        bench::releaseRecords(records);
        std::filesystem::rename(platformPath("c:\\temp\\ASIO PCM.txt"), path);
    }
    ~Report() {
        std::filesystem::remove(path);
        for (uint32_t k = 0; k < kInputs; ++k) std::filesystem::remove(capturePathBeside(path, static_cast<int>(k)));
    }

    // 24-bit captures beside the report: each value its top 16 bits, and a
    // low byte of its own.
    void writeCaptures() {
        // The program's own records, made for other benchmarks, empty the
        // captures of the same names.
        std::error_code failure;
        if (std::filesystem::file_size(capturePathBeside(path, kInputs - 1), failure) == 3 * uintmax_t{kRows}) return;
        std::vector<char> bytes(3 * size_t{kRows});
        for (uint32_t k = 0; k < kInputs; ++k) {
            for (uint32_t j = 0; j < kRows; ++j) {
                const auto value = static_cast<uint16_t>(columns[k][j]);
                bytes[3 * size_t{j}] = static_cast<char>(j * 37 + k);
                bytes[3 * size_t{j} + 1] = static_cast<char>(value & 0xFF);
                bytes[3 * size_t{j} + 2] = static_cast<char>(value >> 8);
            }
            std::FILE* file = std::fopen(capturePathBeside(path, static_cast<int>(k)).c_str(), "wb");
            if (file == nullptr) return;
            std::fwrite(bytes.data(), 1, bytes.size(), file);
            std::fclose(file);
        }
    }
};

Report& report() {
    static Report data;
    return data;
}

void analyseColumns(benchmark::State& state, const std::vector<std::vector<int16_t>>& columns,
                    const std::vector<int32_t>& peaks, const std::vector<int64_t>& positions,
                    bool estimateHum = true) {
    std::vector<int16_t> row(kInputs);
    for (auto _ : state) {
        ReportScan scan;
        startScan(scan, peaks, positions, 48000, 1024, true, estimateHum);
        for (uint32_t j = 0; j < kRows; ++j) {
            for (uint32_t k = 0; k < kInputs; ++k) row[k] = columns[k][j];
            scanRow(scan, row.data());
        }
        ReportFigures figures;
        std::string error;
        if (!finishScan(scan, 48000, figures, error)) state.SkipWithError(error.c_str());
        benchmark::DoNotOptimize(figures);
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_viewAnalysis(benchmark::State& state) {
    Report& data = report();
    analyseColumns(state, data.columns, data.peaks, data.positions);
}

// The same with the hum's estimate off: neither fed nor searched. The
// program always runs it; this is what it costs on a report without hum.
void BM_viewAnalysisNoHumEstimate(benchmark::State& state) {
    Report& data = report();
    analyseColumns(state, data.columns, data.peaks, data.positions, false);
}

// The report's values with hum on every input: 50.2 Hz at -60 dBFS with a
// 3rd harmonic, and the header's peaks as the rows then hold them.
void BM_viewAnalysisHum(benchmark::State& state) {
    std::vector<std::vector<int16_t>> columns = report().columns;
    std::vector<int32_t> peaks(kInputs, 0);
    std::vector<int64_t> positions(kInputs, -1);
    for (uint32_t k = 0; k < kInputs; ++k) {
        for (uint32_t j = 0; j < kRows; ++j) {
            const double t = 2.0 * 3.14159265358979323846 * 50.2 * j / 48000.0 + k;
            const double value = columns[k][j] + 31.0 * (std::sin(t) + 0.3 * std::sin(3.0 * t));
            columns[k][j] = static_cast<int16_t>(std::clamp(std::lround(value), -32767L, 32767L));
            const int32_t magnitude = std::abs(static_cast<int32_t>(columns[k][j]));
            if (magnitude > peaks[k]) {
                peaks[k] = magnitude;
                positions[k] = j;
            }
        }
    }
    analyseColumns(state, columns, peaks, positions);
}

void BM_viewReport(benchmark::State& state) {
    Report& data = report();
    for (auto _ : state) {
        ReportFigures figures;
        std::string error;
        if (readReport(data.path, 1024, 48000, figures, error) != ReportStatus::read) state.SkipWithError(error.c_str());
        benchmark::DoNotOptimize(figures);
    }
    state.SetItemsProcessed(state.iterations() * kRows);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(std::filesystem::file_size(data.path)));
}

// The report read with its 24-bit captures: every input at 24 bits.
void BM_viewReportCaptures(benchmark::State& state) {
    Report& data = report();
    data.writeCaptures();
    for (auto _ : state) {
        ReportFigures figures;
        std::string error;
        if (readReport(data.path, 1024, 48000, figures, error) != ReportStatus::read)
            state.SkipWithError(error.c_str());
        else if (!figures.warnings.empty())
            state.SkipWithError(figures.warnings[0].c_str());
        benchmark::DoNotOptimize(figures);
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

// And each input written as a 24-bit WAV file too, left temporary.
void BM_viewReportCapturesWavs(benchmark::State& state) {
    Report& data = report();
    data.writeCaptures();
    for (auto _ : state) {
        ReportFigures figures;
        std::string error;
        WavFiles wavs;
        wavs.besidePath = data.path;
        wavs.reportPath = data.path;
        const SampleSink sink = wavSink(wavs);
        if (readReport(data.path, 1024, 48000, figures, error, true, &sink) != ReportStatus::read)
            state.SkipWithError(error.c_str());
        discardWavs(wavs.wavs);
        benchmark::DoNotOptimize(figures);
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

// The report opened for one pass of a benchmark, or null with the
// benchmark marked skipped.
std::FILE* openForPass(benchmark::State& state, const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) state.SkipWithError("cannot open the report");
    return file;
}

// The least any reader does: the bytes in big blocks, and each line end found.
void BM_viewReadLimit(benchmark::State& state) {
    Report& data = report();
    std::vector<char> block(1 << 20);
    for (auto _ : state) {
        std::FILE* file = openForPass(state, data.path);
        if (file == nullptr) break;
        size_t lines = 0;
        size_t count = 0;
        while ((count = std::fread(block.data(), 1, block.size(), file)) > 0)
            for (const char* p = block.data(); (p = static_cast<const char*>(std::memchr(p, '\n', count - static_cast<size_t>(p - block.data())))) != nullptr; ++p)
                ++lines;
        std::fclose(file);
        benchmark::DoNotOptimize(lines);
    }
    state.SetItemsProcessed(state.iterations() * kRows);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(std::filesystem::file_size(data.path)));
}

// The reader's own reading of the report's rows, without the figures: each
// line from the file's blocks, its position and values read and checked.
void BM_viewReadRows(benchmark::State& state) {
    Report& data = report();
    for (auto _ : state) {
        LineReader reader;
        reader.file = openForPass(state, data.path);
        if (reader.file == nullptr) break;
        std::vector<int16_t> values(kInputs);
        std::string why;
        int64_t sum = 0;
        reader.next();
        reader.next();
        for (int64_t row = 0; reader.next() == LineReader::gotLine; ++row) {
            if (!readRow(reader.line, row, values, why)) {
                state.SkipWithError(why.c_str());
                break;
            }
            for (int16_t v : values) sum += v;
        }
        std::fclose(reader.file);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kRows);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(std::filesystem::file_size(data.path)));
}

// The least a reader of numbers does: the bytes in big blocks as the
// reader takes them, and every number in them read with std::from_chars and
// summed, the bytes between numbers stepped over; a line cut by the block's
// end is carried to the next.
void BM_viewFromChars(benchmark::State& state) {
    Report& data = report();
    std::vector<char> block(1 << 20);
    for (auto _ : state) {
        std::FILE* file = openForPass(state, data.path);
        if (file == nullptr) break;
        int64_t sum = 0;
        size_t carried = 0;
        size_t count = 0;
        while ((count = std::fread(block.data() + carried, 1, block.size() - carried, file)) > 0) {
            const char* p = block.data();
            const char* end = block.data() + carried + count;
            const char* lastLine = p;
            for (const char* q = end; q != p; --q)
                if (q[-1] == '\n') {
                    lastLine = q;
                    break;
                }
            while (p < lastLine) {
                if ((*p < '0' || *p > '9') && *p != '-') {
                    ++p;
                    continue;
                }
                int64_t value = 0;
                const std::from_chars_result result = std::from_chars(p, lastLine, value);
                sum += value;
                p = result.ec == std::errc() ? result.ptr : p + 1;
            }
            carried = static_cast<size_t>(end - lastLine);
            std::memmove(block.data(), lastLine, carried);
        }
        std::fclose(file);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kRows);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(std::filesystem::file_size(data.path)));
}

// The hum estimate of one input over a million values: fed as the viewer's
// scan feeds it, summed a slot at a time until the slots kept are full, then,
// once per input whatever the run's length, the search and the fit over the
// 8192 slots kept.
void BM_humFeed(benchmark::State& state) {
    const std::vector<int16_t>& values = report().columns[0];
    for (auto _ : state) {
        HumEstimator est;
        humStart(est, 48000);
        double sum = 0;
        int64_t filled = 0;
        for (size_t j = 0; j < values.size() && !humSlotsFull(est); ++j) {
            sum += values[j];
            if (++filled < est.slotLength) continue;
            humFeedSlot(est, sum);
            sum = 0;
            filled = 0;
        }
        benchmark::DoNotOptimize(est.slots.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(values.size()));
}

void BM_humFinish(benchmark::State& state) {
    HumEstimator est;
    humStart(est, 48000);
    for (int16_t v : report().columns[0]) humFeed(est, v);
    humExclude(est, 549 - 4096, 549 + 8192);
    for (auto _ : state) benchmark::DoNotOptimize(humFinish(est));
    state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(BM_humFeed)->Unit(benchmark::kMillisecond)->MinTime(0.5)->UseRealTime();
BENCHMARK(BM_humFinish)->Unit(benchmark::kMillisecond)->MinTime(0.5)->UseRealTime();
BENCHMARK(BM_viewAnalysis)->Unit(benchmark::kMillisecond)->MinTime(0.5)->UseRealTime();
BENCHMARK(BM_viewAnalysisNoHumEstimate)->Unit(benchmark::kMillisecond)->MinTime(0.5)->UseRealTime();
BENCHMARK(BM_viewAnalysisHum)->Unit(benchmark::kMillisecond)->MinTime(0.5)->UseRealTime();
BENCHMARK(BM_viewReport)->Unit(benchmark::kMillisecond)->MinTime(0.5)->UseRealTime();
BENCHMARK(BM_viewReadRows)->Unit(benchmark::kMillisecond)->MinTime(0.5)->UseRealTime();
BENCHMARK(BM_viewFromChars)->Unit(benchmark::kMillisecond)->MinTime(0.5)->UseRealTime();
BENCHMARK(BM_viewReadLimit)->Unit(benchmark::kMillisecond)->MinTime(0.5)->UseRealTime();
BENCHMARK(BM_viewReportCaptures)->Unit(benchmark::kMillisecond)->MinTime(0.5)->UseRealTime();
BENCHMARK(BM_viewReportCapturesWavs)->Unit(benchmark::kMillisecond)->MinTime(0.5)->UseRealTime();

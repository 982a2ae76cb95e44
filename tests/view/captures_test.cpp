// The capture files beside a report: the figures take their finer bits
// where they hold the report's samples, fall back to the report's 16 bits
// with a warning where they do not, and --wav writes each input as a WAV
// file that the readers users have (libsndfile, sox) read back sample for
// sample.
#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>

#include <dlfcn.h>
#include <linux/capability.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "captures.h"
#include "process.h"
#include "report_reader.h"
#include "report_text.h"
#include "test_support.h"
#include "view.h"
#include "wav.h"

namespace fs = std::filesystem;

namespace {

// One input as the device delivered it: samples of `width` bytes.
struct Recording {
    int width = 3;
    std::vector<int32_t> samples;
};

// A quiet lead-in and tail of ±`noise` (in the capture's own units, so its
// RMS is exactly that), and a single-sample impulse of `height` of full
// scale at sample `at`, less a little on each side of it.
Recording impulse(int width, int32_t noise, double height, size_t at = 2000, size_t length = 4096) {
    Recording recording;
    recording.width = width;
    const double fullScale = std::ldexp(1.0, 8 * width - 1);
    for (size_t n = 0; n < length; ++n) recording.samples.push_back(n % 2 == 0 ? noise : -noise);
    recording.samples[at] = static_cast<int32_t>(height * (fullScale - 1));
    recording.samples[at - 1] = recording.samples[at + 1] = static_cast<int32_t>(height / 4 * (fullScale - 1));
    return recording;
}

// The report's column: each sample's top 16 bits.
Column reportColumn(const Recording& recording) {
    Column column;
    for (int32_t sample : recording.samples) column.push_back(sample >> (8 * (recording.width - 2)));
    return column;
}

std::string captureBytes(const Recording& recording) {
    std::string bytes;
    for (int32_t sample : recording.samples)
        for (int b = 0; b < recording.width; ++b)
            bytes += static_cast<char>(static_cast<uint32_t>(sample) >> (8 * b) & 0xFF);
    return bytes;
}

void writeFile(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string capturePath(const TempFolder& folder, int input) {
    return folder.file("ASIO.Channel(Output)." + std::to_string(input) + ".pcm").string();
}

ReportFigures read(const std::string& report) {
    ReportFigures figures;
    std::string error;
    EXPECT_EQ(readReport(report, 256, 48000, figures, error), ReportStatus::read) << error;
    return figures;
}

// The noise floor of a noise of RMS `rms` in a capture's units, by AES17:
// against a full-scale sine's RMS.
double dbfsOf(double rms, int width) {
    return 20 * std::log10(rms / std::ldexp(1.0, 8 * width - 1) * std::sqrt(2.0));
}

std::string fileText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

int runViewQuietly(const std::vector<std::string>& arguments) {
    std::ostringstream err;
    std::streambuf* previous = std::cerr.rdbuf(err.rdbuf());
    CapturedConsole console;
    const int status = runView(arguments);
    std::cerr.rdbuf(previous);
    return status;
}

TEST(Captures, GiveEachInputItsFullResolution) {
    // Three inputs: 24 bits, 32 bits, 16 bits; the noise a few of the
    // capture's steps, far under one of the report's at 24 and 32.
    const std::vector<Recording> inputs = {impulse(3, 3, 0.5), impulse(4, 700, 0.25, 1500), impulse(2, 5, 0.5, 2500)};
    TempFolder folder;
    std::vector<Column> columns;
    for (size_t k = 0; k < inputs.size(); ++k) {
        columns.push_back(reportColumn(inputs[k]));
        writeFile(capturePath(folder, static_cast<int>(k)), captureBytes(inputs[k]));
    }
    const std::string report = folder.write("ASIO PCM.txt", reportText(columns));
    const ReportFigures figures = read(report);
    EXPECT_TRUE(figures.warnings.empty());
    ASSERT_EQ(figures.channels.size(), 3u);
    const int32_t noises[] = {3, 700, 5};
    for (size_t k = 0; k < 3; ++k) {
        SCOPED_TRACE("input " + std::to_string(k));
        const InputFigures& input = figures.channels[k];
        EXPECT_TRUE(input.fromCapture);
        EXPECT_EQ(input.bits, 8 * inputs[k].width);
        EXPECT_EQ(input.verdict, "ok");
        EXPECT_NEAR(input.noiseDbfs, dbfsOf(noises[k], inputs[k].width), 0.01);
        // In the report's steps, whatever the width.
        EXPECT_NEAR(input.noiseRms, noises[k] / std::ldexp(1.0, 8 * (inputs[k].width - 2)), 1e-4);
    }

    // The report alone reads its own rounding: 0 and -1 at 24 bits.
    for (size_t k = 0; k < 3; ++k) fs::remove(capturePath(folder, static_cast<int>(k)));
    const ReportFigures alone = read(report);
    EXPECT_FALSE(alone.channels[0].fromCapture);
    EXPECT_EQ(alone.channels[0].bits, 16);
    EXPECT_NEAR(alone.channels[0].noiseRms, 0.5, 0.01);
    EXPECT_EQ(alone.warnings.size(), 3u);
}

// While it lives, file permissions hold for this thread even as root, which
// reads through chmod 000 by its capabilities CAP_DAC_OVERRIDE and
// CAP_DAC_READ_SEARCH: it drops them from the thread's effective set, and
// puts them back at the end (they stay permitted). Tests run as root in CI.
class PermissionsHold {
public:
    PermissionsHold() {
        if (geteuid() != 0) return;
        header_.version = _LINUX_CAPABILITY_VERSION_3;
        if (syscall(SYS_capget, &header_, saved_) != 0) return;
        __user_cap_data_struct lowered[2] = {saved_[0], saved_[1]};
        lowered[0].effective &= ~(1u << CAP_DAC_OVERRIDE | 1u << CAP_DAC_READ_SEARCH);
        dropped_ = syscall(SYS_capset, &header_, lowered) == 0;
    }
    ~PermissionsHold() {
        if (dropped_) syscall(SYS_capset, &header_, saved_);
    }
    PermissionsHold(const PermissionsHold&) = delete;
    PermissionsHold& operator=(const PermissionsHold&) = delete;

private:
    __user_cap_header_struct header_{};
    __user_cap_data_struct saved_[2]{};
    bool dropped_ = false;
};

// Whether a file of mode 000 cannot be opened now.
bool unreadableFilesAreRefused(const TempFolder& folder) {
    const std::string probe = folder.write("probe", "x");
    chmod(probe.c_str(), 0);
    std::FILE* file = std::fopen(probe.c_str(), "rb");
    const bool refused = file == nullptr && errno == EACCES;
    if (file != nullptr) std::fclose(file);
    fs::remove(probe);
    return refused;
}

// A capture that cannot be used, for whatever reason, leaves its input at
// the report's 16 bits, with exactly the figures of the report alone, and
// one warning that names the file and why.
TEST(Captures, FallBackToTheReportWithAWarning) {
    struct Case {
        const char* name;
        const char* why;  // in the warning
        std::function<void(const std::string& path, const Recording& recording)> make;
    };
    const auto bytesOf = [](Recording recording, const std::function<void(Recording&)>& change) {
        change(recording);
        return captureBytes(recording);
    };
    const Case cases[] = {
        {"missing", "is missing", [](const std::string&, const Recording&) {}},
        {"cut", "holds 6144 bytes, not 2, 3 or 4 for each of the report's 4096 samples",
         [](const std::string& path, const Recording& r) { writeFile(path, captureBytes(r).substr(0, 6144)); }},
        {"a byte over", "holds 12289 bytes",
         [](const std::string& path, const Recording& r) { writeFile(path, captureBytes(r) + '\0'); }},
        {"five bytes a sample", "holds 20480 bytes",
         [](const std::string& path, const Recording& r) {
             std::string bytes;
             const std::string three = captureBytes(r);
             for (size_t n = 0; n < r.samples.size(); ++n) bytes += three.substr(3 * n, 3) + std::string(2, '\0');
             writeFile(path, bytes);
         }},
        {"another run's", "does not hold the report's samples: its sample 0 is 1 in the report's steps where the report has 0",
         [&](const std::string& path, const Recording& r) {
             writeFile(path, bytesOf(r, [](Recording& other) {
                           for (int32_t& sample : other.samples) sample += 256;
                       }));
         }},
        // Found only near the end, after the capture fed the figures.
        {"not the report's near its end", "its sample 4000 is 1000",
         [&](const std::string& path, const Recording& r) {
             writeFile(path, bytesOf(r, [](Recording& other) { other.samples[4000] = 1000 * 256; }));
         }},
        // Each named for what it is: a folder, one the user may not read.
        {"a folder", "is a folder", [](const std::string& path, const Recording&) { fs::create_directory(path); }},
        {"not to be read", "cannot be opened: Permission denied",
         [](const std::string& path, const Recording& r) {
             writeFile(path, captureBytes(r));
             chmod(path.c_str(), 0);
         }},
        {"not a file", "is not a file",
         [](const std::string& path, const Recording&) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); }},
    };
    const Recording recording = impulse(3, 3, 0.5);
    TempFolder folder;
    const std::string report = folder.write("ASIO PCM.txt", reportText({reportColumn(recording)}));
    const ReportFigures alone = read(report);
    const PermissionsHold permissions;
    ASSERT_TRUE(unreadableFilesAreRefused(folder)) << "a file of mode 000 is read all the same";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = capturePath(folder, 0);
        fs::remove_all(path);
        c.make(path, recording);
        const ReportFigures figures = read(report);
        ASSERT_EQ(figures.warnings.size(), 1u);
        const std::string& warning = figures.warnings[0];
        EXPECT_EQ(warning.rfind(path + " ", 0), 0u) << warning;
        EXPECT_NE(warning.find(c.why), std::string::npos) << warning;
        EXPECT_NE(warning.find("input 0 is measured at the report's 16 bits"), std::string::npos) << warning;
        ASSERT_EQ(figures.channels.size(), 1u);
        const InputFigures& input = figures.channels[0];
        const InputFigures& expected = alone.channels[0];
        EXPECT_FALSE(input.fromCapture);
        EXPECT_EQ(input.bits, 16);
        EXPECT_EQ(input.subsample, expected.subsample);
        EXPECT_EQ(input.subsample95, expected.subsample95);
        EXPECT_EQ(input.noiseRms, expected.noiseRms);
        EXPECT_EQ(input.onset, expected.onset);
        EXPECT_EQ(input.delay1k, expected.delay1k);
        EXPECT_EQ(input.window, expected.window);
    }
}

// Captures of the wrong size are left out before the rows are read; those
// that fail part way, however many, cost the report one more reading, with
// a warning each and their inputs at the report's 16 bits.
TEST(Captures, FailingPartWayCostOneMoreReadingHoweverMany) {
    enum Made { good, cut, wrongAt100, wrongAt2000, wrongAt4000 };
    struct Case {
        const char* name;
        std::vector<Made> captures;
        int64_t readings;
    };
    const Case cases[] = {
        {"all good", {good, good, good}, 1},
        {"wrong sizes only", {cut, good, cut}, 1},
        {"one fails part way", {good, wrongAt2000, good}, 2},
        {"three fail part way, one is cut", {wrongAt4000, good, wrongAt100, cut, wrongAt2000}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        std::vector<Column> columns;
        for (size_t k = 0; k < c.captures.size(); ++k) {
            Recording recording = impulse(3, 3, 0.5, 1000 + 300 * k);
            columns.push_back(reportColumn(recording));
            const size_t wrongAt = c.captures[k] == wrongAt100 ? 100 : c.captures[k] == wrongAt2000 ? 2000 : 4000;
            if (c.captures[k] != good && c.captures[k] != cut) recording.samples[wrongAt] += 5 * 256;
            std::string bytes = captureBytes(recording);
            if (c.captures[k] == cut) bytes.resize(bytes.size() - 3);
            writeFile(capturePath(folder, static_cast<int>(k)), bytes);
        }
        const std::string report = folder.write("ASIO PCM.txt", reportText(columns));
        const ReportFigures figures = read(report);
        EXPECT_EQ(figures.readings, c.readings);
        size_t bad = 0;
        for (size_t k = 0; k < c.captures.size(); ++k) {
            SCOPED_TRACE("input " + std::to_string(k));
            const bool used = c.captures[k] == good;
            bad += used ? 0 : 1;
            EXPECT_EQ(figures.channels[k].fromCapture, used);
            EXPECT_EQ(figures.channels[k].bits, used ? 24 : 16);
            EXPECT_EQ(figures.channels[k].verdict, "ok");
            const auto warned = std::count_if(figures.warnings.begin(), figures.warnings.end(), [&](const std::string& w) {
                return w.rfind(capturePath(folder, static_cast<int>(k)) + " ", 0) == 0;
            });
            EXPECT_EQ(warned, used ? 0 : 1);
        }
        EXPECT_EQ(figures.warnings.size(), bad);
    }
}

// The report's numbers are bounded by its size before any sum or product:
// a last line or a header that names more rows than the file can hold
// gives no rows and no capture width, where 2^62 rows times 4 bytes once
// came to 0, the size of an empty capture.
TEST(Captures, ReportNumbersCannotOverflow) {
    const Recording recording = impulse(3, 3, 0.5, 100, 200);
    const std::string text = reportText({reportColumn(recording)});
    struct Case {
        const char* name;
        std::string lastLine;
        bool known;
        int64_t rows;
    };
    const Case cases[] = {
        {"the report's own", "", true, 200},
        {"2^62 rows", "4611686018427387903\t0\t\r\n", false, 0},
        {"the largest 64-bit number", "9223372036854775807\t0\t\r\n", false, 0},
        {"past 64 bits", "9223372036854775808\t0\t\r\n", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const std::string path = folder.write("ASIO PCM.txt", text + c.lastLine);
        writeFile(capturePath(folder, 0), "");
        int64_t rows = 0;
        EXPECT_EQ(rowsFromLastLine(path, rows), c.known);
        if (c.known) {
            EXPECT_EQ(rows, c.rows);
        }
        if (c.lastLine.empty()) continue;
        // The report is damaged at its last line, read once, the empty
        // capture never taken for one of 4 bytes a sample.
        ReportFigures figures;
        std::string error;
        EXPECT_EQ(readReport(path, 256, 48000, figures, error), ReportStatus::unusable);
        EXPECT_NE(error.find("is damaged: line 203: "), std::string::npos) << error;
        EXPECT_EQ(figures.readings, 1);
    }

    // A capture's size is divided by its width, never the rows multiplied.
    TempFolder folder;
    writeFile(capturePath(folder, 0), "");
    Capture capture;
    std::string why;
    EXPECT_FALSE(openCapture(capture, capturePath(folder, 0), int64_t{1} << 62, why));
    EXPECT_EQ(why, "holds 0 bytes, not 2, 3 or 4 for each of the report's 4611686018427387904 samples");
    writeFile(capturePath(folder, 0), std::string(12, '\0'));
    EXPECT_FALSE(openCapture(capture, capturePath(folder, 0), (int64_t{1} << 62) + 3, why));
    EXPECT_TRUE(openCapture(capture, capturePath(folder, 0), 4, why)) << why;
    EXPECT_EQ(capture.width, 3);
    closeCapture(capture);
}

// Lower bits that differ are the capture's to give: only the top 16 bits
// must be the report's.
TEST(Captures, NeedOnlyTheReportsTopBits) {
    Recording recording = impulse(4, 0, 0.5);
    TempFolder folder;
    const std::string report = folder.write("ASIO PCM.txt", reportText({reportColumn(recording)}));
    for (int32_t& sample : recording.samples) sample |= 0x1234;
    writeFile(capturePath(folder, 0), captureBytes(recording));
    const ReportFigures figures = read(report);
    EXPECT_TRUE(figures.warnings.empty());
    EXPECT_TRUE(figures.channels[0].fromCapture);
    EXPECT_EQ(figures.channels[0].bits, 32);
}

// A report of zeros throughout names no peak: its input is silent, however
// its capture's lower bits move under them.
TEST(Captures, UnderAReportOfZerosAreSilent) {
    Recording recording;
    recording.width = 3;
    for (int n = 0; n < 1000; ++n) recording.samples.push_back(100 + n % 7);
    TempFolder folder;
    const std::string report = folder.write("ASIO PCM.txt", reportText({reportColumn(recording)}));
    writeFile(capturePath(folder, 0), captureBytes(recording));
    const ReportFigures figures = read(report);
    EXPECT_TRUE(figures.warnings.empty());
    EXPECT_TRUE(figures.channels[0].fromCapture);
    EXPECT_TRUE(figures.channels[0].silent);
    EXPECT_EQ(figures.channels[0].verdict, "silent");
}

// The page and the summary give each input's noise floor in dBFS and the
// resolution its figures came from, and say when one fell back to 16 bits.
TEST(Captures, ThePageSaysWhereEachInputsFiguresCameFrom) {
    const Recording captured = impulse(3, 3, 0.5);
    const Recording fallen = impulse(3, 3, 0.5, 1000);
    TempFolder folder;
    writeFile(capturePath(folder, 0), captureBytes(captured));
    const std::string report =
        folder.write("ASIO PCM.txt", reportText({reportColumn(captured), reportColumn(fallen)}));
    ASSERT_EQ(runViewQuietly({report}), kExitWritten);
    const std::string page = fileText(folder.file("ASIO PCM.html"));
    const std::string missing = capturePath(folder, 1) + " is missing; input 1 is measured at the report's 16 bits";
    EXPECT_NE(page.find("<th>Noise floor (dBFS)</th>"), std::string::npos);
    // A level below 0 dBFS, with a true minus sign.
    char floor[32];
    std::snprintf(floor, sizeof floor, "\u2212%.1f", -dbfsOf(3, 3));
    EXPECT_NE(page.find("<td class=\"noise-dbfs\">" + std::string(floor) + "</td>"), std::string::npos) << floor;
    EXPECT_NE(page.find("<td class=\"bits\">24 bits</td>"), std::string::npos);
    EXPECT_NE(page.find("16 bits <span class=\"fallback\">(the report's: no capture used)</span>"), std::string::npos);
    EXPECT_NE(page.find(missing), std::string::npos);

    const nlohmann::json json = nlohmann::json::parse(fileText(folder.file("ASIO PCM.json")));
    const nlohmann::json& run = json["runs"][0];
    EXPECT_EQ(run["warnings"], nlohmann::json::array({missing}));
    EXPECT_EQ(run["channels"][0]["bits"], 24);
    EXPECT_EQ(run["channels"][0]["bitsFrom"], "capture");
    EXPECT_NEAR(run["channels"][0]["noiseDbfs"].get<double>(), dbfsOf(3, 3), 0.01);
    EXPECT_EQ(run["channels"][1]["bits"], 16);
    EXPECT_EQ(run["channels"][1]["bitsFrom"], "report");
}

// ---- WAV files --------------------------------------------------------

// libsndfile, loaded as users' programs load it; its interface as its
// header gives it.
struct SndfileInfo {
    int64_t frames;
    int samplerate;
    int channels;
    int format;
    int sections;
    int seekable;
};
constexpr int kSfmRead = 0x10;
constexpr int kSfFormatWav = 0x010000;
constexpr int kSfFormatWavex = 0x130000;
constexpr int kSfFormatTypeMask = 0x0FFF0000;
constexpr int kSfFormatSubMask = 0x0000FFFF;

struct Sndfile {
    void* library = dlopen("libsndfile.so.1", RTLD_NOW);
    void* (*open)(const char*, int, SndfileInfo*) = nullptr;
    int64_t (*readfInt)(void*, int*, int64_t) = nullptr;
    int (*close)(void*) = nullptr;
    Sndfile() {
        if (library == nullptr) return;
        open = reinterpret_cast<void* (*)(const char*, int, SndfileInfo*)>(dlsym(library, "sf_open"));
        readfInt = reinterpret_cast<int64_t (*)(void*, int*, int64_t)>(dlsym(library, "sf_readf_int"));
        close = reinterpret_cast<int (*)(void*)>(dlsym(library, "sf_close"));
    }
    bool usable() const { return open != nullptr && readfInt != nullptr && close != nullptr; }
};

// What libsndfile reads from a WAV file: its layout, and every sample
// scaled to 32 bits as it gives them.
struct ReadBack {
    bool opened = false;
    SndfileInfo info{};
    std::vector<int32_t> samples;
};

ReadBack readWithSndfile(const Sndfile& sndfile, const std::string& path) {
    ReadBack back;
    void* file = sndfile.open(path.c_str(), kSfmRead, &back.info);
    if (file == nullptr) return back;
    back.opened = true;
    std::vector<int> samples(static_cast<size_t>(back.info.frames) + 1);
    const int64_t got = sndfile.readfInt(file, samples.data(), static_cast<int64_t>(samples.size()));
    samples.resize(static_cast<size_t>(std::max<int64_t>(got, 0)));
    back.samples.assign(samples.begin(), samples.end());
    sndfile.close(file);
    return back;
}

// The samples a reader scales to 32 bits gives: each one's bits moved up.
std::vector<int32_t> leftJustified(const Recording& recording) {
    std::vector<int32_t> samples;
    for (int32_t sample : recording.samples)
        samples.push_back(static_cast<int32_t>(static_cast<uint32_t>(sample) << (32 - 8 * recording.width)));
    return samples;
}

// Each input written as a WAV file at its capture's width, or the report's
// 16 bits without a capture, at the rate given; odd lengths at 24 bits
// keep the chunk's pad byte.
struct WavCase {
    const char* name;
    std::vector<Recording> inputs;
    std::vector<bool> captured;
};

std::vector<WavCase> wavCases() {
    return {
        {"every width", {impulse(2, 5, 0.5), impulse(3, 3, 0.5), impulse(4, 700, 0.5)}, {true, true, true}},
        {"odd length at 24 bits", {impulse(3, 3, 0.5, 200, 1001)}, {true}},
        {"no capture", {impulse(3, 3, 0.5)}, {false}},
    };
}

// The WAV files of each case, with what they must hold.
struct WrittenWav {
    std::string path;
    Recording expected;
};

std::vector<WrittenWav> writeWavs(const TempFolder& folder, const WavCase& c) {
    std::vector<Column> columns;
    std::vector<WrittenWav> written;
    for (size_t k = 0; k < c.inputs.size(); ++k) {
        columns.push_back(reportColumn(c.inputs[k]));
        if (c.captured[k]) writeFile(capturePath(folder, static_cast<int>(k)), captureBytes(c.inputs[k]));
        Recording expected = c.inputs[k];
        if (!c.captured[k]) {
            expected.width = 2;
            for (size_t n = 0; n < expected.samples.size(); ++n) expected.samples[n] = columns.back()[n];
        }
        written.push_back({folder.file("ASIO PCM input " + std::to_string(k) + ".wav").string(), expected});
    }
    const std::string report = folder.write("ASIO PCM.txt", reportText(columns));
    EXPECT_EQ(runViewQuietly({"--wav", "--rate", "44100", report}), kExitWritten);
    return written;
}

TEST(WavFiles, ReadBackWithLibsndfileSampleForSample) {
    const Sndfile sndfile;
    if (!sndfile.usable()) GTEST_SKIP() << "libsndfile.so.1 is not installed (Debian: libsndfile1)";
    for (const WavCase& c : wavCases()) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        for (const WrittenWav& wav : writeWavs(folder, c)) {
            SCOPED_TRACE(wav.path);
            const ReadBack back = readWithSndfile(sndfile, wav.path);
            ASSERT_TRUE(back.opened);
            EXPECT_EQ(back.info.samplerate, 44100);
            EXPECT_EQ(back.info.channels, 1);
            EXPECT_EQ(back.info.frames, static_cast<int64_t>(wav.expected.samples.size()));
            EXPECT_EQ(back.info.format & kSfFormatTypeMask, wav.expected.width == 2 ? kSfFormatWav : kSfFormatWavex);
            EXPECT_EQ(back.info.format & kSfFormatSubMask, wav.expected.width);  // SF_FORMAT_PCM_16, _24, _32
            EXPECT_EQ(back.samples, leftJustified(wav.expected));
        }
    }
}

TEST(WavFiles, ReadBackWithSoxSampleForSample) {
    std::string sox = runProcess({{"/bin/sh", "-c", "command -v sox"}}).out;
    if (!sox.empty() && sox.back() == '\n') sox.pop_back();
    if (sox.empty()) GTEST_SKIP() << "sox is not installed (Debian: sox)";
    for (const WavCase& c : wavCases()) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        for (const WrittenWav& wav : writeWavs(folder, c)) {
            SCOPED_TRACE(wav.path);
            const std::string raw = folder.file("back.raw").string();
            const ProcessResult info = runProcess({{sox, "--i", "-r", wav.path}});
            EXPECT_EQ(info.out, "44100\n");
            const ProcessResult bits = runProcess({{sox, "--i", "-b", wav.path}});
            EXPECT_EQ(bits.out, std::to_string(8 * wav.expected.width) + "\n");
            const ProcessResult converted =
                runProcess({{sox, wav.path, "-t", "raw", "-e", "signed-integer", "-b", "32", "-L", raw}});
            ASSERT_EQ(converted.exitStatus, 0) << converted.err;
            const std::string bytes = fileText(raw);
            ASSERT_EQ(bytes.size(), 4 * wav.expected.samples.size());
            std::vector<int32_t> samples(wav.expected.samples.size());
            for (size_t n = 0; n < samples.size(); ++n) {
                uint32_t value = 0;
                for (int b = 3; b >= 0; --b) value = value << 8 | static_cast<unsigned char>(bytes[4 * n + static_cast<size_t>(b)]);
                samples[n] = static_cast<int32_t>(value);
            }
            EXPECT_EQ(samples, leftJustified(wav.expected));
        }
    }
}

// The header as the format lays it out, byte for byte: plain PCM at 16
// bits, WAVE_FORMAT_EXTENSIBLE with every bit valid above.
TEST(WavFiles, HeadersAreTheFormatsOwn) {
    const std::string plain = wavHeader(2, 48000, 3);
    ASSERT_EQ(plain.size(), 44u);
    EXPECT_EQ(plain.substr(0, 4), "RIFF");
    EXPECT_EQ(plain.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(plain[20], 1);  // WAVE_FORMAT_PCM
    EXPECT_EQ(plain.substr(36, 4), "data");
    const std::string extensible = wavHeader(3, 96000, 5);
    ASSERT_EQ(extensible.size(), 68u);
    EXPECT_EQ(static_cast<unsigned char>(extensible[20]), 0xFE);  // WAVE_FORMAT_EXTENSIBLE
    EXPECT_EQ(static_cast<unsigned char>(extensible[21]), 0xFF);
    EXPECT_EQ(extensible[38], 24);  // valid bits
    // RIFF's length counts the data's pad byte: 15 bytes of data, one pad.
    EXPECT_EQ(static_cast<unsigned char>(extensible[4]), 68 - 8 + 16);
    EXPECT_EQ(static_cast<unsigned char>(extensible[64]), 15);
}

// Written whole or not at all: where the page cannot be written, nor is
// any WAV file, and nothing is left beside them.
TEST(WavFiles, AreWrittenOnlyWithThePage) {
    TempFolder folder;
    const Recording recording = impulse(3, 3, 0.5);
    writeFile(capturePath(folder, 0), captureBytes(recording));
    const std::string report = folder.write("ASIO PCM.txt", reportText({reportColumn(recording)}));
    // A folder where the page belongs: the page cannot replace it.
    fs::create_directory(folder.file("page.html"));
    const std::set<std::string> before = [&] {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder.path())) names.insert(entry.path().filename().string());
        return names;
    }();
    EXPECT_EQ(runViewQuietly({"--wav", "--out", folder.file("page.html").string(), report}), kExitNotWritten);
    std::set<std::string> after;
    for (const auto& entry : fs::directory_iterator(folder.path())) after.insert(entry.path().filename().string());
    EXPECT_EQ(after, before);

    EXPECT_EQ(runViewQuietly({"--wav", "--out", folder.file("missing/page.html").string(), report}), kExitNotWritten);
    EXPECT_FALSE(fs::exists(folder.file("missing")));
}

std::set<std::string> namesIn(const TempFolder& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder.path())) names.insert(entry.path().filename().string());
    return names;
}

// A capture found not to hold the report's samples part way through: its
// input's WAV file is written again at the report's 16 bits, the other at
// its capture's 24, with nothing left of the first attempt.
TEST(WavFiles, ACaptureFailingPartWayIsWrittenAtTheReportsBits) {
    TempFolder folder;
    const Recording good = impulse(3, 3, 0.5);
    Recording wrong = impulse(3, 3, 0.5, 1000);
    const Column wrongColumn = reportColumn(wrong);
    wrong.samples[3000] += 7 * 256;
    writeFile(capturePath(folder, 0), captureBytes(good));
    writeFile(capturePath(folder, 1), captureBytes(wrong));
    const std::string report = folder.write("ASIO PCM.txt", reportText({reportColumn(good), wrongColumn}));
    // Read twice, the second time without the capture that failed.
    ReportFigures figures;
    std::string error;
    EXPECT_EQ(readReport(report, 256, 48000, figures, error), ReportStatus::read) << error;
    EXPECT_EQ(figures.readings, 2);
    ASSERT_EQ(runViewQuietly({"--wav", report}), kExitWritten);
    EXPECT_EQ(namesIn(folder), (std::set<std::string>{"ASIO PCM.txt", "ASIO.Channel(Output).0.pcm",
                                                       "ASIO.Channel(Output).1.pcm", "ASIO PCM.html", "ASIO PCM.json",
                                                       "ASIO PCM input 0.wav", "ASIO PCM input 1.wav"}));
    // After the header of 68 bytes (extensible) or 44 (plain), the samples.
    EXPECT_EQ(fileText(folder.file("ASIO PCM input 0.wav")), wavHeader(3, 48000, 4096) + captureBytes(good));
    Recording reported;
    reported.width = 2;
    reported.samples.assign(wrongColumn.begin(), wrongColumn.end());
    EXPECT_EQ(fileText(folder.file("ASIO PCM input 1.wav")), wavHeader(2, 48000, 4096) + captureBytes(reported));
}

// A write that fails names its reason, taken at the failing call: here a
// full disk, as /dev/full is one for every write. The file is removed.
TEST(WavFiles, WriteFailuresSayWhyAndLeaveNothing) {
    std::FILE* full = std::fopen("/dev/full", "wb");
    if (full == nullptr) GTEST_SKIP() << "/dev/full cannot be opened: " << std::strerror(errno);
    TempFolder folder;
    const std::string path = folder.file("input 0.wav").string();
    WavWriter wav;
    std::string error;
    ASSERT_TRUE(startWav(wav, path, 0, 3, 48000, error)) << error;
    // The file being written is swapped for the full disk; its temporary
    // name stays, to be removed.
    std::fclose(wav.file);
    wav.file = full;
    ASSERT_TRUE(fs::exists(wav.temporary));
    // Four of the writer's buffers of 21845 samples, each written as it
    // fills, the first failing: nothing is left to write at the end but the
    // header, which stdio holds until the file is closed. Between the two,
    // the analysis may leave errno at another code (a logarithm of 0 does).
    for (int n = 0; n < 4 * 21845; ++n) addWavSample(wav, n);
    errno = ERANGE;
    EXPECT_FALSE(finishWav(wav, error));
    EXPECT_EQ(error, "cannot write " + path + ": " + std::strerror(ENOSPC));
    EXPECT_TRUE(namesIn(folder).empty());

    // One never started, or already discarded, says so too.
    error.clear();
    EXPECT_FALSE(finishWav(wav, error));
    EXPECT_EQ(error, "cannot write " + path + ": it is not open, having failed to start or been discarded");
    WavWriter never;
    EXPECT_FALSE(finishWav(never, error));
    EXPECT_NE(error.find("a WAV file: it is not open"), std::string::npos) << error;
}

// The whole run on a disk that takes no more: a child process whose files
// may not grow past 4 KB (RLIMIT_FSIZE, which needs no privilege, where a
// full file system of our own would need a mount). The WAV file fails with
// the system's reason, the status is 4, and nothing is left.
TEST(WavFiles, ADiskThatTakesNoMoreFailsTheRunWithItsReason) {
    TempFolder folder;
    const Recording recording = impulse(3, 3, 0.5);
    writeFile(capturePath(folder, 0), captureBytes(recording));
    const std::string report = folder.write("ASIO PCM.txt", reportText({reportColumn(recording)}));
    const std::set<std::string> before = namesIn(folder);
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    std::cout.flush();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(pipeEnds[0]);
        dup2(pipeEnds[1], 2);
        // Past the limit a write fails with EFBIG, unless this signal ends
        // the process first.
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{4096, 4096};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(100);
        std::ostringstream out;
        std::cout.rdbuf(out.rdbuf());
        const int status = runView({"--wav", report});
        std::cerr.flush();
        _exit(status);
    }
    close(pipeEnds[1]);
    std::string err;
    char buffer[4096];
    ssize_t count = 0;
    while ((count = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0) err.append(buffer, static_cast<size_t>(count));
    close(pipeEnds[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), kExitNotWritten) << err;
    EXPECT_EQ(err, "asioloop-view: cannot write " + folder.file("ASIO PCM input 0.wav").string() + ": " +
                       std::strerror(EFBIG) + "\n");
    EXPECT_EQ(namesIn(folder), before);
}

}  // namespace

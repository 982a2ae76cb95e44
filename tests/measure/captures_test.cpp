// The capture files beside a report: the figures take their finer bits
// where they hold the report's samples, and fall back to the report's 16
// bits with a warning where they do not.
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

#include "captures.h"
#include "process.h"
#include "recordings.h"
#include "report_reader.h"
#include "report_text.h"
#include "test_support.h"

namespace fs = std::filesystem;
using namespace recordings;

namespace {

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

}  // namespace

// What the viewer writes from the capture files: the page says where each
// input's figures came from, and --wav writes each input as a WAV file that
// the readers users have (libsndfile, sox) read back sample for sample.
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

#include "process.h"
#include "recordings.h"
#include "report_text.h"
#include "test_support.h"
#include "view.h"
#include "wav.h"

namespace fs = std::filesystem;
using namespace recordings;

namespace {

int runViewQuietly(const std::vector<std::string>& arguments) {
    std::ostringstream err;
    std::streambuf* previous = std::cerr.rdbuf(err.rdbuf());
    CapturedConsole console;
    const int status = runView(arguments);
    std::cerr.rdbuf(previous);
    return status;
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

// The peak analysis and the sample report, from registries filled by hand.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <new>

#include "channel_stream.h"
#include "platform.h"
#include "results.h"
#include "test_support.h"

// This program's allocations through operator new, counted or made to fail
// on the thread that sets it, as they would once a run used up the memory.
struct AllocationGate {
    bool counting;
    size_t count;    // allocations asked for while counting
    bool failing;
    size_t allowed;  // allocations still granted while failing
};
thread_local AllocationGate allocationGate{false, 0, false, 0};

void* operator new(std::size_t size) {
    if (allocationGate.counting) ++allocationGate.count;
    if (allocationGate.failing) {
        if (allocationGate.allowed == 0) throw std::bad_alloc();
        --allocationGate.allowed;
    }
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
// Kept out of line, so that the compiler never sees free() meet a pointer
// from new at a call site.
__attribute__((noinline)) void operator delete(void* p) noexcept { std::free(p); }
__attribute__((noinline)) void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

class Results : public testing::Test {
protected:
    ~Results() override {
        releaseChannelStreams();
        channelStreams.clear();
    }
    void addOutput() {
        CapturedConsole quiet;
        channelStreams.push_back(new ChannelStream(static_cast<uint32_t>(channelStreams.size()), false, 2));
    }
    ChannelStream* addInput(std::vector<int16_t> values) {
        CapturedConsole quiet;
        auto* stream = new ChannelStream(static_cast<uint32_t>(channelStreams.size()), true, 2);
        for (int16_t value : values) stream->samples.push_back(value);
        channelStreams.push_back(stream);
        return stream;
    }
    std::string report() {
        const PeakSummary summary = analysePeaks();
        writeSampleReport(summary.commonLength, summary.inputPresent);
        return readFileBytes(folder.file("ASIO PCM.txt"));
    }
    TempFolder folder;
};

// The report of the worked example's two inputs.
const char kWorkedExample[] =
    "Max Abs 32767(sample 3)\tMax Abs 3(sample 2)\t\r\n"
    "Position\tvalues\r\n"
    "0\t0\t1\t\r\n"
    "1\t5\t-2\t\r\n"
    "2\t-7\t3\t\r\n"
    "3\t32767\t0\t\r\n";

TEST_F(Results, TheWorkedExample) {
    addOutput();
    addOutput();
    ChannelStream* first = addInput({0, 5, -7, 32767, 12});
    ChannelStream* second = addInput({1, -2, 3, 0});
    EXPECT_EQ(report(), kWorkedExample);
    EXPECT_EQ(first->peakMagnitude, 32767);
    EXPECT_EQ(first->peakPosition, 3);
    EXPECT_EQ(second->peakPosition, 2);
}

TEST_F(Results, PeakMagnitudeAndFirstPosition) {
    struct Case {
        const char* why;
        std::vector<int16_t> values;
        int32_t magnitude;
        int32_t position;
    };
    const Case cases[] = {
        {"-32768 outweighs every positive value", {3, -32768, 32767, -32768}, 32768, 1},
        {"equal magnitudes keep the first position, whatever the sign", {0, 1, -5, 2, 5}, 5, 2},
        {"all zero has no peak", {0, 0, 0}, 0, -1},
        {"a peak at the very start", {-9, 8, 7}, 9, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        ChannelStream* stream = addInput(c.values);
        const PeakSummary summary = analysePeaks();
        EXPECT_EQ(summary.commonLength, c.values.size());
        EXPECT_TRUE(summary.inputPresent);
        EXPECT_EQ(stream->peakMagnitude, c.magnitude);
        EXPECT_EQ(stream->peakPosition, c.position);
        releaseChannelStreams();
        channelStreams.clear();
    }
}

TEST_F(Results, OnlyTheShortestLengthIsAnalysedAndWritten) {
    addInput({1, 2, 3});
    ChannelStream* longer = addInput({0, 0, 0, 0, -32768});
    EXPECT_EQ(report(),
              "Max Abs 3(sample 2)\tMax Abs 0(sample -1)\t\r\n"
              "Position\tvalues\r\n"
              "0\t1\t0\t\r\n"
              "1\t2\t0\t\r\n"
              "2\t3\t0\t\r\n");
    EXPECT_EQ(longer->peakMagnitude, 0);
}

TEST_F(Results, AnEmptyListLeavesTheHeaderAndNoRows) {
    addInput({});
    addInput({4, 5});
    EXPECT_EQ(report(),
              "Max Abs 0(sample -1)\tMax Abs 0(sample -1)\t\r\n"
              "Position\tvalues\r\n");
}

TEST_F(Results, NoInputRecordEmptiesTheReport) {
    { std::ofstream(folder.file("ASIO PCM.txt")) << "old report"; }
    addOutput();
    const PeakSummary summary = analysePeaks();
    EXPECT_FALSE(summary.inputPresent);
    EXPECT_EQ(summary.commonLength, kLengthSentinel);
    writeSampleReport(summary.commonLength, summary.inputPresent);
    EXPECT_TRUE(std::filesystem::exists(folder.file("ASIO PCM.txt")));
    EXPECT_EQ(readFileBytes(folder.file("ASIO PCM.txt")), "");
}

TEST_F(Results, ALongReportMatchesARowByRowFormatting) {
    // Many rows cross the writer's block boundaries: compare with plain
    // formatting of the same values.
    std::vector<int16_t> a;
    std::vector<int16_t> b;
    for (int i = 0; i < 50000; ++i) {
        a.push_back(static_cast<int16_t>((i * 7919) % 65536 - 32768));
        b.push_back(static_cast<int16_t>(i % 2 == 0 ? -i % 32768 : i % 32768));
    }
    addInput(a);
    addInput(b);
    const std::string written = report();
    std::string expected = "Max Abs 32768(sample 0)\tMax Abs 32767(sample 32767)\t\r\nPosition\tvalues\r\n";
    for (size_t i = 0; i < a.size(); ++i)
        expected += std::to_string(i) + "\t" + std::to_string(a[i]) + "\t" + std::to_string(b[i]) + "\t\r\n";
    EXPECT_EQ(written, expected);
}

TEST_F(Results, RowsWiderThanTheWritersBlockAreWhole) {
    // 10,000 inputs of full-scale negative values: a row of 70,000
    // characters, more than the 64 KB the writer holds at once. Two records
    // stand for them all, in turn, to keep the memory of 10,000 lists away.
    constexpr size_t kInputs = 10000;
    ChannelStream* a = addInput({-32768, 1, -32768});
    ChannelStream* b = addInput({-32767, -32768, 2});
    channelStreams.clear();
    for (size_t k = 0; k < kInputs; ++k) channelStreams.push_back(k % 2 == 0 ? a : b);
    const std::string written = report();
    channelStreams = {a, b};

    std::string expected;
    for (size_t k = 0; k < kInputs; ++k) expected += k % 2 == 0 ? "Max Abs 32768(sample 0)\t" : "Max Abs 32768(sample 1)\t";
    expected += "\r\nPosition\tvalues\r\n";
    for (size_t j = 0; j < 3; ++j) {
        expected += std::to_string(j) + "\t";
        for (size_t k = 0; k < kInputs; ++k) {
            const ChannelStream* stream = k % 2 == 0 ? a : b;
            expected += std::to_string(stream->samples.at(j)) + "\t";
        }
        expected += "\r\n";
    }
    EXPECT_EQ(written.size(), expected.size());
    EXPECT_TRUE(written == expected);
}

// After a run that used up the memory every allocation fails. The report's
// room was made at the set-up, so the report asks for none: only the open
// of its file may (building the file's path on POSIX), and the report that
// follows is whole.
TEST_F(Results, AfterTheMemoryRanOutTheReportAsksForNone) {
    addOutput();
    addInput({0, 5, -7, 32767, 12});
    addInput({1, -2, 3, 0});
    prepareSampleReport();

    allocationGate.counting = true;
    std::FILE* probe = openFileForWriting(kReportPath);
    allocationGate.counting = false;
    ASSERT_NE(probe, nullptr);
    std::fclose(probe);

    bool refused = false;
    allocationGate.failing = true;
    allocationGate.allowed = allocationGate.count;
    try {
        const PeakSummary summary = analysePeaks();
        writeSampleReport(summary.commonLength, summary.inputPresent);
    } catch (const std::bad_alloc&) {
        refused = true;
    }
    allocationGate.failing = false;
    EXPECT_FALSE(refused) << "the report asked for memory";
    EXPECT_EQ(readFileBytes(folder.file("ASIO PCM.txt")), kWorkedExample);
}

TEST_F(Results, AReportThatCannotOpenIsSilent) {
    addInput({1});
    std::filesystem::remove_all(folder.path());
    CapturedConsole console;
    report();
    EXPECT_EQ(console.text(), "");
    EXPECT_FALSE(std::filesystem::exists(folder.file("ASIO PCM.txt")));
}

}  // namespace

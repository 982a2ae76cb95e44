// The chunked list of recorded values: order across chunks, growth that
// never moves what is held, and reading in bounded runs.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <sys/resource.h>

#include "channel_stream.h"
#include "sample_values.h"
#include "test_support.h"

namespace {

constexpr size_t kChunk = SampleList::kChunkValues;

TEST(SampleList, KeepsOrderAcrossChunksWithoutMovingWhatItHolds) {
    SampleList list;
    list.push_back(7);
    size_t count = 0;
    const int16_t* first = SampleList::Cursor(list).run(1, count);
    for (size_t i = 1; i < 3 * kChunk + 5; ++i) list.push_back(static_cast<int16_t>(i));
    EXPECT_EQ(SampleList::Cursor(list).run(1, count), first);  // still where it was
    EXPECT_EQ(list.size(), 3 * kChunk + 5);
    const std::vector<int16_t> values = valuesOf(list);
    ASSERT_EQ(values.size(), 3 * kChunk + 5);
    EXPECT_EQ(values[0], 7);
    for (size_t i = 1; i < values.size(); ++i) ASSERT_EQ(values[i], static_cast<int16_t>(i)) << i;
    EXPECT_EQ(list.at(2 * kChunk + 3), static_cast<int16_t>(2 * kChunk + 3));
}

TEST(SampleList, RoomAndCommitFillChunkByChunk) {
    SampleList list;
    size_t written = 0;
    while (written < kChunk + 10) {
        size_t room = 0;
        int16_t* values = list.room(room);
        ASSERT_GT(room, 0u);
        const size_t count = std::min(room, kChunk + 10 - written);
        for (size_t k = 0; k < count; ++k) values[k] = static_cast<int16_t>(written + k);
        list.commit(count);
        written += count;
    }
    EXPECT_EQ(list.size(), kChunk + 10);
    EXPECT_EQ(list.at(kChunk + 9), static_cast<int16_t>(kChunk + 9));
}

TEST(SampleList, ACursorStopsAtItsLimitAndAtTheEnd) {
    SampleList list;
    for (int i = 0; i < 10; ++i) list.push_back(static_cast<int16_t>(i));
    SampleList::Cursor cursor(list);
    size_t count = 0;
    const int16_t* run = cursor.run(4, count);
    ASSERT_EQ(count, 4u);
    EXPECT_EQ(run[3], 3);
    run = cursor.run(100, count);
    ASSERT_EQ(count, 6u);
    EXPECT_EQ(run[0], 4);
    cursor.run(100, count);
    EXPECT_EQ(count, 0u);

    SampleList empty;
    EXPECT_EQ(SampleList::Cursor(empty).run(5, count), nullptr);
    EXPECT_EQ(count, 0u);
}

// Lists on two threads grow through many chunks while this thread keeps
// chunks ready, as the main thread does in its wait: each chunk reaches one
// list only (a chunk given twice would mix the two threads' values), and
// growth goes on after the supply stops.
TEST(SampleList, GrowsFromReadyChunksOnSeveralThreads) {
    startChunkSupply(4);
    startChunkSupply(4);  // a second start changes nothing
    EXPECT_EQ(readyChunkCount(), 4u);
    constexpr size_t kValues = 40 * kChunk + 3;
    SampleList lists[2];
    auto valueOf = [](size_t which, size_t i) {
        const auto value = static_cast<int16_t>(i % 30000);
        return static_cast<int16_t>(which == 0 ? value : -value);
    };
    std::atomic<int> filling{2};
    auto fill = [&](size_t which) {
        for (size_t i = 0; i < kValues; ++i) lists[which].push_back(valueOf(which, i));
        --filling;
    };
    std::thread first(fill, size_t{0});
    std::thread second(fill, size_t{1});
    while (filling.load() > 0)
        if (!topUpChunkSupply()) std::this_thread::yield();
    first.join();
    second.join();
    stopChunkSupply();
    stopChunkSupply();
    EXPECT_EQ(readyChunkCount(), 0u);
    lists[0].push_back(5);

    for (size_t which = 0; which < 2; ++which) {
        const std::vector<int16_t> values = valuesOf(lists[which]);
        ASSERT_EQ(values.size(), kValues + (which == 0 ? 1 : 0));
        for (size_t i = 0; i < kValues; ++i)
            ASSERT_EQ(values[i], valueOf(which, i)) << "list " << which << " value " << i;
    }
    EXPECT_EQ(lists[0].at(kValues), 5);
    startChunkSupply(0);  // no inputs, no chunks
    EXPECT_EQ(readyChunkCount(), 0u);
    EXPECT_FALSE(topUpChunkSupply());
    stopChunkSupply();
}

// Page faults taken by the calling thread so far. Mapping a chunk with its
// pages in place counts one for each 4 KB page in the thread that maps it.
long threadPageFaults() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt + usage.ru_majflt;
}

// Fills `chunks` whole chunks of the list and returns the page faults that
// took on this thread.
long faultsToFill(SampleList& list, size_t chunks) {
    const long before = threadPageFaults();
    for (size_t filled = 0; filled < chunks * kChunk;) {
        size_t room = 0;
        int16_t* values = list.room(room);
        values[0] = 1;
        values[room - 1] = 1;
        list.commit(room);
        filled += room;
    }
    return threadPageFaults() - before;
}

// Growth takes the chunks made ready: the growing thread maps no memory of
// its own, so it takes far fewer page faults than when it makes its own
// chunks (a chunk's 64 pages each).
TEST(SampleList, GrowthTakesReadyChunksInsteadOfMappingItsOwn) {
    constexpr size_t kChunks = 4;
    SampleList list;
    startChunkSupply(kChunks);
    ASSERT_EQ(readyChunkCount(), kChunks);
    const long fromReady = faultsToFill(list, kChunks);
    stopChunkSupply();
    EXPECT_EQ(readyChunkCount(), 0u);
    const long ownChunks = faultsToFill(list, kChunks);
    EXPECT_GE(ownChunks - fromReady, static_cast<long>(kChunks * SampleList::kChunkBytes / 4096 / 2))
        << "from ready chunks " << fromReady << ", own chunks " << ownChunks;
}

}  // namespace

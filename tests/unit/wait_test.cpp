// The timed wait: its length in milliseconds, and CTRL+C cutting it short.
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "platform.h"
#include "sample_list.h"
#include "run.h"
#include "test_support.h"

namespace {

TEST(WaitMilliseconds, NeverWrapsAndNeverReachesInfinite) {
    EXPECT_EQ(waitMilliseconds(0), 0u);
    EXPECT_EQ(waitMilliseconds(5), 5000u);
    EXPECT_EQ(waitMilliseconds(4294967), 4294967000u);
    EXPECT_EQ(waitMilliseconds(4294968), 4294967294u);  // 1000 times it would wrap to a short wait
    EXPECT_EQ(waitMilliseconds(0xFFFFFFFFu), 4294967294u);  // what "-1" reads as
}

bool interruptIsCaught() {
    struct sigaction current {};
    sigaction(SIGINT, nullptr, &current);
    return current.sa_handler != SIG_DFL && current.sa_handler != SIG_IGN;
}

// For a thread beside the waiting one: returns once the wait takes SIGINT.
// A wait that never does would hold the test until it is killed, so after
// half a minute the test program ends, saying so.
void awaitTheWait() {
    if (waitFor(interruptIsCaught, 30)) return;
    std::fprintf(stderr, "waited 30 s for the wait to take SIGINT\n");
    std::abort();
}

TEST(WaitForMilliseconds, InterruptEndsTheWaitAndRestoresDefaultHandling) {
    signal(SIGINT, SIG_DFL);  // whatever ran the tests may have ignored it
    ASSERT_FALSE(interruptIsCaught());
    // Another thread takes the signal, as a library thread may.
    std::thread interrupter([] {
        awaitTheWait();
        kill(getpid(), SIGINT);
    });
    waitForMilliseconds(4294967294u);
    interrupter.join();
    EXPECT_FALSE(interruptIsCaught());
}

// The device's threads take the ready chunks during the wait; the waiting
// thread makes them ready again, and CTRL+C still ends the wait at once.
TEST(WaitForMilliseconds, TopsUpTheReadyChunksAndStillEndsOnInterrupt) {
    signal(SIGINT, SIG_DFL);
    startChunkSupply(2);
    ASSERT_EQ(readyChunkCount(), 2u);
    std::atomic<bool> refilled{false};
    size_t readyAtTheEnd = 0;
    std::thread device([&refilled, &readyAtTheEnd] {
        awaitTheWait();
        // Two chunks' worth of values take both ready chunks.
        SampleList list;
        for (size_t i = 0; i < 2 * SampleList::kChunkValues; ++i) list.push_back(1);
        // Then the wait must make two ready again. Bounded, so that a wait
        // that never does fails here instead of hanging.
        refilled = waitFor([] { return readyChunkCount() == 2; }, 30);
        readyAtTheEnd = readyChunkCount();
        kill(getpid(), SIGINT);
    });
    waitForMilliseconds(4294967294u, topUpChunkSupply);
    device.join();
    stopChunkSupply();
    EXPECT_TRUE(refilled) << "waited 30 s for the wait to make two chunks ready again; " << readyAtTheEnd
                          << " were ready";
    EXPECT_FALSE(interruptIsCaught());
}

TEST(WaitForMilliseconds, AnIgnoredInterruptStaysIgnored) {
    signal(SIGINT, SIG_IGN);
    waitForMilliseconds(1);
    struct sigaction current {};
    sigaction(SIGINT, nullptr, &current);
    EXPECT_EQ(current.sa_handler, SIG_IGN);
    signal(SIGINT, SIG_DFL);
}

}  // namespace

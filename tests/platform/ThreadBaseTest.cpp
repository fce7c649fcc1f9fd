/*
 * Runs a small counting worker through the thread base's life cycle and checks which thread the
 * message pump answers to. The worker is built suspended; Start lets Execute loop until Terminated
 * reads true, and WaitFor returns once it has ended. The counter is atomic because the test reads
 * it while the worker runs.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

#include "common/TestSupport.h"
#include "common/Wait.h"
#include "platform/MessagePump.h"
#include "platform/ThreadBase.h"

namespace {

class Counter : public nsPlatform::ThreadBase {
public:
    // Ends the thread while rounds and throwOnStart still exist; left to the base destructor,
    // Execute could touch members already destroyed.
    ~Counter() override {
        Terminate();
        WaitFor();
    }
    std::atomic<int> rounds{0};
    bool throwOnStart = false;

protected:
    void Execute() override {
        if (throwOnStart) throw std::runtime_error("boom");
        while (!Terminated()) {
            ++rounds;
            nsPlatform::SleepMs(1);
        }
    }
};

}  // namespace

TEST(ThreadBase, StartsSuspendedRunsAndStops) {
    Counter c;
    // The sleep is the case: a thread made suspended does not run meanwhile.
    nsPlatform::SleepMs(5);
    EXPECT_EQ(c.rounds.load(), 0);
    EXPECT_TRUE(c.Finished());
    c.Start();
    c.Start();  // a second start does nothing
    ASSERT_TRUE(
        testsupport::waitUntil([&] { return c.rounds.load() >= 3; }, std::chrono::seconds(10)));
    EXPECT_FALSE(c.Finished());
    c.Terminate();
    EXPECT_TRUE(c.Terminated());
    c.WaitFor();
    EXPECT_TRUE(c.Finished());
}

TEST(ThreadBase, ExceptionStaysInsideTheThread) {
    DebugCapture debug;
    Counter c;
    c.throwOnStart = true;
    c.Start();
    c.WaitFor();
    EXPECT_TRUE(c.Finished());
    EXPECT_TRUE(debug.contains("Exception Msg=[boom]"));
}

TEST(MessagePump, RunsOnlyOnTheInstallingThread) {
    int pumped = 0;
    nsPlatform::ProcessMessages();  // nothing installed: no effect
    nsPlatform::SetMessagePump([&] { ++pumped; });
    nsPlatform::ProcessMessages();
    std::thread other([] { nsPlatform::ProcessMessages(); });
    other.join();
    // Of the three calls so far, only the one made after installing and on this thread counts.
    EXPECT_EQ(pumped, 1);
    nsPlatform::SetMessagePump({});
    nsPlatform::ProcessMessages();
    EXPECT_EQ(pumped, 1);
}

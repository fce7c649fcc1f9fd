/*
 * Checks, through a DebugCapture made before the first print, what text nsDebug::sprintf emits,
 * where it cuts long messages and that concurrent callers lose no line.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "common/TestSupport.h"
#include "nslib/nsDebug.h"

TEST(DebugPrint, FormatsAndKeeps511Characters) {
    DebugCapture debug;
    nsDebug::sprintf("cv::Exception Code=[%d] Msg=[%s]", -215, "bad");
    nsDebug::sprintf(L"Exception Msg=[%ls]", L"\u00fcber");
    const std::string exact(511, 'x');
    nsDebug::sprintf("%s", exact.c_str());
    nsDebug::sprintf("%s", (exact + "overflow").c_str());
    const auto lines = debug.lines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "cv::Exception Code=[-215] Msg=[bad]");
    // The literal is split because \xBC would otherwise take the following b and e as further hex
    // digits.
    EXPECT_EQ(lines[1], "Exception Msg=[\xC3\xBC" "ber]");
    EXPECT_EQ(lines[2], exact);
    EXPECT_EQ(lines[3], exact);
}

TEST(DebugPrint, ManyThreadsAtOnce) {
    DebugCapture debug;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 50; ++i) nsDebug::sprintf("thread %d line %d", t, i);
        });
    for (auto& th : threads) th.join();
    // 4 threads times 50 messages; only the count is checked, as the threads interleave freely.
    EXPECT_EQ(debug.lines().size(), 200u);
}

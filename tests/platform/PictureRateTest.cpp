#include <gtest/gtest.h>

#include <vector>

#include "platform/PictureRate.h"

namespace {

using Clock = TPictureRate::Clock;
using std::chrono::milliseconds;

// The rate is the number of pictures counted during the second before the moment
// it is read: a steady 15 a second reads 15, a burst reads what it holds, and a
// source that stops reads 0 one second after its last picture.
TEST(PictureRate, CountsThePicturesOfTheLastSecond) {
    const Clock::time_point start{};
    const struct Case {
        const char* what;
        std::vector<int> at;  // milliseconds after start
        int readAt;
        int expected;
    } cases[] = {
        {"nothing counted", {}, 5000, 0},
        {"15 a second for 3 s", [] {
             std::vector<int> v;
             for (int k = 0; k < 45; ++k) v.push_back(k * 1000 / 15);
             return v;
         }(), 2999, 15},
        {"a burst of 448 in a second", [] {
             std::vector<int> v;
             for (int k = 0; k < 448; ++k) v.push_back(1000 + k * 2);
             return v;
         }(), 1999, 448},
        {"the movie paused: one second after the last picture", {0, 66, 133, 200}, 1200, 0},
        {"two of them within the second", {0, 400, 800, 1200, 1600}, 1500, 2},
    };
    for (const Case& c : cases) {
        TPictureRate rate;
        for (const int ms : c.at) rate.count(start + milliseconds(ms));
        EXPECT_EQ(rate.lastSecond(start + milliseconds(c.readAt)), c.expected) << c.what;
        // Reading again changes nothing; a later read forgets what has grown old.
        EXPECT_EQ(rate.lastSecond(start + milliseconds(c.readAt)), c.expected) << c.what;
        EXPECT_EQ(rate.lastSecond(start + milliseconds(c.readAt + 100000)), 0) << c.what;
    }
}

}  // namespace

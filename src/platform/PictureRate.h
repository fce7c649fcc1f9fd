#pragma once

#include <chrono>
#include <deque>
#include <mutex>

// How many new pictures came during the last second: the capture counts each one,
// the display reads the figure. Nothing counted for a second reads 0. Any thread.
class TPictureRate {
public:
    using Clock = std::chrono::steady_clock;

    void count(Clock::time_point at = Clock::now()) {
        std::lock_guard lock(mutex);
        times.push_back(at);
        forgetBefore(at - std::chrono::seconds(1));
    }

    // The pictures counted after now - 1 s, up to now.
    int lastSecond(Clock::time_point now = Clock::now()) const {
        std::lock_guard lock(mutex);
        forgetBefore(now - std::chrono::seconds(1));
        int n = 0;
        for (const Clock::time_point t : times) n += t <= now;
        return n;
    }

private:
    void forgetBefore(Clock::time_point oldest) const {
        while (!times.empty() && times.front() <= oldest) times.pop_front();
    }

    mutable std::mutex mutex;
    mutable std::deque<Clock::time_point> times;  // ascending
};

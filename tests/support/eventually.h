// Polls a condition until it holds or the time runs out, for tests that
// wait on another process.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

// True as soon as cond() is; after ms milliseconds, cond()'s last answer.
inline bool eventually(const std::function<bool()> &cond, int ms = 10000, int step_ms = 5) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    do {
        if (cond()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(step_ms));
    } while (std::chrono::steady_clock::now() < end);
    return cond();
}

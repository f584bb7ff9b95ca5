#pragma once
// Waiting, without a toolkit loop, until another program of the test bed
// has come about: a condition polled every 20 ms. No test framework here.

#include <chrono>
#include <thread>

namespace desktop {

// True once cond() holds; false when timeoutMs passed first.
template <typename Cond>
bool WaitFor(Cond cond, int timeoutMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!cond()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

}  // namespace desktop

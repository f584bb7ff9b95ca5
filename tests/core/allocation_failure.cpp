/*
 * Makes one chosen allocation throw, picked by its number or its size. The arming functions fill a
 * few shared atomics; the throwing and nothrow forms of `new` go through Allocate, which asks
 * FailsNow before it calls malloc. A failure switches the mode back to kOff by itself and leaves
 * g_failed set until the next arming, which is what Disarm reports.
 */
#include "allocation_failure.h"

#include <atomic>
#include <cstdlib>
#include <new>
#include <stdexcept>

namespace {

enum Mode { kOff, kNth, kAtLeast };

std::atomic<int> g_mode{kOff};
std::atomic<long> g_countdown{0};
std::atomic<std::size_t> g_bytes{0};
std::atomic<bool> g_failed{false};
std::atomic<const char*> g_exceptionText{nullptr};

// True when this allocation is the one to fail; it fails once.
bool FailsNow(std::size_t size)
{
    const int mode = g_mode.load(std::memory_order_relaxed);
    if (mode == kOff) {
        return false;
    }
    bool fail = false;
    if (mode == kNth) {
        // fetch_sub returns the value before the decrement: armed with 3, the calls see 3, 2 and
        // 1, and the third fails.
        fail = g_countdown.fetch_sub(1) == 1;
    } else {
        fail = size >= g_bytes.load();
    }
    // Two threads may both find their size large enough; only the one that moves the mode to kOff
    // fails.
    int expected = mode;
    return fail && g_mode.compare_exchange_strong(expected, kOff) && !g_failed.exchange(true);
}

void* Allocate(std::size_t size)
{
    if (FailsNow(size)) {
        if (const char* text = g_exceptionText.load()) {
            // The mode is already off here, so an allocation for the copied text passes.
            throw std::runtime_error(text);
        }
        throw std::bad_alloc();
    }
    // malloc(0) may return null, which would pass here for a lack of memory.
    void* memory = std::malloc(size == 0 ? 1 : size);
    if (memory == nullptr) {
        throw std::bad_alloc();
    }
    return memory;
}

}  // namespace

namespace allocation_failure {

void FailNth(long nth, const char* exceptionText)
{
    g_failed = false;
    g_exceptionText = exceptionText;
    g_countdown = nth;
    g_mode = kNth;
}

void FailFirstOfAtLeast(std::size_t bytes, const char* exceptionText)
{
    g_failed = false;
    g_exceptionText = exceptionText;
    g_bytes = bytes;
    g_mode = kAtLeast;
}

bool Disarm()
{
    g_mode = kOff;
    return g_failed.load();
}

}  // namespace allocation_failure

// Every replaceable form but the aligned ones, which keep the library's own
// pair; each of these pairs with free().
void* operator new(std::size_t size)
{
    return Allocate(size);
}

void* operator new[](std::size_t size)
{
    return Allocate(size);
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    try {
        return Allocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    try {
        return Allocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void operator delete(void* memory) noexcept
{
    std::free(memory);
}

void operator delete[](void* memory) noexcept
{
    std::free(memory);
}

void operator delete(void* memory, std::size_t) noexcept
{
    std::free(memory);
}

void operator delete[](void* memory, std::size_t) noexcept
{
    std::free(memory);
}

void operator delete(void* memory, const std::nothrow_t&) noexcept
{
    std::free(memory);
}

void operator delete[](void* memory, const std::nothrow_t&) noexcept
{
    std::free(memory);
}

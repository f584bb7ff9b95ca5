#pragma once
// Makes one allocation by `new` fail with std::bad_alloc, as when memory
// runs out, for the tests of what a save does then. Linking
// allocation_failure.cpp into a test program replaces the global operator
// new and delete of the whole program (malloc and free underneath); unarmed,
// they only pass the calls on. One failure per arming, so that what reports
// the failure can allocate again.

#include <cstddef>

namespace allocation_failure {

// The `nth` allocation from now (1: the next one) fails, once: with
// std::bad_alloc, or, given a text, with a std::runtime_error of that text,
// as a failure that is not a lack of memory.
void FailNth(long nth, const char* exceptionText = nullptr);
// The first allocation of at least `bytes` from now fails, once.
void FailFirstOfAtLeast(std::size_t bytes, const char* exceptionText = nullptr);
// No more failures; says whether the armed one happened.
bool Disarm();

}  // namespace allocation_failure

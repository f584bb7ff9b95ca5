#pragma once
// What only the GUI tests add to the driver: GoogleTest and the answered
// modal dialogs of wx/testing.h. Their custom main (harness.cpp) starts the
// toolkit through the driver and makes toolkit asserts and the driver's
// problems fail the running test, refuses any modal dialog that no test
// expected, and leaves no window of one test to the next.

#include <functional>

#include <gtest/gtest.h>
#include <wx/testing.h>

#include "driver/access.h"
#include "driver/driver.h"

// While one lives, the hook that refuses unexpected modal dialogs lets the
// dialogs that `match` accepts run their own modal loop (the desktop test
// bed drives them from inside it).
class LetModalRun {
public:
    explicit LetModalRun(std::function<bool(wxDialog*)> match);
    ~LetModalRun();
    LetModalRun(const LetModalRun&) = delete;
    LetModalRun& operator=(const LetModalRun&) = delete;

    static bool Lets(wxDialog* dialog);

private:
    std::function<bool(wxDialog*)> m_match;
};

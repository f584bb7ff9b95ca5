#pragma once
// What only the GUI tests add to the driver: GoogleTest and the answered
// modal dialogs of wx/testing.h. Their custom main (harness.cpp) starts the
// toolkit through the driver and makes toolkit asserts and the driver's
// problems fail the running test, refuses any modal dialog that no test
// expected, and leaves no window of one test to the next.

#include <gtest/gtest.h>
#include <wx/testing.h>

#include "driver/access.h"
#include "driver/driver.h"

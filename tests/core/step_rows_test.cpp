#include "editor/step_rows.h"

#include <gtest/gtest.h>

namespace {

// Up to the limit a file opens; past it the reason gives the count.
TEST(StepRows, AFileOfMoreStepsThanTheEditorOpensIsRefusedWithItsCount)
{
    const struct {
        std::size_t steps;
        const char* reason;
    } cases[] = {
        {0, ""},
        {20, ""},
        {kMostStepRows, ""},
        {kMostStepRows + 1, "it holds 801 steps, and the editor opens at most 800 (the controller holds 20)"},
        {23297, "it holds 23297 steps, and the editor opens at most 800 (the controller holds 20)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TooManyStepsReason(c.steps), c.reason) << c.steps;
    }
}

}  // namespace

#include "editor/step_time.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "scoped_locale.h"

namespace {

struct FormatCase {
    std::uint32_t timeMs;
    const char* text;
};

const FormatCase kFormatCases[] = {
    {0, "0"},
    {1, "0.001"},
    {250, "0.25"},
    {1000, "1"},
    {1500, "1.5"},
    {60000, "60"},
    {1234567, "1234.57"},
    {999999999, "1e+06"},
    {4294967295u, "4.29497e+06"},
};

struct ParseCase {
    const char* text;
    std::uint32_t timeMs;
};

const ParseCase kParseCases[] = {
    {"", 0},
    {"1,5", 0},  // the comma passes the field's filter but is no decimal point
    {"1e3", 1000000},
    {"0.0015", 1},  // truncated, not rounded
    {"2.9999", 2999},
    {"-1", 4294966296u},  // the 32-bit wrap of -1000
    {"1", 1000},
    {"1.5", 1500},
    {"0.25", 250},
    {"1234.57", 1234570},
    {"+1", 1000},
    {"1.", 1000},
    {".5", 500},
    {"1E-3", 1},
    {"2.5e+1", 25000},
    {"-0.0009", 0},  // truncation toward zero
    {"-0.0015", 4294967295u},
    {" \t1.5", 1500},  // leading whitespace is skipped
    {"1.5 ", 0},       // trailing characters fail
    {"1.5s", 0},
    {"abc", 0},
    {".", 0},
    {"-", 0},
    {"+-1", 0},
    {"1e", 0},
    {"1e+", 0},
    {"1..5", 0},
    {"1.5.", 0},
    {" ", 0},
    {"4294967.295", 4294967295u},
    {"4294967.296", 0},  // 2^32 ms: the low 32 bits are 0
    {"4294967.297", 1},
    {"-4294967.297", 4294967295u},
    // The signed 64-bit range of milliseconds: inside, the low 32 bits;
    // from 2^63 ms on (this text's double rounds up to it), 0.
    {"9223372036854774", 4294965248u},
    {"9223372036854775", 0},
    {"-9223372036854774", 2048},
    {"-9.3e15", 0},
    {"1e400", 0},  // beyond double
    {"1e-400", 0},
    {"inf", 0},
    {"-infinity", 0},
    {"nan", 0},
    {"0x10", 0},  // hexadecimal is not a typed time
};

void ExpectTables()
{
    for (const FormatCase& c : kFormatCases)
        EXPECT_EQ(FormatStepTime(c.timeMs), c.text) << c.timeMs;
    for (const ParseCase& c : kParseCases)
        EXPECT_EQ(ParseStepTime(c.text), c.timeMs) << '"' << c.text << '"';
}

TEST(StepTime, TablesInTheClassicLocale)
{
    ExpectTables();
}

TEST(StepTime, TablesUnderACommaDecimalLocale)
{
    ScopedLocale comma(kCommaLocale);
    if (!comma.Active())
        GTEST_SKIP() << kCommaLocaleSkip;
    // Make sure the locale really uses a decimal comma, or the test proves nothing.
    char probe[16];
    std::snprintf(probe, sizeof probe, "%g", 1.5);
    ASSERT_STREQ(probe, "1,5");
    ExpectTables();
}

TEST(StepTime, FormatMatchesPrintfInTheCLocale)
{
    // The field's text is printf's "%g" as the C locale writes it: compare
    // over a wide spread of times, including six-digit rounding boundaries.
    for (std::uint64_t ms = 0; ms <= 4294967295u; ms = ms * 3 + 7) {
        for (std::uint64_t near : {ms, ms + 1, ms + 5, ms + 499, ms + 500}) {
            if (near > 4294967295u)
                continue;
            char expected[32];
            std::snprintf(expected, sizeof expected, "%g", static_cast<double>(near) / 1000.0);
            EXPECT_EQ(FormatStepTime(static_cast<std::uint32_t>(near)), expected) << near;
        }
    }
}

TEST(StepTime, ShownTextReadsBackToTheSentTime)
{
    // Up to 999999 ms the text holds every digit; beyond, six digits remain.
    for (std::uint32_t ms : {0u, 1u, 250u, 1000u, 1500u, 999999u}) {
        EXPECT_EQ(ParseStepTime(FormatStepTime(ms)), ms);
    }
    EXPECT_EQ(ParseStepTime(FormatStepTime(1234567)), 1234570u);
    EXPECT_EQ(ParseStepTime(FormatStepTime(4294967295u)), 2704u);  // 4294970000 ms, wrapped
}

}  // namespace

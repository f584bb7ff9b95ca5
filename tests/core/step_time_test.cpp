#include "editor/step_time.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "programmer/program_image.h"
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
    {999999, "999.999"},
    {1000000, "1000"},
    {2000000, "2000"},
    {1001000, "1001"},
    {1234567, "1234.567"},  // "%g" would give "1234.57": 1234570 ms
    {1234560, "1234.56"},
    {8388607, "8388.607"},
    {10000010, "10000.01"},
    {999999999, "999999.999"},
    {1000000000, "1e+06"},  // "%g" reads back: kept
    {4294966296u, "4294966.296"},
    {4294967295u, "4294967.295"},
};

struct ParseCase {
    const char* text;
    std::uint32_t timeMs;
};

const ParseCase kParseCases[] = {
    {"", 0},
    {"1,5", 1500},  // a comma is a decimal point as well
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
    // Exact decimals: through a double, 1.001 * 1000 is 1000.9999999999999.
    {"1.001", 1001},
    {"28.8", 28800},
    {"8388.607", 8388607},
    {"0.9999999999999999999", 999},
    {"1001e-3", 1001},
    {"0.001001e3", 1001},
    {"00000000000000000000001.5", 1500},
    {"1.500000000000000000000000001", 1500},
    // The signed 64-bit range of milliseconds: inside, the low 32 bits;
    // from 2^63 ms on, 0; -2^63 ms itself is inside.
    {"9223372036854775", 4294966488u},
    {"9223372036854775.807", 4294967295u},
    {"9223372036854775.808", 0},
    {"9223372036854776", 0},
    {"-9223372036854774", 1808},
    {"-9223372036854775.807", 1},
    {"-9223372036854775.808", 0},  // -2^63 ms: in range, and its low 32 bits are 0
    {"-9223372036854775.8081", 0},
    {"-9223372036854775.809", 0},
    {"1e16", 0},
    {"0e99999999", 0},
    {"-9.3e15", 0},
    {"1e400", 0},  // beyond double
    {"1e-400", 0},
    {"inf", 0},
    {"-infinity", 0},
    {"nan", 0},
    {"0x10", 0},  // hexadecimal is not a typed time
    // One comma stands for the decimal point wherever "." may.
    {",5", 500},
    {"1,", 1000},
    {"0,0015", 1},
    {"1,5e3", 1500000},
    {"-1,5", 4294965796u},
    {" 2,25", 2250},
    {",", 0},
    {"1,,5", 0},
    {"1,5,", 0},
    {"1,5.0", 0},  // a comma and a point together do not read
    {"1.5,0", 0},
    {"1.,5", 0},
    {"1e3,5", 0},  // no decimal point in the exponent
};

struct CheckCase {
    const char* text;
    StepTimeCheck check;
};

const CheckCase kCheckCases[] = {
    {"1", StepTimeCheck::Fine},
    {"0", StepTimeCheck::Fine},
    {"-0", StepTimeCheck::Fine},
    {"-0,000", StepTimeCheck::Fine},
    {"+0.5", StepTimeCheck::Fine},
    {"1,5", StepTimeCheck::Fine},
    {"0.0001", StepTimeCheck::Fine},  // under a millisecond: 0 ms, as near as it gets
    {"1e-400", StepTimeCheck::Fine},
    {"8388.607", StepTimeCheck::Fine},  // the longest step the image holds
    {"8388,607", StepTimeCheck::Fine},
    {"8388.6079", StepTimeCheck::Fine},  // truncated to 8388607 ms
    {"8.388607e3", StepTimeCheck::Fine},
    {"", StepTimeCheck::NotANumber},
    {" ", StepTimeCheck::NotANumber},
    {"abc", StepTimeCheck::NotANumber},
    {"1..5", StepTimeCheck::NotANumber},
    {"1,5.0", StepTimeCheck::NotANumber},
    {"1e", StepTimeCheck::NotANumber},
    {"-", StepTimeCheck::NotANumber},
    {"1.5s", StepTimeCheck::NotANumber},
    {"inf", StepTimeCheck::NotANumber},
    {"nan", StepTimeCheck::NotANumber},
    {"-1", StepTimeCheck::Negative},
    {"-0.0001", StepTimeCheck::Negative},  // reads 0 ms, but was typed below 0
    {"-1,5", StepTimeCheck::Negative},
    {"-8388.607", StepTimeCheck::Negative},
    {"-1e400", StepTimeCheck::Negative},
    {"-1e-400", StepTimeCheck::Negative},
    {"8388.608", StepTimeCheck::TooLong},
    {"8388608e-3", StepTimeCheck::TooLong},
    {"1234567", StepTimeCheck::TooLong},
    {"4294967.296", StepTimeCheck::TooLong},       // reads 0 ms: 2^32 wrapped
    {"9223372036854776", StepTimeCheck::TooLong},  // past 2^63 ms: reads 0 ms
    {"1e400", StepTimeCheck::TooLong},             // past the double's range
    {"1000e306", StepTimeCheck::TooLong},          // 1e309
    {"0.001e309", StepTimeCheck::TooLong},         // 1e306 s: past 2^63 ms
    {"1e99999999999999999999", StepTimeCheck::TooLong},
    {"100e-400", StepTimeCheck::Fine},  // 1e-398, tiny
};

void ExpectTables()
{
    for (const FormatCase& c : kFormatCases)
        EXPECT_EQ(FormatStepTime(c.timeMs), c.text) << c.timeMs;
    for (const ParseCase& c : kParseCases)
        EXPECT_EQ(ParseStepTime(c.text), c.timeMs) << '"' << c.text << '"';
    for (const CheckCase& c : kCheckCases)
        EXPECT_EQ(CheckStepTime(c.text), c.check) << '"' << c.text << '"';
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

TEST(StepTime, CheckAgreesWithTheReading)
{
    // A text judged fine gives the controller what it reads as; one that
    // does not read counts as 0 ms.
    for (const CheckCase& c : kCheckCases) {
        if (c.check == StepTimeCheck::Fine) {
            EXPECT_LE(ParseStepTime(c.text), kLongestStepTimeMs) << '"' << c.text << '"';
        }
        if (c.check == StepTimeCheck::NotANumber) {
            EXPECT_EQ(ParseStepTime(c.text), 0u) << '"' << c.text << '"';
        }
    }
}

TEST(StepTime, LongestTimeIsTheLongestTheImageHolds)
{
    const struct {
        std::uint32_t timeMs;
        std::uint8_t timing[3];
    } cases[] = {{kLongestStepTimeMs, {0x7F, 0xFF, 0xFF}}, {kLongestStepTimeMs + 1, {0x00, 0x00, 0x00}}};
    for (const auto& c : cases) {
        std::vector<std::uint8_t> record;
        AppendStepRecord(record, ColorStep{c.timeMs, false, 0, 0, 0});
        ASSERT_EQ(record.size(), 6u);
        EXPECT_EQ(record[0], c.timing[0]) << c.timeMs;
        EXPECT_EQ(record[1], c.timing[1]) << c.timeMs;
        EXPECT_EQ(record[2], c.timing[2]) << c.timeMs;
    }
    EXPECT_EQ(FormatStepTime(kLongestStepTimeMs), "8388.607");
    EXPECT_EQ(CheckStepTime(FormatStepTime(kLongestStepTimeMs)), StepTimeCheck::Fine);
    EXPECT_EQ(CheckStepTime(FormatStepTime(kLongestStepTimeMs + 1)), StepTimeCheck::TooLong);
}

TEST(StepTime, TypedCharacters)
{
    for (char32_t c : std::u32string(U"0123456789.,-+eE"))
        EXPECT_TRUE(IsStepTimeCharacter(c)) << std::uint32_t(c);
    for (char32_t c : std::u32string(U"aAfxX _;:/*'\"\t\u0663\uFF11\u00B7\u066B"))
        EXPECT_FALSE(IsStepTimeCharacter(c)) << std::uint32_t(c);
}

TEST(StepTime, FieldTakesTimeCharactersUpToItsLimit)
{
    const struct {
        const char* inserted;
        std::size_t held;
        const char* taken;
    } cases[] = {
        {"5", 0, "5"},
        {"5", 6, "5"},
        {"5", 7, ""},  // a typed character beyond seven
        {"5", 8, ""},  // a field the program filled past the limit
        {"a", 0, ""},
        {"\xC3\xAA", 0, ""},      // composed "e" with a circumflex
        {"\xEF\xBC\x91", 0, ""},  // a full-width digit one from an input method
        {"1.5", 0, "1.5"},
        {"1.5", 5, "1."},  // a paste is cut at the limit
        {"12345678.5", 0, "1234567"},
        {"-1,5e+3", 0, "-1,5e+3"},
        {"abc", 0, ""},
        {"1.5 ", 0, ""},  // all of it, or nothing
        {"1a", 0, ""},
        {"", 3, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TimeFieldInsertion(c.inserted, c.held, 7), c.taken) << '"' << c.inserted << "\" into " << c.held;
}

TEST(StepTime, FormatIsPrintfWhereThatReadsBack)
{
    // Where printf's "%g" in the C locale reads back as the same time, the
    // field shows exactly that; compare over a wide spread of times,
    // including six-digit rounding boundaries.
    int kept = 0;
    for (std::uint64_t ms = 0; ms <= 4294967295u; ms = ms * 3 + 7) {
        for (std::uint64_t near : {ms, ms + 1, ms + 5, ms + 499, ms + 500}) {
            if (near > 4294967295u)
                continue;
            char general[32];
            std::snprintf(general, sizeof general, "%g", static_cast<double>(near) / 1000.0);
            if (ParseStepTime(general) == near) {
                EXPECT_EQ(FormatStepTime(static_cast<std::uint32_t>(near)), general) << near;
                ++kept;
            }
        }
    }
    EXPECT_GT(kept, 50);
}

// Whether every time in [first, last] reads back from its own text; the
// first that does not, else nothing. Split over every core.
std::optional<std::uint32_t> FirstChangedTime(std::uint64_t first, std::uint64_t last)
{
    const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    std::vector<std::optional<std::uint32_t>> changed(threads);
    std::vector<std::thread> workers;
    const std::uint64_t count = last - first + 1;
    for (unsigned t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            for (std::uint64_t ms = first + count * t / threads; ms < first + count * (t + 1) / threads; ++ms) {
                if (ParseStepTime(FormatStepTime(std::uint32_t(ms))) != ms) {
                    changed[t] = std::uint32_t(ms);
                    return;
                }
            }
        });
    }
    for (std::thread& worker : workers)
        worker.join();
    for (const std::optional<std::uint32_t>& ms : changed) {
        if (ms)
            return ms;
    }
    return std::nullopt;
}

TEST(StepTime, EveryTimeReadsBackFromItsText)
{
    // Open shows each step's time and Save reads it back from the text: no
    // 32-bit time may change on the way. Every time up to 2^24 ms (past the
    // longest the controller holds, and both ways of showing a time); above,
    // a time's text depends on its whole seconds' digits and its three
    // decimals, so every millisecond of whole seconds of every length, near
    // every power of ten and at the top of the range, and a stride through
    // the rest. HALVET_FULL_TIME_SWEEP=1 checks all 2^32 instead (some
    // minutes).
    constexpr std::uint64_t kLast = 4294967295u;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;
    const char* full = std::getenv("HALVET_FULL_TIME_SWEEP");
    if (full != nullptr && std::string(full) == "1") {
        ranges.push_back({0, kLast});
    } else {
        ranges.push_back({0, (std::uint64_t(1) << 24) - 1});
        for (std::uint64_t power = 10000000; power <= kLast; power *= 10)
            ranges.push_back({power - 100000, std::min(power + 100000, kLast)});
        ranges.push_back({kLast - 1000000, kLast});
        for (std::uint64_t second = 16777; second * 1000 + 999 <= kLast; second += 997)
            ranges.push_back({second * 1000, second * 1000 + 999});
    }
    for (const auto& [first, last] : ranges) {
        if (const std::optional<std::uint32_t> ms = FirstChangedTime(first, last)) {
            ADD_FAILURE() << *ms << " ms shows as " << FormatStepTime(*ms) << " and reads back as "
                          << ParseStepTime(FormatStepTime(*ms));
        }
    }
}

}  // namespace

// When a change the X server told of came on the screen: by the time told,
// and after the last request of ours carried out before it.
#include <gtest/gtest.h>

#include "programmer/told_changes.h"

namespace {

using Clock = ToldChanges::Clock;
using std::chrono::microseconds;
using std::chrono::milliseconds;

const Clock::time_point t0 = Clock::time_point(std::chrono::hours(10));

Clock::time_point At(double ms)
{
    return t0 + microseconds(std::int64_t(ms * 1000));
}

TEST(ToldChanges, BoundsAChangeByTheMarksCarriedOutBeforeItAndByItsTime)
{
    struct Case {
        const char* what;
        std::vector<ToldChanges::Change> changes;
        double readAfterMs;
        double firstMs;  // the span expected
        double lastMs;
    };
    // The floor, request 100, left at 0 ms; marks 101 to 104 left a quarter
    // of a millisecond apart from 1 ms on; a read, 105, left at 2 ms.
    const Case cases[] = {
        {"told at once, in the millisecond after mark 102", {{102, At(1.0)}}, 2.2, 1.25, 2.2},
        {"told 6 ms late, the server held up after drawing: still after mark 102", {{102, At(7.0)}}, 7.1, 1.25, 7.1},
        {"the time told and its lag bound it before the read's reply", {{104, At(1.0)}}, 9.0, 1.75, 3.0},
        {"with several, after the first in the server's order, by the last told",
         {{103, At(1.0)}, {101, At(1.0)}, {104, At(4.0)}},
         9.0,
         1.0,
         6.0},
        {"after the floor only, with no mark carried out before it", {{100, At(0.0)}}, 9.0, 0.0, 2.0},
        {"a request not kept: the latest kept before it", {{107, At(3.0)}}, 9.0, 2.0, 5.0},
        // The server's own time told before it: the later bound holds.
        {"after the server's time told before it, later than the marks", {{101, At(4.0), At(3.0)}}, 9.0, 3.0, 6.0},
        {"after mark 104, later than the server's time told", {{104, At(4.0), At(1.5)}}, 9.0, 1.75, 6.0},
        {"with several, the time told before the first of them",
         {{101, At(4.0), At(3.0)}, {102, At(5.0), At(4.5)}},
         9.0,
         3.0,
         7.0},
    };
    ToldChanges told{milliseconds(2)};  // a server reading a coarse clock
    told.Sent(99, At(-1.0));            // before the floor: never a bound
    for (int mark = 0; mark < 4; ++mark) {
        told.Sent(std::uint16_t(101 + mark), At(1.0 + 0.25 * mark));
    }
    told.Sent(105, At(2.0));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<ToldChanges::Span> span = told.SpanOf(c.changes, 100, At(0.0), At(c.readAfterMs));
        ASSERT_TRUE(span.has_value());
        EXPECT_EQ(span->first, At(c.firstMs));
        EXPECT_EQ(span->last, At(c.lastMs));
    }
}

TEST(ToldChanges, TakesTheTimeToldAsLateAsTheServersClockMayLag)
{
    struct Case {
        double coarseMs;  // how fine this machine's coarse clock counts
        double lagMs;
    };
    const Case cases[] = {
        {4.0, 1.0},   // the server reads the fine clock: within its millisecond
        {10.0, 1.0},  //
        {1.0, 2.0},   // the coarse one, a millisecond behind at most
        {0.5, 1.5},   //
        {0.0, 2.0},   // not known
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.coarseMs);
        EXPECT_EQ(ToldChanges::LagOf(microseconds(std::int64_t(c.coarseMs * 1000))),
                  microseconds(std::int64_t(c.lagMs * 1000)));
    }
    // A change told in the millisecond from 4 ms on, with the fine clock.
    ToldChanges told{milliseconds(1)};
    told.Sent(101, At(1.0));
    const std::optional<ToldChanges::Span> span = told.SpanOf({{101, At(4.0)}}, 100, At(0.0), At(9.0));
    ASSERT_TRUE(span.has_value());
    EXPECT_EQ(span->first, At(1.0));
    EXPECT_EQ(span->last, At(5.0));
}

TEST(ToldChanges, CountsRequestsAcrossTheWrapOfTheirNumbers)
{
    ToldChanges told;
    told.Sent(65534, At(0.0));
    told.Sent(65535, At(1.0));
    told.Sent(0, At(2.0));
    told.Sent(1, At(3.0));
    EXPECT_EQ(told.LeftBy(65534, At(0.0), 0), At(2.0));
    EXPECT_EQ(told.LeftBy(65534, At(0.0), 65535), At(1.0));
    EXPECT_EQ(told.LeftBy(0, At(2.0), 1), At(3.0));
    EXPECT_EQ(told.LeftBy(1, At(3.0), 1), At(3.0)) << "requests before the floor bound nothing";
}

TEST(ToldChanges, TakesTimesThatContradictEachOtherForNoneAtAll)
{
    ToldChanges told;
    told.Sent(101, At(5.0));
    // Told at a time before the mark it came after had left: not this
    // machine's clock.
    EXPECT_FALSE(told.SpanOf({{101, At(1.0)}}, 100, At(0.0), At(9.0)).has_value());
    EXPECT_FALSE(told.SpanOf({}, 100, At(0.0), At(9.0)).has_value());
    // The server's time told before a change later than it came.
    EXPECT_FALSE(told.SpanOf({{101, At(6.0), At(8.5)}}, 100, At(0.0), At(9.0)).has_value());
}

TEST(ToldChanges, KeepsOnlyTheLatestRequests)
{
    ToldChanges told;
    for (int request = 0; request < 1000; ++request) {
        told.Sent(std::uint16_t(request), At(request));
    }
    EXPECT_EQ(told.LeftBy(0, At(-1.0), 999), At(999.0));
    EXPECT_EQ(told.LeftBy(0, At(-1.0), 10), At(-1.0)) << "long forgotten: the floor's time";
}

}  // namespace

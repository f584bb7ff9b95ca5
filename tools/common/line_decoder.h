#pragma once
// The receiving end of the optical line code, for our own receiver and its
// tests: what a controller held against the panel would read. No toolkit here.
//
// The input is what a light sensor (or a program sampling one pixel of the
// panel) sees: a level over time. Every change of level is a flip of the
// panel; the time between two flips is one segment of the line code.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

// One look at the sampled point: true when it is light.
struct LineSample {
    double timeMs = 0;  // any steady clock, in milliseconds
    bool light = false;
    // The look was taken somewhere within timeMs +- spreadMs (a look through
    // the X server: half its round trip).
    double spreadMs = 0;
};

// What one segment of a byte carries.
enum class SegmentKind {
    RestLeadIn,      // phase 0: rest picture, 50 ms (not measurable for byte 0)
    InvertedLeadIn,  // phase 1: inverted picture, 50 ms
    ZeroBit,         // a 0 bit: 50 ms
    OneBit,          // a 1 bit: 100 ms
};
constexpr int kSegmentKindCount = 4;
const char* SegmentKindName(SegmentKind kind);

struct Segment {
    SegmentKind kind = SegmentKind::RestLeadIn;
    std::size_t byteIndex = 0;
    int phase = 0;  // 0 and 1 the lead-in, 2 to 9 the bits
    double measuredMs = 0;
    double nominalMs = 0;
    // The flips that bound it, each placed in the middle of the time
    // between the looks around it (the last at the old level, the first at
    // the new), and how long that time was: a flip is known to within half
    // its gap.
    double startMs = 0;
    double endMs = 0;
    double startGapMs = 0;
    double endGapMs = 0;

    double ErrorMs() const { return measuredMs - nominalMs; }
    // How far the true length may be from measuredMs.
    double UncertaintyMs() const { return (startGapMs + endGapMs) / 2; }
};

// Segments shorter than this are short (50 ms), others long (100 ms): the midpoint.
constexpr double kSegmentThresholdMs = 75;
// A rest at least this long before a flip to the inverted picture marks the
// start of a transmission (the countdown is 3 s; no segment is over 100 ms).
constexpr double kStartGapMs = 500;

// One transmission as received: from the first flip after a long rest to
// the last byte's closing flip.
struct Transmission {
    // Every byte whose closing flip was seen, in order.
    std::vector<std::uint8_t> bytes;
    // Every segment of those bytes (byte 0 has no measurable rest lead-in).
    std::vector<Segment> segments;
    // Bytes whose lead-in was not two short segments: a flip came late there.
    // Framing is by count of flips and is kept; the byte is still decoded.
    std::vector<std::size_t> leadInFaults;
    // The flip that began byte 0's inverted lead-in, and the closing flip of
    // the last byte in `bytes` (equal to firstFlipMs while there is none).
    double firstFlipMs = 0;
    double lastFlipMs = 0;
    // Ended inside a byte (a long pause or the end of the samples); the
    // partial byte is not in `bytes`.
    bool brokenOff = false;
    // The segments of that partial byte, as far as they came: where a
    // sender broke off, they show why.
    std::vector<Segment> partial;

    // The size the image announces in its outer length byte (n - 3); 0 while
    // fewer than two bytes have arrived.
    std::size_t AnnouncedSize() const;
    // All announced bytes are here.
    bool Complete() const;
    double MeasuredMs() const { return lastFlipMs - firstFlipMs; }
    // The same span as MeasuredMs, nominal: the sum of the segments' lengths.
    double NominalMs() const;
};

struct Reception {
    // The level of the rest picture at the sampled point (the first sample's).
    bool restLight = false;
    // In order; each began after a rest of at least kStartGapMs.
    std::vector<Transmission> transmissions;
    // Every flip of the trace, in or out of a transmission.
    std::vector<double> flipsMs;
};

// A change of level as the looks saw it: at some time within this span,
// from the earliest the last look at the old level could have been taken
// to the latest the first at the new level could.
struct ObservedFlip {
    double earliestMs = 0;
    double latestMs = 0;
};

// The changes in a trace of looks in time order.
std::vector<ObservedFlip> FlipsOf(const std::vector<LineSample>& samples);

// The flips two receivers saw looking at the same point at the same time
// (two threads on two processors, so that one held up does not blind the
// receiver), as one list: a flip both saw lies where both spans allow;
// where one looked away and saw fewer flips, the other's count.
std::vector<ObservedFlip> MergeFlips(const std::vector<ObservedFlip>& a, const std::vector<ObservedFlip>& b);

// Decodes the flips that followed a first look at the rest level (light
// or not) at firstLookMs. A flip is taken to be midway in its span, so a
// late look costs only half its lateness.
Reception DecodeFlips(bool restLight, double firstLookMs, const std::vector<ObservedFlip>& flips);

// Decodes a trace. Samples are in time order: every look at the point, or
// at least the first one and the looks on both sides of each change. A flip
// is taken to be midway between the last look at the old level and the
// first at the new one (their spreads included).
Reception DecodeLine(const std::vector<LineSample>& samples);

// The frames of a program image, as the controller checks them.
struct FrameCheck {
    bool outerStart = false;     // byte 0 is 0x57
    bool outerLength = false;    // byte 1 is n - 3
    bool innerStart = false;     // byte 2 is 0x57
    bool innerLength = false;    // byte 3 is n - 5
    bool offsets = false;        // end offset is n - 6; switched offset 2 + 6k, not past it
    bool innerChecksum = false;  // byte n - 2 is the sum of bytes 3 .. n - 3
    bool outerChecksum = false;  // byte n - 1 is the sum of bytes 1 .. n - 2

    bool Verified() const
    {
        return outerStart && outerLength && innerStart && innerLength && offsets && innerChecksum && outerChecksum;
    }
};
// Checks any bytes; fewer than 8 verify nothing.
FrameCheck CheckProgramImage(const std::vector<std::uint8_t>& image);

// Timing errors (measured - nominal) of segments, in milliseconds.
struct ErrorSummary {
    std::size_t count = 0;
    double medianMs = 0;
    double p99Ms = 0;  // nearest rank
    double maxMs = 0;  // the latest one
};
// Of the segments of one kind, or of all when no kind is given.
ErrorSummary SummariseErrors(const std::vector<Segment>& segments, std::optional<SegmentKind> kind = std::nullopt);

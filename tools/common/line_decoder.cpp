#include "common/line_decoder.h"

#include <algorithm>
#include <cmath>

#include "programmer/line_code.h"

namespace {

constexpr std::uint8_t kStartByte = 0x57;

// The byte under way, until its closing flip.
struct ByteInProgress {
    int position = 0;  // the phase of the segment running now (0..9)
    std::uint8_t value = 0;
    bool leadInFault = false;
    std::vector<Segment> segments;
};

// A flip as the decoder places it: midway between the looks around it.
struct Flip {
    double ms = 0;
    double gapMs = 0;  // between those looks
};

// Ends the segment at `progress.position`, from flip `start` to flip `end`.
// Returns true when that was the byte's last bit, i.e. `end` was its
// closing flip.
bool EndSegment(ByteInProgress& progress, std::size_t byteIndex, const Flip& start, const Flip& end)
{
    const double measuredMs = end.ms - start.ms;
    const bool isLong = measuredMs >= kSegmentThresholdMs;
    Segment segment;
    segment.byteIndex = byteIndex;
    segment.phase = progress.position;
    segment.measuredMs = measuredMs;
    segment.startMs = start.ms;
    segment.endMs = end.ms;
    segment.startGapMs = start.gapMs;
    segment.endGapMs = end.gapMs;
    if (progress.position < 2) {
        segment.kind = progress.position == 0 ? SegmentKind::RestLeadIn : SegmentKind::InvertedLeadIn;
        segment.nominalMs = kShortPhaseMs;
        // A long lead-in is a late flip, not a lost one: every flip is seen,
        // so the count of flips still frames the byte.
        progress.leadInFault = progress.leadInFault || isLong;
    } else {
        segment.kind = isLong ? SegmentKind::OneBit : SegmentKind::ZeroBit;
        segment.nominalMs = isLong ? kLongPhaseMs : kShortPhaseMs;
        if (isLong) {
            progress.value = std::uint8_t(progress.value | (1u << (progress.position - 2)));
        }
    }
    progress.segments.push_back(segment);
    ++progress.position;
    return progress.position == kPhasesPerByte;
}

}  // namespace

const char* SegmentKindName(SegmentKind kind)
{
    switch (kind) {
        case SegmentKind::RestLeadIn:
            return "rest lead-in";
        case SegmentKind::InvertedLeadIn:
            return "inverted lead-in";
        case SegmentKind::ZeroBit:
            return "0 bit";
        case SegmentKind::OneBit:
            return "1 bit";
    }
    return "?";
}

std::size_t Transmission::AnnouncedSize() const
{
    return bytes.size() < 2 ? 0 : std::size_t(bytes[1]) + 3;
}

bool Transmission::Complete() const
{
    const std::size_t announced = AnnouncedSize();
    return announced != 0 && bytes.size() >= announced;
}

double Transmission::NominalMs() const
{
    double ms = 0;
    for (const Segment& segment : segments) {
        ms += segment.nominalMs;
    }
    return ms;
}

std::vector<ObservedFlip> FlipsOf(const std::vector<LineSample>& samples)
{
    std::vector<ObservedFlip> flips;
    if (samples.empty()) {
        return flips;
    }
    bool level = samples.front().light;
    // The earliest the last look could have been taken.
    double previousMs = samples.front().timeMs - samples.front().spreadMs;
    for (const LineSample& sample : samples) {
        const double lookedBeforeMs = previousMs;
        previousMs = sample.timeMs - sample.spreadMs;
        if (sample.light != level) {
            level = sample.light;
            flips.push_back({lookedBeforeMs, sample.timeMs + sample.spreadMs});
        }
    }
    return flips;
}

std::vector<ObservedFlip> MergeFlips(const std::vector<ObservedFlip>& a, const std::vector<ObservedFlip>& b)
{
    struct Tagged {
        ObservedFlip flip;
        int from;
    };
    std::vector<Tagged> all;
    for (const ObservedFlip& flip : a) {
        all.push_back({flip, 0});
    }
    for (const ObservedFlip& flip : b) {
        all.push_back({flip, 1});
    }
    std::sort(all.begin(), all.end(),
              [](const Tagged& x, const Tagged& y) { return x.flip.earliestMs < y.flip.earliestMs; });
    std::vector<ObservedFlip> merged;
    for (std::size_t first = 0; first < all.size();) {
        // A cluster: flips whose spans overlap, one after another. Each
        // flip of the panel lies in the span of every look that saw it, so
        // one flip seen by both falls in one cluster.
        std::size_t last = first + 1;
        double reach = all[first].flip.latestMs;
        while (last < all.size() && all[last].flip.earliestMs <= reach) {
            reach = std::max(reach, all[last].flip.latestMs);
            ++last;
        }
        std::vector<ObservedFlip> seen[2];
        for (std::size_t i = first; i < last; ++i) {
            seen[all[i].from].push_back(all[i].flip);
        }
        if (seen[0].size() == seen[1].size()) {
            // The same flips, seen twice: each is where both looks allow.
            for (std::size_t i = 0; i < seen[0].size(); ++i) {
                const ObservedFlip both{std::max(seen[0][i].earliestMs, seen[1][i].earliestMs),
                                        std::min(seen[0][i].latestMs, seen[1][i].latestMs)};
                merged.push_back(both.earliestMs <= both.latestMs ? both : seen[0][i]);
            }
        } else {
            // One looked away and saw fewer (a pair of flips, or an odd
            // number as one): the other's flips are the panel's.
            const std::vector<ObservedFlip>& more = seen[0].size() > seen[1].size() ? seen[0] : seen[1];
            merged.insert(merged.end(), more.begin(), more.end());
        }
        first = last;
    }
    return merged;
}

Reception DecodeLine(const std::vector<LineSample>& samples)
{
    if (samples.empty()) {
        return Reception();
    }
    return DecodeFlips(samples.front().light, samples.front().timeMs, FlipsOf(samples));
}

Reception DecodeFlips(bool restLight, double firstLookMs, const std::vector<ObservedFlip>& observed)
{
    Reception reception;
    reception.restLight = restLight;

    bool level = restLight;
    Flip levelSince{firstLookMs, 0};
    bool inTransmission = false;
    ByteInProgress progress;

    auto endTransmission = [&] {
        if (inTransmission && progress.position != 0) {
            reception.transmissions.back().brokenOff = true;
            reception.transmissions.back().partial = progress.segments;
        }
        inTransmission = false;
    };

    for (const ObservedFlip& seen : observed) {
        // Placed midway in the time it is known to lie in.
        const Flip flip{(seen.earliestMs + seen.latestMs) / 2, seen.latestMs - seen.earliestMs};
        const double flipMs = flip.ms;
        const Flip start = levelSince;
        const double segmentMs = flipMs - start.ms;
        const bool wasRest = level == reception.restLight;
        level = !level;
        levelSince = flip;
        reception.flipsMs.push_back(flipMs);

        if (wasRest && segmentMs >= kStartGapMs) {
            // The first flip after the countdown: byte 0's inverted lead-in
            // begins. Whatever was under way has ended.
            endTransmission();
            reception.transmissions.emplace_back();
            reception.transmissions.back().firstFlipMs = flipMs;
            reception.transmissions.back().lastFlipMs = flipMs;
            inTransmission = true;
            progress = ByteInProgress();
            progress.position = 1;
            continue;
        }
        if (!inTransmission) {
            continue;  // flips of a transmission whose start was not seen
        }
        if (segmentMs >= kStartGapMs) {
            // Not a segment of the line code: the sender stopped or went away.
            endTransmission();
            continue;
        }
        Transmission& transmission = reception.transmissions.back();
        if (EndSegment(progress, transmission.bytes.size(), start, flip)) {
            if (progress.leadInFault) {
                transmission.leadInFaults.push_back(transmission.bytes.size());
            }
            transmission.bytes.push_back(progress.value);
            transmission.segments.insert(transmission.segments.end(), progress.segments.begin(),
                                         progress.segments.end());
            transmission.lastFlipMs = flipMs;
            // The next byte is measured from this closing flip on: lateness
            // within one byte never moves the next one.
            progress = ByteInProgress();
        }
    }
    endTransmission();
    return reception;
}

FrameCheck CheckProgramImage(const std::vector<std::uint8_t>& image)
{
    FrameCheck check;
    const std::size_t n = image.size();
    if (n < 8) {
        return check;
    }
    auto low = [](std::size_t value) { return std::uint8_t(value & 0xFFu); };
    auto sum = [&image](std::size_t first, std::size_t last) {
        unsigned total = 0;
        for (std::size_t i = first; i <= last; ++i) {
            total += image[i];
        }
        return std::uint8_t(total & 0xFFu);
    };
    check.outerStart = image[0] == kStartByte;
    check.outerLength = image[1] == low(n - 3);
    check.innerStart = image[2] == kStartByte;
    check.innerLength = image[3] == low(n - 5);
    const unsigned switchedOffset = image[4];
    const unsigned endOffset = image[5];
    check.offsets =
        endOffset == low(n - 6) && switchedOffset >= 2 && (switchedOffset - 2) % 6 == 0 && switchedOffset <= endOffset;
    check.innerChecksum = image[n - 2] == sum(3, n - 3);
    check.outerChecksum = image[n - 1] == sum(1, n - 2);
    return check;
}

ErrorSummary SummariseErrors(const std::vector<Segment>& segments, std::optional<SegmentKind> kind)
{
    std::vector<double> errors;
    for (const Segment& segment : segments) {
        if (!kind || segment.kind == *kind) {
            errors.push_back(segment.ErrorMs());
        }
    }
    ErrorSummary summary;
    summary.count = errors.size();
    if (errors.empty()) {
        return summary;
    }
    std::sort(errors.begin(), errors.end());
    const std::size_t n = errors.size();
    summary.medianMs = n % 2 ? errors[n / 2] : (errors[n / 2 - 1] + errors[n / 2]) / 2;
    const std::size_t rank = std::size_t(std::ceil(0.99 * double(n)));
    summary.p99Ms = errors[std::max<std::size_t>(rank, 1) - 1];
    summary.maxMs = errors.back();
    return summary;
}

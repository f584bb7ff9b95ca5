#include "programmer/transmission_sequence.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// The segment a flip ends: the phase before it, or the byte's last bit for
// the closing flip. Before phase 1 that is phase 0, the rest after the
// previous byte's closing flip.
TransmissionSequence::SegmentRef EndedBy(const TransmissionSequence::Pass& pass)
{
    const bool closing = pass.kind == TransmissionSequence::Pass::Kind::ClosingFlip;
    return {pass.index, closing ? kPhasesPerByte - 1 : pass.phase - 1};
}

double Ms(TransmissionSequence::Clock::duration duration)
{
    return std::chrono::duration<double, std::milli>(duration).count();
}

}  // namespace

void TransmissionSequence::SetScreenAccess(ScreenAccess access)
{
    m_access = access;
}

void TransmissionSequence::Start(const std::vector<std::uint8_t>& image)
{
    m_image = image;
    ++m_transmission;
    m_state = State::Countdown;
    m_running = true;
    m_completing = false;
    m_phase = -kCountdownPasses;
    m_index = 0;
    m_progress = 0;
    m_countdownBegan = false;
    m_anchored = false;
    m_sinceFirstFlipMs = 0;
    m_sinceLastFlipMs = 0;
    m_frames.Reset();
    m_framed = false;
    m_lastFlipFrame = 0;
    m_frameErrorMs = 0;
    m_probeAwaited = false;
    m_probeRandom = 2654435761u * m_transmission + 1;
    // Where nothing shows what the screen shows, the dialog can say so
    // from the countdown on.
    m_check = m_access == ScreenAccess::None ? Check::ServerOnly : Check::Unknown;
    m_screenReadable = false;
    m_awaitingShown = false;
    m_awaited = Awaited();
    m_flipShown = false;
    m_flips.clear();
    m_failure = Failure::None;
    m_failedSegment = SegmentRef();
}

bool TransmissionSequence::Stop()
{
    if (!m_running) {
        return false;
    }
    m_running = false;
    m_state = State::Stopped;
    return !m_completing;
}

TransmissionSequence::Pass TransmissionSequence::NextPass() const
{
    Pass pass;
    if (!IsActive()) {
        return pass;  // idle
    }
    pass.transmission = m_transmission;
    pass.phase = m_phase;
    pass.index = m_index;
    if (m_phase < 0) {
        pass.kind = Pass::Kind::Countdown;
        pass.sleepMs = kCountdownPassMs;
    } else if (std::size_t(m_index) >= m_image.size()) {
        // An empty image gets here at once. Any other ends with its last
        // closing flip shown: here only when that never came.
        pass.kind = Pass::Kind::Finish;
        pass.sleepMs = 0;
    } else if (m_phase == kPhasesPerByte) {
        pass.kind = Pass::Kind::ClosingFlip;
        pass.phase = kPhasesPerByte - 1;
        pass.sleepMs = 0;
    } else {
        pass.kind = Pass::Kind::Phase;
        pass.sleepMs = PhaseLengthsMs(m_image[std::size_t(m_index)])[std::size_t(m_phase)];
    }
    // The countdown's passes and the first byte's lead-in follow the
    // countdown's start; every flip after the first follows that flip on
    // the nominal timeline, or falls mid-frame; a pass without a flip comes
    // right after the flip before it.
    const auto afterCountdownStart = [this](std::uint32_t ms) {
        return m_countdownBegan ? m_countdownStart + std::chrono::milliseconds(ms) : Clock::time_point();
    };
    if (m_phase < 0) {
        pass.due = afterCountdownStart(std::uint32_t(m_phase + kCountdownPasses) * kCountdownPassMs);
    } else if (pass.kind == Pass::Kind::Finish) {
        pass.due = Clock::time_point();  // at once
    } else if (Flips(pass) && m_framed) {
        pass.onFrame = true;
        pass.frame = TargetFrame();
        pass.due = m_frames.MiddleOf(pass.frame);
    } else if (Flips(pass)) {
        pass.due = NominalFlipDue();
    } else if (m_anchored) {
        pass.due = m_framed ? m_lastFlipSent : m_firstFlip + std::chrono::milliseconds(m_sinceFirstFlipMs);
    } else {
        pass.due = afterCountdownStart(kCountdownMs);
    }
    return pass;
}

bool TransmissionSequence::Flips(const Pass& pass)
{
    return (pass.kind == Pass::Kind::Phase && pass.phase > 0) || pass.kind == Pass::Kind::ClosingFlip;
}

TransmissionSequence::Clock::time_point TransmissionSequence::NominalFlipDue() const
{
    if (m_anchored) {
        return m_firstFlip + std::chrono::milliseconds(m_sinceFirstFlipMs);
    }
    // The first flip: after the countdown and the first byte's rest lead-in.
    return m_countdownBegan ? m_countdownStart + std::chrono::milliseconds(kCountdownMs + kShortPhaseMs)
                            : Clock::time_point();
}

std::int64_t TransmissionSequence::TargetFrame() const
{
    if (!m_anchored) {
        // The first frame whose middle is not before the nominal time.
        const auto half = std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double, std::milli>(m_frames.PeriodMs() / 2));
        return m_frames.FrameOf(NominalFlipDue() + half);
    }
    return m_lastFlipFrame + m_frames.FramesFor(double(m_sinceLastFlipMs), m_frameErrorMs);
}

void TransmissionSequence::PlaceByFrames(bool framed)
{
    if (m_framed && !framed && m_anchored) {
        // The nominal timeline again, from the latest flip on.
        m_firstFlip = m_lastFlipSent - std::chrono::milliseconds(m_sinceFirstFlipMs - m_sinceLastFlipMs);
    }
    m_framed = framed;
}

TransmissionSequence::Clock::time_point TransmissionSequence::NextProbe() const
{
    // From shortly after the countdown began until shortly before its end:
    // the frames are found before the first flip.
    constexpr auto kFrom = std::chrono::milliseconds(150);
    constexpr auto kUntil = std::chrono::milliseconds(kCountdownMs - 200);
    if (m_state != State::Countdown || !m_countdownBegan || m_check == Check::ServerOnly) {
        return Clock::time_point();
    }
    Clock::time_point next = std::max(m_nextProbe, m_countdownStart + kFrom);
    if (m_probeAwaited) {
        // The next waits until this one has shown (or is given up): a
        // showing told late, after the next was drawn, would be taken for
        // the next one's.
        next = std::max(next, m_probe.sent + kProbeShowsWithin);
    }
    return next <= m_countdownStart + kUntil ? next : Clock::time_point();
}

void TransmissionSequence::Probed(const ScreenDrawing& drawing)
{
    // The next one 35 to 65 ms later, at random: more than a frame apart,
    // and never at a steady pace that a screen without frames would seem
    // to have.
    m_probeRandom = m_probeRandom * 1664525u + 1013904223u;
    m_probeGap = std::chrono::milliseconds(35 + (m_probeRandom >> 16) % 31);
    m_nextProbe = drawing.sent + m_probeGap;
    m_probeAwaited = drawing.ok;
    m_probe = drawing;
}

void TransmissionSequence::ProbeShown(Shown shown)
{
    if (!m_probeAwaited || shown.latest < m_probe.sent) {
        return;  // none awaited, or the showing of something drawn before it
    }
    m_probeAwaited = false;
    m_frames.Observe({m_probe.sent, m_probe.reached, shown.earliest, shown.latest, true});
    // Where it was told late, the next still comes at random after it.
    m_nextProbe = std::max(m_nextProbe, shown.earliest + m_probeGap);
}

void TransmissionSequence::PassEnded(const Pass& pass)
{
    if (pass.transmission != m_transmission) {
        return;  // a Start since: the new transmission keeps its counters
    }
    if (m_anchored) {
        m_sinceFirstFlipMs += pass.sleepMs;
        m_sinceLastFlipMs += pass.sleepMs;
    }
    switch (pass.kind) {
        case Pass::Kind::Countdown:
        case Pass::Kind::Phase:
            ++m_phase;  // at kPhasesPerByte the closing flip is due
            return;
        case Pass::Kind::ClosingFlip:
            ++m_index;
            m_phase = 0;
            return;
        case Pass::Kind::Idle:
        case Pass::Kind::Finish:
            return;
    }
}

TransmissionSequence::Section TransmissionSequence::BeginSection(const Pass& pass, Clock::time_point now)
{
    Section section;
    if (pass.transmission != m_transmission || pass.kind == Pass::Kind::Idle) {
        return section;
    }
    if (pass.kind == Pass::Kind::Countdown && m_running && !m_countdownBegan) {
        m_countdownBegan = true;
        m_countdownStart = now;
        m_nextProbe = now;
    }
    const bool flips =
        (pass.kind == Pass::Kind::Phase && pass.phase > 0 && m_running) || (pass.kind == Pass::Kind::ClosingFlip);
    if ((flips && m_awaitingShown) || (pass.kind == Pass::Kind::Finish && !m_image.empty())) {
        // The flip before this one never showed within its segment; or
        // every byte is sent, and the last closing flip never showed.
        FailIn(m_awaited.pass, Failure::NotShown);
        return section;
    }
    if (pass.kind == Pass::Kind::ClosingFlip) {
        // After a Stop within a byte the panel is already at rest; after a
        // Stop during the last bit the transmission still completes.
        section.carryOut = m_running || m_completing;
        section.flip = section.carryOut;
        // Whatever follows it, the rest it begins lasts at least the next
        // byte's first phase.
        section.showWithinMs = kShortPhaseMs;
        section.awaitShown = section.carryOut && std::size_t(pass.index) + 1 == m_image.size();
    } else if (m_running) {
        section.carryOut = true;
        switch (pass.kind) {
            case Pass::Kind::Countdown:
                section.countdown = -pass.phase;
                break;
            case Pass::Kind::Phase:
                if (pass.phase == 0 && pass.index == 0) {
                    m_state = State::Sending;
                    section.programming = true;
                    // The countdown is over: are there frames to place the
                    // flips by?
                    m_probeAwaited = false;
                    PlaceByFrames(m_frames.Fit());
                }
                section.gauge = ++m_progress;
                section.checkScreen = pass.phase == 0;
                section.flip = pass.phase > 0;
                section.showWithinMs = pass.sleepMs;
                break;
            case Pass::Kind::Finish:
                m_state = State::Done;
                m_running = false;
                section.done = true;
                break;
            case Pass::Kind::Idle:
            case Pass::Kind::ClosingFlip:
                break;
        }
    }
    if (section.flip && m_check == Check::Unknown) {
        // The countdown never saw the rest picture on the screen. Where the
        // screen can be read, the panel is covered or the screen blanked,
        // and nothing sent now would be seen. Where it may read black
        // although it shows the panel (a rootless XWayland), or could not
        // be read at all, the display server's word it is.
        if (m_access == ScreenAccess::Readable && m_screenReadable) {
            Fail(Failure::Unseen);
            section.flip = false;
            return section;
        }
        m_check = Check::ServerOnly;
        section.serverOnly = true;
        // The server carries out each flip at once, frames or not.
        PlaceByFrames(false);
    }
    if (section.flip) {
        m_awaitingShown = true;
        m_awaited = Awaited();
        m_awaited.pass = pass;
        m_awaited.showWithin = std::chrono::milliseconds(section.showWithinMs);
    }
    return section;
}

TransmissionSequence::FlipRecord* TransmissionSequence::RecordOf(const Pass& pass)
{
    if (m_flips.empty()) {
        return nullptr;
    }
    FlipRecord& last = m_flips.back();
    const bool closing = pass.kind == Pass::Kind::ClosingFlip;
    return last.index == pass.index && last.phase == pass.phase && last.closing == closing ? &last : nullptr;
}

bool TransmissionSequence::FlipDrawn(const Pass& pass, bool inverted, const ScreenDrawing& drawing)
{
    const Pass& awaited = m_awaited.pass;
    if (!IsActiveFor(pass) || !m_awaitingShown || m_awaited.drawn || awaited.kind != pass.kind ||
        awaited.index != pass.index || awaited.phase != pass.phase) {
        return false;  // not the flip of this transmission's latest section
    }
    FlipRecord record;
    record.index = pass.index;
    record.phase = pass.phase;
    record.closing = pass.kind == Pass::Kind::ClosingFlip;
    record.inverted = inverted;
    record.sent = drawing.sent;
    record.reached = drawing.reached;
    m_flips.push_back(record);
    if (m_framed) {
        // The frame the pass was given, however the frames were refitted
        // since.
        const std::int64_t target = pass.onFrame ? pass.frame : TargetFrame();
        if (m_anchored) {
            m_frameErrorMs += double(target - m_lastFlipFrame) * m_frames.PeriodMs() - double(m_sinceLastFlipMs);
        }
        m_lastFlipFrame = target;
    }
    if (!m_anchored) {
        // The timeline: the flips after this one follow it.
        m_anchored = true;
        m_firstFlip = drawing.sent;
        m_sinceFirstFlipMs = 0;
    }
    m_lastFlipSent = drawing.sent;
    m_sinceLastFlipMs = 0;
    if (!drawing.ok) {
        Fail(Failure::NotDrawn);
        return false;
    }
    if (m_check == Check::ServerOnly) {
        // The server's word: carried out into a viewable window.
        if (!drawing.viewable) {
            Fail(Failure::Hidden);
            return false;
        }
        FlipShown(pass, Shown{drawing.sent, drawing.reached});
        return IsActiveFor(pass);
    }
    m_awaited.drawn = true;
    m_awaited.picture = inverted ? PanelPicture::Inverted : PanelPicture::Rest;
    m_awaited.sent = drawing.sent;
    m_awaited.deadline = drawing.reached + m_awaited.showWithin;
    m_awaited.notBefore = drawing.sent;
    return true;
}

TransmissionSequence::Clock::time_point TransmissionSequence::FlipShowsFrom() const
{
    if (!AwaitsFlip() || !m_framed || !m_awaited.pass.onFrame) {
        return Clock::time_point();
    }
    return m_frames.BoundaryOf(m_awaited.pass.frame);
}

void TransmissionSequence::Looked(const ScreenLook& look)
{
    if (!IsActive()) {
        return;
    }
    if (AwaitsFlip()) {
        if (look.ok && look.picture == m_awaited.picture) {
            // The last look that did not see it bounds it from below.
            Shown shown{std::max(m_awaited.sent, m_awaited.notBefore), look.after};
            if (look.changeTimed) {
                // The display timed the changes at the panel's middle since
                // then: the flip came with one of them. However late the
                // worker got to look, that is when it showed.
                shown.earliest = std::max(shown.earliest, look.firstChange);
                shown.latest = std::min(shown.latest, look.lastChange);
            }
            FlipShown(m_awaited.pass, shown);
            return;
        }
        m_awaited.notBefore = look.before;
        if (look.after >= m_awaited.deadline) {
            // Covered, blanked, switched off, or a compositor that stalled.
            FlipNotShown(m_awaited.pass);
        }
        return;
    }
    if (m_check == Check::Unknown && m_state == State::Countdown) {
        m_screenReadable = m_screenReadable || look.ok;
        if (look.ok && look.picture == PanelPicture::Rest) {
            m_check = Check::Screen;
        }
    }
}

void TransmissionSequence::ScreenOn(bool on)
{
    if (!on) {
        Fail(Failure::ScreenOff);
    }
}

void TransmissionSequence::WindowsAbove(const ScreenBox& panel, const std::vector<ScreenBox>& above)
{
    if (m_check == Check::ServerOnly && CoversPanel(panel, above)) {
        Fail(Failure::Covered);
    }
}

bool TransmissionSequence::FocusLost()
{
    return m_check == Check::ServerOnly && Fail(Failure::FocusLost);
}

TransmissionSequence::State TransmissionSequence::FlipShown(const Pass& pass, Shown shown)
{
    const bool closing = pass.kind == Pass::Kind::ClosingFlip;
    if (!IsActiveFor(pass) || (!closing && pass.phase < 1)) {
        return m_state;  // not a flip of the transmission under way
    }
    m_awaitingShown = false;
    if (FlipRecord* record = RecordOf(pass)) {
        record->shown = true;
        record->when = shown;
        if (m_framed) {
            // The frames as the display's clock runs; where the flips no
            // longer show on them, the nominal timeline again.
            m_frames.Observe({record->sent, record->reached, shown.earliest, shown.latest, false});
            PlaceByFrames(m_frames.Found());
        }
    }
    const SegmentRef segment = EndedBy(pass);
    const std::uint32_t nominalMs = PhaseLengthsMs(m_image[std::size_t(pass.index)])[std::size_t(segment.phase)];
    // The first flip of a transmission ends no segment: the rest before it
    // has no set length.
    if (m_flipShown) {
        const Clock::duration nominal = std::chrono::milliseconds(nominalMs);
        const Clock::duration low = (shown.earliest - m_lastFlip.latest) - nominal;
        const Clock::duration high = (shown.latest - m_lastFlip.earliest) - nominal;
        // Within only when it is so wherever in their spans the two flips
        // really showed: a segment that may have been too long or too short
        // is never passed.
        if (high > kSegmentTolerance || low < -kSegmentTolerance) {
            FailIn(pass, Failure::Timing);
            m_failedSegment.errorLowMs = Ms(low);
            m_failedSegment.errorHighMs = Ms(high);
            return m_state;
        }
    }
    m_flipShown = true;
    m_lastFlip = shown;

    const bool lastByte = std::size_t(pass.index) + 1 == m_image.size();
    if (lastByte && closing) {
        m_state = State::Done;  // also after a Stop during the last bit
        m_running = false;
        m_completing = false;
    } else if (lastByte && pass.phase == kPhasesPerByte - 1) {
        m_completing = true;
    }
    return m_state;
}

bool TransmissionSequence::FlipNotShown(const Pass& pass)
{
    if (!IsActiveFor(pass)) {
        return false;
    }
    return FailIn(pass, Failure::NotShown);
}

bool TransmissionSequence::FailIn(const Pass& pass, Failure reason)
{
    if (!Fail(reason)) {
        return false;
    }
    m_failedSegment = EndedBy(pass);
    return true;
}

bool TransmissionSequence::Fail(Failure reason)
{
    if (!IsActive()) {
        return false;
    }
    m_state = State::Failed;
    m_running = false;
    m_completing = false;
    m_awaitingShown = false;
    m_failure = reason;
    return true;
}

std::string TransmissionSequence::FailureText() const
{
    if (m_state != State::Failed) {
        return std::string();
    }
    char text[128];
    // Counted from 1 for the user.
    const int byte = m_failedSegment.index + 1;
    switch (m_failure) {
        case Failure::Hidden:
            return "The window was hidden or minimised while sending";
        case Failure::NotDrawn:
            return "The panel could not be drawn on the screen";
        case Failure::ScreenOff:
            return "The screen was blanked or switched off while sending";
        case Failure::OffScreen:
            return "The panel is not on the screen";
        case Failure::Unseen:
            return "The panel could not be seen on the screen: is something covering it?";
        case Failure::NoDisplay:
            return "The display server could not be reached";
        case Failure::Covered:
            return "Another window covered the panel while sending";
        case Failure::FocusLost:
            return "Another window took the focus while sending";
        case Failure::NotShown:
            std::snprintf(text, sizeof text, "A flip did not show on the screen in time, in byte %d of %zu", byte,
                          m_image.size());
            return text;
        case Failure::Timing: {
            // The bound furthest from the nominal length made it fail.
            const double low = m_failedSegment.errorLowMs;
            const double high = m_failedSegment.errorHighMs;
            const double tolerance = Ms(kSegmentTolerance);
            const bool late = high > tolerance && (low >= -tolerance || std::fabs(high) >= std::fabs(low));
            const double far = std::ceil(std::fabs(late ? high : low));
            const double near = late ? low : high;
            const char* way = late ? "late" : "early";
            if (high - low < 2) {
                std::snprintf(text, sizeof text, "A flash came %.0f ms %s, in byte %d of %zu", far, way, byte,
                              m_image.size());
            } else if ((near > 0) == late && std::fabs(near) >= 1) {
                std::snprintf(text, sizeof text, "A flash came %.0f to %.0f ms %s, in byte %d of %zu",
                              std::floor(std::fabs(near)), far, way, byte, m_image.size());
            } else {
                std::snprintf(text, sizeof text, "A flash came up to %.0f ms %s, in byte %d of %zu", far, way, byte,
                              m_image.size());
            }
            return text;
        }
        case Failure::None:
            break;
    }
    return std::string();
}

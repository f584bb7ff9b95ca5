#include "programmer/transmission_sequence.h"

#include <cstdio>

#include "programmer/line_code.h"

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
    m_flipShown = false;
    m_failure = Failure::None;
    m_segmentError = {};
    m_failedByte = 0;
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
        // Only an empty image gets here: the last byte's closing flip ends
        // every other transmission.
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
    return pass;
}

void TransmissionSequence::PassEnded(const Pass& pass)
{
    if (pass.transmission != m_transmission) {
        return;  // a Start since: the new transmission keeps its counters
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

TransmissionSequence::Section TransmissionSequence::BeginSection(const Pass& pass)
{
    Section section;
    if (pass.transmission != m_transmission || pass.kind == Pass::Kind::Idle) {
        return section;
    }
    if (pass.kind == Pass::Kind::ClosingFlip) {
        // After a Stop within a byte the panel is already at rest; after a
        // Stop during the last bit the transmission still completes.
        section.carryOut = m_running || m_completing;
        section.flip = section.carryOut;
        return section;
    }
    if (!m_running) {
        return section;  // stopped or failed: the gauge keeps its value
    }
    section.carryOut = true;
    switch (pass.kind) {
        case Pass::Kind::Countdown:
            section.countdown = -pass.phase;
            break;
        case Pass::Kind::Phase:
            if (pass.phase == 0 && pass.index == 0) {
                m_state = State::Sending;
                section.programming = true;
            }
            section.gauge = ++m_progress;
            section.flip = pass.phase > 0;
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
    return section;
}

TransmissionSequence::State TransmissionSequence::FlipShown(const Pass& pass, Clock::time_point shownAt)
{
    const bool closing = pass.kind == Pass::Kind::ClosingFlip;
    if (pass.transmission != m_transmission || !IsActive() || (!closing && pass.phase < 1)) {
        return m_state;  // not a flip of the transmission under way
    }
    const auto phases = PhaseLengthsMs(m_image[std::size_t(pass.index)]);
    // The segment this flip ends: the phase before it, or the byte's last
    // bit for the closing flip. Before phase 1 that is phase 0, the rest
    // after the previous byte's closing flip; the first flip of a
    // transmission ends no segment (the rest before it has no set length).
    const std::uint32_t nominalMs = phases[std::size_t(closing ? kPhasesPerByte - 1 : pass.phase - 1)];
    if (m_flipShown) {
        const Clock::duration error = (shownAt - m_lastFlip) - std::chrono::milliseconds(nominalMs);
        if (error > kSegmentTolerance || error < -kSegmentTolerance) {
            Fail(Failure::Timing);
            m_segmentError = error;
            m_failedByte = pass.index;
            return m_state;
        }
    }
    m_flipShown = true;
    m_lastFlip = shownAt;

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

bool TransmissionSequence::Fail(Failure reason)
{
    if (!IsActive()) {
        return false;
    }
    m_state = State::Failed;
    m_running = false;
    m_completing = false;
    m_failure = reason;
    return true;
}

std::string TransmissionSequence::FailureText() const
{
    if (m_state != State::Failed) {
        return std::string();
    }
    switch (m_failure) {
        case Failure::Hidden:
            return "The window was hidden or minimised while sending";
        case Failure::NotDrawn:
            return "The panel could not be drawn on the screen";
        case Failure::Timing: {
            const bool late = m_segmentError > Clock::duration::zero();
            const auto off = std::chrono::ceil<std::chrono::milliseconds>(late ? m_segmentError : -m_segmentError);
            char text[96];
            std::snprintf(text, sizeof text, "A flash came %lld ms %s, in byte %d of %zu", (long long)off.count(),
                          late ? "late" : "early", m_failedByte + 1, m_image.size());
            return text;
        }
        case Failure::None:
            break;
    }
    return std::string();
}

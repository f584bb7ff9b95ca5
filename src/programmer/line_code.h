#pragma once
// The optical line code's timing, as the controller expects it. No toolkit here.
//
// Every byte is ten phases: a lead-in of two short phases, then one segment
// per bit, least significant bit first, long for a 1 and short for a 0.
// A transmission starts with a countdown of three seconds.

#include <array>
#include <cstdint>
#include <vector>

constexpr std::uint32_t kShortPhaseMs = 50;
constexpr std::uint32_t kLongPhaseMs = 100;
constexpr std::uint32_t kCountdownMs = 3000;

// Nominal length of one byte: 500 ms plus 50 ms for every 1 bit
// (0x00 -> 500, 0x57 -> 750, 0xFF -> 900).
std::uint32_t NominalByteMs(std::uint8_t byte);

// Nominal length of a whole transmission: the countdown plus every byte.
// The real one is longer: drawing and scheduling add to every phase.
std::uint64_t NominalTransmissionMs(const std::vector<std::uint8_t>& image);

// Phases of one byte.
constexpr int kPhasesPerByte = 10;

// The ten phase lengths of one byte, in the order they are sent: the rest
// lead-in, the inverted lead-in, then bits 0 to 7 (100 ms for a 1, 50 ms for a 0).
// The transmitter sleeps these lengths; the receiver measures against them.
std::array<std::uint32_t, kPhasesPerByte> PhaseLengthsMs(std::uint8_t byte);

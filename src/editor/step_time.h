#pragma once
// The time field's text: milliseconds shown as seconds, and read back.
// Locale-proof: "." is the decimal point whatever the user's locale.

#include <cstdint>
#include <string>

// "%g" of timeMs / 1000.0 (at most six significant digits), e.g. 1500 -> "1.5".
std::string FormatStepTime(std::uint32_t timeMs);

// Reads the whole text as seconds; ms = seconds * 1000 truncated toward zero
// into a signed 64-bit value, of which the low 32 bits are the result.
// Empty text, text left over, a value out of range, NaN or infinity give 0.
std::uint32_t ParseStepTime(const std::string& text);

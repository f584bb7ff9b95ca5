#pragma once
// The time field's text: milliseconds shown as seconds, and read back.
// Locale-proof: "." is the decimal point whatever the user's locale, and a
// typed "," is read as one too.

#include <cstddef>
#include <cstdint>
#include <string>

// The longest step the controller holds: the program image keeps 23 bits of
// a step's milliseconds beside its fade bit, so a longer time is cut.
constexpr std::uint32_t kLongestStepTimeMs = (1u << 23) - 1;  // 8388.607 s

// The time in seconds as the field shows it, with as many digits as it
// takes to read back as the same milliseconds: "%g" of timeMs / 1000.0 where
// that reads back (every time under 1000 s; 1500 -> "1.5"), else the exact
// decimal (8388607 -> "8388.607").
std::string FormatStepTime(std::uint32_t timeMs);

// Reads the whole text as seconds, with "." or "," (one of them, once) as
// the decimal point; ms = seconds * 1000, computed exactly from the decimal
// text and truncated toward zero into a signed 64-bit value, of which the low
// 32 bits are the result ("1.001" is 1001 ms). Empty text, text left over, a
// product outside the signed 64-bit range, "inf" and "nan" give 0.
std::uint32_t ParseStepTime(const std::string& text);

// What a time text gives the controller compared with what it says: Fine,
// or why the step will not run for the time the text shows.
enum class StepTimeCheck {
    Fine,
    NotANumber,  // does not read: the step counts as 0 s
    Negative,    // below 0 s: the step gets a wrapped, wrong time
    TooLong,     // beyond kLongestStepTimeMs: the controller cuts it
};
StepTimeCheck CheckStepTime(const std::string& text);

// The characters the time field takes from the user: the digits, the two
// decimal points, the signs and the exponent's "e" and "E".
bool IsStepTimeCharacter(char32_t c);

// What the time field takes of text the user puts in it, however it comes
// (typed, composed, from an input method, pasted, dropped): nothing unless
// every character is a time character, and then as much of it as leaves the
// field at most maxLength characters long. `held`: the characters the field
// keeps beside the new text. `inserted` is UTF-8.
std::string TimeFieldInsertion(const std::string& inserted, std::size_t held, std::size_t maxLength);

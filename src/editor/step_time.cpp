#include "editor/step_time.h"

#include <charconv>
#include <cstddef>
#include <system_error>

// std::to_chars and std::from_chars never look at the C or C++ locale, so the
// time field reads and shows the same text under any locale.

std::string FormatStepTime(std::uint32_t timeMs)
{
    // "%g": six significant digits, trailing zeros dropped, exponent form
    // from 1e6 s on (4294967295 ms shows as "4.29497e+06").
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, timeMs / 1000.0, std::chars_format::general, 6);
    return std::string(buffer, result.ptr);
}

namespace {

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool IsTextSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Seconds as typed: leading whitespace, an optional sign, digits with at most
// one '.', at least one digit, and an optional exponent with at least one
// digit. Nothing may follow. This is the decimal part of what strtod accepts
// in the C locale; its hexadecimal, "inf" and "nan" forms are not taken.
bool ReadSeconds(const std::string& text, double& seconds)
{
    const char* p = text.data();
    const char* const end = p + text.size();
    while (p != end && IsTextSpace(*p))
        ++p;
    bool negative = false;
    if (p != end && (*p == '+' || *p == '-'))
        negative = *p++ == '-';

    const char* const number = p;
    std::size_t digits = 0;
    for (; p != end && IsDigit(*p); ++p)
        ++digits;
    if (p != end && *p == '.') {
        for (++p; p != end && IsDigit(*p); ++p)
            ++digits;
    }
    if (digits == 0)
        return false;
    if (p != end && (*p == 'e' || *p == 'E')) {
        ++p;
        if (p != end && (*p == '+' || *p == '-'))
            ++p;
        const char* const exponent = p;
        while (p != end && IsDigit(*p))
            ++p;
        if (p == exponent)
            return false;  // "1e" leaves the "e" over
    }
    if (p != end)
        return false;

    // Out of the double's range fails; an underflow would be 0 ms anyway.
    double value = 0;
    const auto result = std::from_chars(number, end, value, std::chars_format::general);
    if (result.ec != std::errc() || result.ptr != end)
        return false;
    seconds = negative ? -value : value;
    return true;
}

}  // namespace

std::uint32_t ParseStepTime(const std::string& text)
{
    double seconds = 0;
    if (!ReadSeconds(text, seconds))
        return 0;
    const double ms = seconds * 1000.0;
    // Truncate toward zero into a signed 64-bit value; a product outside that
    // range (NaN and infinities included) gives 0.
    constexpr double kTwoTo63 = 9223372036854775808.0;
    if (!(ms >= -kTwoTo63 && ms < kTwoTo63))
        return 0;
    const auto wide = static_cast<std::int64_t>(ms);
    // The low 32 bits: -1 s is 4294966296 ms.
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(wide));
}

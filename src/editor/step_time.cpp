#include "editor/step_time.h"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <optional>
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

bool IsDecimalPoint(char c)
{
    return c == '.' || c == ',';
}

enum class Reading {
    Number,     // value holds it
    Malformed,  // not a number as typed
    Huge,       // a number beyond the double's range
    Tiny,       // a number too close to 0 for a double: 0 ms in any case
};

struct Seconds {
    Reading reading = Reading::Malformed;
    bool minus = false;    // a '-' sign
    bool nonzero = false;  // a digit other than 0
    double magnitude = 0;  // without the sign; when reading is Number
};

// The exponent's digits, held back from overflowing: beyond a million the
// number is far out of a double's range either way.
long SaturatedExponent(const char* first, const char* last)
{
    long value = 0;
    for (; first != last; ++first)
        value = std::min(value * 10 + (*first - '0'), 1000000L);
    return value;
}

// Seconds as typed: leading whitespace, an optional sign, digits with at most
// one decimal point ("." or ","), at least one digit, and an optional
// exponent with at least one digit. Nothing may follow. This is the decimal
// part of what strtod accepts in the C locale, with the comma of the
// comma-decimal locales; its hexadecimal, "inf" and "nan" forms are not taken.
Seconds ReadSeconds(const std::string& text)
{
    Seconds read;
    const char* p = text.data();
    const char* const end = p + text.size();
    while (p != end && IsTextSpace(*p))
        ++p;
    if (p != end && (*p == '+' || *p == '-'))
        read.minus = *p++ == '-';

    // The decimal exponent of the first digit other than 0, to tell a huge
    // number from a tiny one when the double's range is left.
    long leading = 0;
    std::string number;  // as from_chars takes it: "." for the decimal point
    std::size_t digits = 0;
    for (; p != end && IsDigit(*p); ++p) {
        read.nonzero = read.nonzero || *p != '0';
        if (read.nonzero)
            ++leading;
        number += *p;
        ++digits;
    }
    if (read.nonzero)
        --leading;
    if (p != end && IsDecimalPoint(*p)) {
        number += '.';
        for (++p; p != end && IsDigit(*p); ++p) {
            if (!read.nonzero)
                --leading;
            read.nonzero = read.nonzero || *p != '0';
            number += *p;
            ++digits;
        }
    }
    if (digits == 0)
        return read;
    if (p != end && (*p == 'e' || *p == 'E')) {
        number += *p++;
        bool negativeExponent = false;
        if (p != end && (*p == '+' || *p == '-')) {
            negativeExponent = *p == '-';
            number += *p++;
        }
        const char* const exponent = p;
        while (p != end && IsDigit(*p))
            number += *p++;
        if (p == exponent)
            return read;  // "1e" leaves the "e" over
        const long shift = SaturatedExponent(exponent, p);
        leading += negativeExponent ? -shift : shift;
    }
    if (p != end)
        return read;

    const char* const first = number.data();
    const char* const last = first + number.size();
    const auto result = std::from_chars(first, last, read.magnitude, std::chars_format::general);
    if (result.ec == std::errc::result_out_of_range)
        read.reading = leading > 0 ? Reading::Huge : Reading::Tiny;
    else if (result.ec == std::errc() && result.ptr == last)
        read.reading = Reading::Number;
    return read;
}

// Seconds to milliseconds, truncated toward zero; nothing when the product
// is outside the signed 64-bit range (NaN and infinities included).
std::optional<std::int64_t> Milliseconds(double seconds)
{
    const double ms = seconds * 1000.0;
    constexpr double kTwoTo63 = 9223372036854775808.0;
    if (!(ms >= -kTwoTo63 && ms < kTwoTo63))
        return std::nullopt;
    return static_cast<std::int64_t>(ms);
}

}  // namespace

std::uint32_t ParseStepTime(const std::string& text)
{
    const Seconds read = ReadSeconds(text);
    if (read.reading != Reading::Number)
        return 0;
    const std::optional<std::int64_t> ms = Milliseconds(read.minus ? -read.magnitude : read.magnitude);
    if (!ms)
        return 0;
    // The low 32 bits: -1 s is 4294966296 ms.
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(*ms));
}

StepTimeCheck CheckStepTime(const std::string& text)
{
    const Seconds read = ReadSeconds(text);
    if (read.reading == Reading::Malformed)
        return StepTimeCheck::NotANumber;
    if (read.minus && read.nonzero)
        return StepTimeCheck::Negative;
    if (read.reading == Reading::Huge)
        return StepTimeCheck::TooLong;
    if (read.reading == Reading::Tiny)
        return StepTimeCheck::Fine;
    // Past the signed 64-bit range the step counts as 0 ms; below it the
    // image keeps only the low 23 bits.
    const std::optional<std::int64_t> ms = Milliseconds(read.magnitude);
    if (!ms || *ms > std::int64_t(kLongestStepTimeMs))
        return StepTimeCheck::TooLong;
    return StepTimeCheck::Fine;
}

bool IsStepTimeCharacter(char32_t c)
{
    return (c >= U'0' && c <= U'9') || c == U'.' || c == U',' || c == U'-' || c == U'+' || c == U'e' || c == U'E';
}

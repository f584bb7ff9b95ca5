#include "editor/step_time.h"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <optional>

// std::to_chars and std::from_chars never look at the C or C++ locale, so the
// time field reads and shows the same text under any locale.

std::string FormatStepTime(std::uint32_t timeMs)
{
    // "%g" keeps six significant digits: it shows the time exactly when its
    // milliseconds, trailing zeros dropped, have at most six digits (every
    // time under 1000 s does, and 2000000 ms does as "2000"). Beyond that it
    // would change the time (8388607 ms as "8388.61", which reads back as
    // 8388610 ms), so those times show every digit instead.
    std::uint32_t significant = timeMs;
    while (significant != 0 && significant % 10 == 0)
        significant /= 10;
    char buffer[32];
    if (significant < 1000000) {
        // Exponent form from 1e6 s on: 1000000000 ms is "1e+06".
        const auto general =
            std::to_chars(buffer, buffer + sizeof buffer, timeMs / 1000.0, std::chars_format::general, 6);
        return std::string(buffer, general.ptr);
    }
    // The exact decimal, without trailing zeros: "8388.607", "4294966.296".
    auto end = std::to_chars(buffer, buffer + sizeof buffer, timeMs / 1000).ptr;
    const std::uint32_t fraction = timeMs % 1000;
    if (fraction != 0) {
        *end++ = '.';
        *end++ = char('0' + fraction / 100);
        *end++ = char('0' + fraction / 10 % 10);
        *end++ = char('0' + fraction % 10);
        while (end[-1] == '0')
            --end;
    }
    return std::string(buffer, end);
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

// A typed number of seconds, exactly as typed: the value is digits x
// 10^exponent. Reading it through a double would lose the decimal: 1.001 s
// is 1000.9999999999999 ms as a double, and a step of 1001 ms would read
// back as 1000 ms from its own text.
struct Seconds {
    bool readable = false;
    bool minus = false;  // a '-' sign
    std::string digits;  // without leading zeros; empty for 0
    long exponent = 0;   // of the last digit
};

// Beyond this the number is far out of range either way; it keeps the
// exponent's arithmetic from overflowing.
constexpr long kExponentLimit = 1000000L;

long Saturated(long value)
{
    return std::max(-kExponentLimit, std::min(value, kExponentLimit));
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

    std::size_t digits = 0;
    long fraction = 0;  // digits after the decimal point, saturated
    auto take = [&](char c) {
        if (c != '0' || !read.digits.empty())
            read.digits += c;
        ++digits;
    };
    for (; p != end && IsDigit(*p); ++p)
        take(*p);
    if (p != end && IsDecimalPoint(*p)) {
        for (++p; p != end && IsDigit(*p); ++p) {
            take(*p);
            fraction = std::min(fraction + 1, kExponentLimit);
        }
    }
    if (digits == 0)
        return read;
    long exponent = 0;
    if (p != end && (*p == 'e' || *p == 'E')) {
        ++p;
        bool negative = false;
        if (p != end && (*p == '+' || *p == '-'))
            negative = *p++ == '-';
        const char* const first = p;
        for (; p != end && IsDigit(*p); ++p)
            exponent = std::min(exponent * 10 + (*p - '0'), kExponentLimit);
        if (p == first)
            return read;  // "1e" leaves the "e" over
        if (negative)
            exponent = -exponent;
    }
    if (p != end)
        return read;
    read.readable = true;
    read.exponent = Saturated(exponent - fraction);
    return read;
}

// Seconds to milliseconds, truncated toward zero; nothing when the product
// is outside the signed 64-bit range.
std::optional<std::int64_t> Milliseconds(const Seconds& seconds)
{
    constexpr std::uint64_t kTwoTo63 = std::uint64_t(1) << 63;
    // The product's magnitude is digits x 10^shift: keep the digits before
    // the decimal point, and see whether any after it are left out.
    const long shift = seconds.exponent + 3;
    const std::size_t count = seconds.digits.size();
    std::size_t kept = count;
    if (shift < 0)
        kept = -shift >= long(count) ? 0 : count - std::size_t(-shift);
    const bool cut = seconds.digits.find_first_not_of('0', kept) != std::string::npos;
    std::uint64_t magnitude = 0;
    for (std::size_t i = 0; i < kept; ++i) {
        if (magnitude > kTwoTo63 / 10)
            return std::nullopt;
        magnitude = magnitude * 10 + std::uint64_t(seconds.digits[i] - '0');
        if (magnitude > kTwoTo63)
            return std::nullopt;
    }
    for (long i = 0; i < shift && magnitude != 0; ++i) {
        if (magnitude > kTwoTo63 / 10)
            return std::nullopt;
        magnitude *= 10;
    }
    // -2^63 ms itself is in range; a product beyond it, or +2^63, is not.
    if (magnitude > kTwoTo63 || (magnitude == kTwoTo63 && (!seconds.minus || cut)))
        return std::nullopt;
    if (seconds.minus)
        return magnitude == kTwoTo63 ? INT64_MIN : -std::int64_t(magnitude);
    return std::int64_t(magnitude);
}

}  // namespace

std::uint32_t ParseStepTime(const std::string& text)
{
    const Seconds read = ReadSeconds(text);
    if (!read.readable)
        return 0;
    const std::optional<std::int64_t> ms = Milliseconds(read);
    if (!ms)
        return 0;
    // The low 32 bits: -1 s is 4294966296 ms.
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(*ms));
}

StepTimeCheck CheckStepTime(const std::string& text)
{
    const Seconds read = ReadSeconds(text);
    if (!read.readable)
        return StepTimeCheck::NotANumber;
    if (read.minus && !read.digits.empty())
        return StepTimeCheck::Negative;
    // Past the signed 64-bit range the step counts as 0 ms; below it the
    // image keeps only the low 23 bits.
    const std::optional<std::int64_t> ms = Milliseconds(read);
    if (!ms || *ms > std::int64_t(kLongestStepTimeMs))
        return StepTimeCheck::TooLong;
    return StepTimeCheck::Fine;
}

bool IsStepTimeCharacter(char32_t c)
{
    return (c >= U'0' && c <= U'9') || c == U'.' || c == U',' || c == U'-' || c == U'+' || c == U'e' || c == U'E';
}

std::string TimeFieldInsertion(const std::string& inserted, std::size_t held, std::size_t maxLength)
{
    // Time characters are ASCII: any other byte is part of another character.
    for (const char c : inserted) {
        if (!IsStepTimeCharacter(char32_t(static_cast<unsigned char>(c))))
            return std::string();
    }
    const std::size_t room = held < maxLength ? maxLength - held : 0;
    return inserted.substr(0, room);
}

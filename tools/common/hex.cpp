/*
 * Turns bytes into hexadecimal text and back; the parser gives up its partial result at the first
 * bad pair.
 */
#include "common/hex.h"

std::string HexBytes(const std::vector<std::uint8_t>& bytes)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(bytes.size() * 3);
    for (std::uint8_t byte : bytes) {
        if (!text.empty()) {
            text.push_back(' ');
        }
        text.push_back(kHex[byte >> 4]);
        text.push_back(kHex[byte & 0x0F]);
    }
    return text;
}

std::optional<std::vector<std::uint8_t>> ParseHexBytes(const std::string& text)
{
    auto digit = [](char c) {
        if (c >= '0' && c <= '9') {
            return c - '0';
        }
        if (c >= 'a' && c <= 'f') {
            return c - 'a' + 10;
        }
        if (c >= 'A' && c <= 'F') {
            return c - 'A' + 10;
        }
        return -1;
    };
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] == ' ') {
            ++i;
            continue;
        }
        // A pair cannot be split: in "5 7" the 5 is followed by a space, so the whole text is
        // rejected, as it is for a lone last digit. Empty text gives an empty vector instead.
        if (i + 1 >= text.size() || digit(text[i]) < 0 || digit(text[i + 1]) < 0) {
            return std::nullopt;
        }
        bytes.push_back(std::uint8_t(digit(text[i]) * 16 + digit(text[i + 1])));
        i += 2;
    }
    return bytes;
}

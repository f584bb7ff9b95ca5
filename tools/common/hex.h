#pragma once
// Bytes as the tools print them. No toolkit here.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Upper-case hexadecimal pairs separated by single spaces: "57 05 57 03".
std::string HexBytes(const std::vector<std::uint8_t>& bytes);
// The other way: pairs of hexadecimal digits in either case, with or
// without spaces between them ("57 05", "5705"); nothing for any other text.
std::optional<std::vector<std::uint8_t>> ParseHexBytes(const std::string& text);

#pragma once
// Bytes as the tools print them. No toolkit here.

#include <cstdint>
#include <string>
#include <vector>

// Upper-case hexadecimal pairs separated by single spaces: "57 05 57 03".
std::string HexBytes(const std::vector<std::uint8_t>& bytes);

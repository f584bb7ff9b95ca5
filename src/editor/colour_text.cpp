/*
 * Turns colour text into an RGB value without the toolkit. The first character picks the reader:
 * text starting with "#" is read as hexadecimal digits and is never tried as a name, and all other
 * text is respelt as the table spells its names, then found there by binary search. Both readers
 * return an empty optional for text they can't read, so the caller chooses the fallback colour.
 * Nothing is kept between calls.
 */
#include "editor/colour_text.h"

#include <algorithm>
#include <cstring>
#include <iterator>

// Sorted by name, for the lookup.
const NamedColour kNamedColours[] = {
    {"AQUAMARINE", {0x7F, 0xFF, 0xD4}},
    {"BLACK", {0x00, 0x00, 0x00}},
    {"BLUE", {0x00, 0x00, 0xFF}},
    {"BLUE VIOLET", {0x8A, 0x2B, 0xE2}},
    {"BROWN", {0xA5, 0x2A, 0x2A}},
    {"CADET BLUE", {0x5F, 0x9E, 0xA0}},
    {"CORAL", {0xFF, 0x7F, 0x50}},
    {"CORNFLOWER BLUE", {0x64, 0x95, 0xED}},
    {"CYAN", {0x00, 0xFF, 0xFF}},
    {"DARK GREEN", {0x00, 0x64, 0x00}},
    {"DARK GREY", {0xA9, 0xA9, 0xA9}},
    {"DARK OLIVE GREEN", {0x55, 0x6B, 0x2F}},
    {"DARK ORCHID", {0x99, 0x32, 0xCC}},
    {"DARK SLATE BLUE", {0x48, 0x3D, 0x8B}},
    {"DARK SLATE GREY", {0x2F, 0x4F, 0x4F}},
    {"DARK TURQUOISE", {0x00, 0xCE, 0xD1}},
    {"DIM GREY", {0x69, 0x69, 0x69}},
    {"FIREBRICK", {0xB2, 0x22, 0x22}},
    {"FOREST GREEN", {0x22, 0x8B, 0x22}},
    {"GOLD", {0xFF, 0xD7, 0x00}},
    {"GOLDENROD", {0xDA, 0xA5, 0x20}},
    {"GREEN", {0x00, 0x80, 0x00}},
    {"GREEN YELLOW", {0xAD, 0xFF, 0x2F}},
    {"GREY", {0x80, 0x80, 0x80}},
    {"INDIAN RED", {0xCD, 0x5C, 0x5C}},
    {"KHAKI", {0xF0, 0xE6, 0x8C}},
    {"LIGHT BLUE", {0xAD, 0xD8, 0xE6}},
    {"LIGHT GREY", {0xD3, 0xD3, 0xD3}},
    {"LIGHT MAGENTA", {0xFF, 0x77, 0xFF}},
    {"LIGHT STEEL BLUE", {0xB0, 0xC4, 0xDE}},
    {"LIME GREEN", {0x32, 0xCD, 0x32}},
    {"MAGENTA", {0xFF, 0x00, 0xFF}},
    {"MAROON", {0x80, 0x00, 0x00}},
    {"MEDIUM AQUAMARINE", {0x66, 0xCD, 0xAA}},
    {"MEDIUM BLUE", {0x00, 0x00, 0xCD}},
    {"MEDIUM FOREST GREEN", {0x6B, 0x8E, 0x23}},
    {"MEDIUM GOLDENROD", {0xEA, 0xEA, 0xAD}},
    {"MEDIUM GREY", {0x64, 0x64, 0x64}},
    {"MEDIUM ORCHID", {0xBA, 0x55, 0xD3}},
    {"MEDIUM SEA GREEN", {0x3C, 0xB3, 0x71}},
    {"MEDIUM SLATE BLUE", {0x7B, 0x68, 0xEE}},
    {"MEDIUM SPRING GREEN", {0x00, 0xFA, 0x9A}},
    {"MEDIUM TURQUOISE", {0x48, 0xD1, 0xCC}},
    {"MEDIUM VIOLET RED", {0xC7, 0x15, 0x85}},
    {"MIDNIGHT BLUE", {0x19, 0x19, 0x70}},
    {"NAVY", {0x00, 0x00, 0x80}},
    {"ORANGE", {0xFF, 0xA5, 0x00}},
    {"ORANGE RED", {0xFF, 0x45, 0x00}},
    {"ORCHID", {0xDA, 0x70, 0xD6}},
    {"PALE GREEN", {0x98, 0xFB, 0x98}},
    {"PINK", {0xFF, 0xC0, 0xCB}},
    {"PLUM", {0xDD, 0xA0, 0xDD}},
    {"PURPLE", {0x80, 0x00, 0x80}},
    {"RED", {0xFF, 0x00, 0x00}},
    {"SALMON", {0xFA, 0x80, 0x72}},
    {"SEA GREEN", {0x2E, 0x8B, 0x57}},
    {"SIENNA", {0xA0, 0x52, 0x2D}},
    {"SKY BLUE", {0x87, 0xCE, 0xEB}},
    {"SLATE BLUE", {0x6A, 0x5A, 0xCD}},
    {"SPRING GREEN", {0x00, 0xFF, 0x7F}},
    {"STEEL BLUE", {0x46, 0x82, 0xB4}},
    {"TAN", {0xD2, 0xB4, 0x8C}},
    {"THISTLE", {0xD8, 0xBF, 0xD8}},
    {"TURQUOISE", {0x40, 0xE0, 0xD0}},
    {"VIOLET", {0xEE, 0x82, 0xEE}},
    {"VIOLET RED", {0xD0, 0x20, 0x90}},
    {"WHEAT", {0xF5, 0xDE, 0xB3}},
    {"WHITE", {0xFF, 0xFF, 0xFF}},
    {"YELLOW", {0xFF, 0xFF, 0x00}},
    {"YELLOW GREEN", {0x9A, 0xCD, 0x32}},
};
// Taken from the array itself, so it follows added or removed entries; the header declares the
// array without a bound, and other files can't work the count out.
const std::size_t kNamedColourCount = std::size(kNamedColours);

namespace {

// Gives 0 to 15, or -1 for any other character; no real digit is negative, so callers test for
// below zero.
int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The length is checked first, so the fixed indexes 1 to 6 below stay inside the text.
std::optional<RgbColour> ReadHexColour(const std::string& text)
{
    if (text.size() != 7 || text[0] != '#')
        return std::nullopt;
    std::uint8_t channels[3] = {};
    for (std::size_t i = 0; i < 3; ++i) {
        // Channel i takes characters 1 + 2i and 2 + 2i: in "#FF8000" green is "8" and "0", so 8 *
        // 16 + 0 = 128.
        const int high = HexDigit(text[1 + 2 * i]);
        const int low = HexDigit(text[2 + 2 * i]);
        if (high < 0 || low < 0)
            return std::nullopt;
        channels[i] = std::uint8_t(high * 16 + low);
    }
    return RgbColour{channels[0], channels[1], channels[2]};
}

// The toolkit's own lookup: upper case, and "GRAY" spelt as the table does.
std::string TableSpelling(const std::string& text)
{
    std::string name = text;
    for (char& c : name) {
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    }
    // "dark gray" is "DARK GRAY" by now; the match at 5 puts the E at 7, giving "DARK GREY". This
    // has to follow the upper-casing, as the search is for capitals only.
    for (std::size_t at = name.find("GRAY"); at != std::string::npos; at = name.find("GRAY", at + 4))
        name[at + 2] = 'E';
    return name;
}

std::optional<RgbColour> ReadColourName(const std::string& text)
{
    const std::string name = TableSpelling(text);
    const NamedColour* const end = kNamedColours + kNamedColourCount;
    // The search needs the table in strcmp order, where a space sorts before letters: "BLUE
    // VIOLET" goes before "BROWN", and "GREEN YELLOW" before "GREY". An entry out of place could
    // make names unfindable.
    const NamedColour* found = std::lower_bound(
        kNamedColours, end, name,
        [](const NamedColour& entry, const std::string& key) { return std::strcmp(entry.name, key.c_str()) < 0; });
    // lower_bound gives the first entry not below the name, which may be a different one: "BLA"
    // lands on "BLACK". Empty text lands on the first entry and fails here too.
    if (found == end || name != found->name)
        return std::nullopt;
    return found->colour;
}

}  // namespace

std::optional<RgbColour> ReadColourText(const std::string& text)
{
    if (!text.empty() && text[0] == '#')
        return ReadHexColour(text);
    return ReadColourName(text);
}

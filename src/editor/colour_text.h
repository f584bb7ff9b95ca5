#pragma once
// Colour text as a project file holds it, read the one way the rows and
// halvet-image both read it. No toolkit here: the colour names are a table
// of the core's own, which a GUI test holds to the toolkit's.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

struct RgbColour {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;

    friend bool operator==(const RgbColour& a, const RgbColour& b)
    {
        return a.red == b.red && a.green == b.green && a.blue == b.blue;
    }
    friend bool operator!=(const RgbColour& a, const RgbColour& b) { return !(a == b); }
};

// A colour name the toolkit knows: the names of its colour database, in its
// spelling (upper case, words apart, "GREY"), each with the colour the
// toolkit reads for it, which is GTK's own where GTK knows the name.
struct NamedColour {
    const char* name;
    RgbColour colour;
};
extern const NamedColour kNamedColours[];
extern const std::size_t kNamedColourCount;

// "#" and exactly six hexadecimal digits (either case), or a name of
// kNamedColours in any letter case, "GRAY" for "GREY" as well; nothing
// before or after. Anything else ("#12345G", "#0x1234", "#abc", "rgb(1,2,3)",
// " red") is no colour.
std::optional<RgbColour> ReadColourText(const std::string& text);

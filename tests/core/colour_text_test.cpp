/*
 * Checks ReadColourText against texts that are colours and texts that only come close to one, then
 * against the table of names itself. The first test compares optionals, so one check covers both a
 * wrong colour and a colour where none is expected. The second takes its expectations from the
 * table, so a new entry is covered without a change here.
 */
#include "editor/colour_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>

namespace {

TEST(ColourText, OnlySixHexDigitsOrAKnownNameIsAColour)
{
    const struct {
        const char* text;
        std::optional<RgbColour> colour;
    } cases[] = {
        {"#CD1313", RgbColour{0xCD, 0x13, 0x13}},
        {"#18abff", RgbColour{0x18, 0xAB, 0xFF}},
        {"#000000", RgbColour{0, 0, 0}},
        {"#FFFFFF", RgbColour{0xFF, 0xFF, 0xFF}},
        // What a lenient reading would take for a colour is none.
        {"#12345G", std::nullopt},
        {"#0x1234", std::nullopt},
        {"#-12345", std::nullopt},
        {"#+12345", std::nullopt},
        {"# 12345", std::nullopt},
        {"#12345", std::nullopt},
        {"#1234567", std::nullopt},
        {"#abc", std::nullopt},
        {"#", std::nullopt},
        {"18ABFF", std::nullopt},
        {"rgb(1,2,3)", std::nullopt},
        {"RGB(0,128,255)", std::nullopt},
        {"", std::nullopt},
        {"nonsense", std::nullopt},
        // Names in any letter case, "gray" as "grey"; nothing around them.
        {"red", RgbColour{0xFF, 0x00, 0x00}},
        {"RED", RgbColour{0xFF, 0x00, 0x00}},
        {"Orange", RgbColour{0xFF, 0xA5, 0x00}},
        {"grey", RgbColour{0x80, 0x80, 0x80}},
        {"gray", RgbColour{0x80, 0x80, 0x80}},
        {"dark slate gray", RgbColour{0x2F, 0x4F, 0x4F}},
        {"medium grey", RgbColour{0x64, 0x64, 0x64}},
        {" red", std::nullopt},
        {"red ", std::nullopt},
        {"darkgreen", std::nullopt},
        {"greyish", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ReadColourText(c.text), c.colour) << '"' << c.text << '"';
    }
}

// Every name of the table reads as its colour; the lookup relies on the
// table's order.
TEST(ColourText, EveryNameOfTheTableReadsAsItsColour)
{
    // Without this an empty table would pass, as the loop would check nothing.
    ASSERT_GT(kNamedColourCount, 0u);
    for (std::size_t i = 0; i < kNamedColourCount; ++i) {
        const NamedColour& entry = kNamedColours[i];
        EXPECT_EQ(ReadColourText(entry.name), entry.colour) << entry.name;
        if (i > 0) {
            // Strictly ascending by strcmp, which compares bytes: a name out of place fails, such
            // as "red" before "orange", and so does one that is there twice.
            EXPECT_LT(std::strcmp(kNamedColours[i - 1].name, entry.name), 0) << entry.name;
        }
    }
}

}  // namespace

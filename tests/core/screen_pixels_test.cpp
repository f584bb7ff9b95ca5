// Pixels as the X server hands them over, in the layouts servers use, and
// which of the panel's two pictures a look at the screen saw.
#include "programmer/screen_pixels.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

struct LayoutCase {
    const char* name;
    PixelFormat format;
    std::vector<std::uint8_t> row;  // two pixels: a dark one, then a light one
    std::uint32_t second;           // the second pixel's value
    int depth;                      // a window of this depth, for PixelOf
    std::uint32_t white;            // opaque white in it
};

void PrintTo(const LayoutCase& c, std::ostream* out)
{
    *out << c.name;
}

class Layout : public testing::TestWithParam<LayoutCase> {};

TEST_P(Layout, ReadsBothPixelsAndDrawsOpaqueWhite)
{
    const LayoutCase& c = GetParam();
    EXPECT_EQ(PixelAt(c.row.data(), c.row.size(), 1, c.format), c.second);
    EXPECT_LT(Brightness(PixelAt(c.row.data(), c.row.size(), 0, c.format), c.format), 0.1);
    EXPECT_GT(Brightness(c.second, c.format), 0.9);
    EXPECT_EQ(PixelOf(1, 1, 1, c.depth, c.format), c.white);
    EXPECT_EQ(PixelOf(0, 0, 0, c.depth, c.format),
              c.white & ~(c.format.redMask | c.format.greenMask | c.format.blueMask));
}

constexpr std::uint32_t kRed = 0xFF0000;
constexpr std::uint32_t kGreen = 0x00FF00;
constexpr std::uint32_t kBlue = 0x0000FF;

INSTANTIATE_TEST_SUITE_P(
    Servers, Layout,
    testing::Values(
        // Xvfb and most servers: 24 bits of colour in 32-bit pixels, least
        // significant byte first.
        LayoutCase{"Depth24LsbFirst",
                   {32, false, kRed, kGreen, kBlue},
                   {0x08, 0x10, 0x00, 0x00, 0xF0, 0xF8, 0xFF, 0x00},
                   0x00FFF8F0,
                   24,
                   0xFFFFFF},
        LayoutCase{"Depth24MsbFirst",
                   {32, true, kRed, kGreen, kBlue},
                   {0x00, 0x00, 0x10, 0x08, 0x00, 0xFF, 0xF8, 0xF0},
                   0x00FFF8F0,
                   24,
                   0xFFFFFF},
        // A window with an alpha channel: white must stay opaque.
        LayoutCase{"Depth32Argb",
                   {32, false, kRed, kGreen, kBlue},
                   {0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
                   0xFFFFFFFF,
                   32,
                   0xFFFFFFFF},
        LayoutCase{"Depth16Rgb565", {16, false, 0xF800, 0x07E0, 0x001F}, {0x00, 0x00, 0xFF, 0xFF}, 0xFFFF, 16, 0xFFFF}),
    [](const testing::TestParamInfo<LayoutCase>& p) { return std::string(p.param.name); });

TEST(PixelAt, AShortRowReadsNothing)
{
    const std::vector<std::uint8_t> row = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    const PixelFormat format;
    EXPECT_EQ(PixelAt(row.data(), row.size(), 0, format), 0xFFFFFFFFu);
    EXPECT_EQ(PixelAt(row.data(), row.size(), 1, format), 0u);
    EXPECT_EQ(PixelAt(row.data(), row.size(), -1, format), 0u);
}

struct PictureCase {
    double left;
    double right;
    PanelPicture picture;
};

TEST(ClassifyPanel, OnlyADarkAndALightHalfMakeAPicture)
{
    const PictureCase cases[] = {
        {0.0, 1.0, PanelPicture::Rest},
        {1.0, 0.0, PanelPicture::Inverted},
        {0.2, 0.8, PanelPicture::Rest},
        // A blanked screen, a white window over the panel, a panel dimmed
        // by half: none of them is either picture.
        {0.0, 0.0, PanelPicture::Neither},
        {1.0, 1.0, PanelPicture::Neither},
        {0.0, 0.5, PanelPicture::Neither},
        {0.5, 0.0, PanelPicture::Neither},
    };
    for (const PictureCase& c : cases) {
        EXPECT_EQ(ClassifyPanel(c.left, c.right), c.picture) << c.left << " " << c.right;
    }
}

}  // namespace

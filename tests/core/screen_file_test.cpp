// The screen as a virtual framebuffer server keeps it in a file: the dump's
// header read into a pixel layout, damaged headers refused, and pixels read
// from the shared mapping as the server writes them.
#include "common/screen_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "file_test_support.h"

namespace {

// The header's fields, in order, as a dump of a 4x3 true-colour screen.
struct Header {
    // The 25 fields from here through `rest` take 4 bytes each, 100 in all; the other 16 hold the
    // name, 12 characters and 4 zeros.
    std::uint32_t headerSize = 100 + 16;
    std::uint32_t version = 7;
    std::uint32_t format = 2;  // ZPixmap
    std::uint32_t depth = 24;
    std::uint32_t width = 4;
    std::uint32_t height = 3;
    std::uint32_t xOffset = 0;
    std::uint32_t byteOrder = 0;  // LSB first
    std::uint32_t bitmapUnit = 32;
    std::uint32_t bitOrder = 0;
    std::uint32_t bitmapPad = 32;
    std::uint32_t bitsPerPixel = 32;
    // 4 pixels of 32 bits fill a row exactly, with no padding.
    std::uint32_t bytesPerLine = 16;
    std::uint32_t visualClass = 4;  // TrueColor
    std::uint32_t redMask = 0xFF0000;
    std::uint32_t greenMask = 0x00FF00;
    std::uint32_t blueMask = 0x0000FF;
    std::uint32_t bitsPerRgb = 8;
    std::uint32_t colormapEntries = 256;
    // Each entry takes 12 bytes, so the pixels begin at 116 + 24 = 140.
    std::uint32_t colors = 2;
    std::uint32_t rest[5] = {4, 3, 0, 0, 0};
    std::string name = "Xvfb vm:42.0";
};

// The dump's bytes: big-endian header, the name, then zeros up to `size`
// bytes (the colour entries and the pixels of an undamaged header).
constexpr std::size_t kDumpSize = 116 + 2 * 12 + 16 * 3;

// `size` can also cut the dump short. Damaged field values go out as they are and never change how
// many bytes the fields take.
std::vector<std::uint8_t> Dump(const Header& h, std::size_t size = kDumpSize)
{
    std::vector<std::uint8_t> out;
    // Most significant byte first whatever `byteOrder` says, since that field describes only the
    // pixels: 116 goes out as 00 00 00 74.
    auto put = [&](std::uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8) {
            out.push_back(std::uint8_t(v >> shift));
        }
    };
    // The order here is the order in the file, so a field added or moved in `Header` must be
    // placed here by hand.
    for (std::uint32_t v :
         {h.headerSize, h.version,    h.format,   h.depth,      h.width,           h.height,       h.xOffset,
          h.byteOrder,  h.bitmapUnit, h.bitOrder, h.bitmapPad,  h.bitsPerPixel,    h.bytesPerLine, h.visualClass,
          h.redMask,    h.greenMask,  h.blueMask, h.bitsPerRgb, h.colormapEntries, h.colors}) {
        put(v);
    }
    for (std::uint32_t v : h.rest) {
        put(v);
    }
    // No terminator is added; the zeros from the resize below end the name.
    out.insert(out.end(), h.name.begin(), h.name.end());
    out.resize(size, 0);
    return out;
}

TEST(ScreenFileHeader, ReadsTheLayoutOfAnXvfbDump)
{
    const Header h;
    const std::vector<std::uint8_t> dump = Dump(h);
    const auto layout = ParseScreenFile(dump.data(), dump.size());
    ASSERT_TRUE(layout);
    EXPECT_EQ(layout->width, 4);
    EXPECT_EQ(layout->height, 3);
    EXPECT_EQ(layout->depth, 24);
    EXPECT_EQ(layout->bytesPerLine, 16u);
    EXPECT_EQ(layout->pixelsOffset, 116u + 2 * 12);
    EXPECT_EQ(layout->format.bitsPerPixel, 32);
    EXPECT_FALSE(layout->format.msbFirst);
    EXPECT_EQ(layout->format.redMask, 0xFF0000u);
    EXPECT_EQ(layout->format.blueMask, 0x0000FFu);
    EXPECT_EQ(layout->name, "Xvfb vm:42.0");
}

TEST(ScreenFileHeader, RefusesWhatIsNotATrueColourScreenDump)
{
    // `size` stands apart from `damage` because a file cut short has an undamaged header.
    struct Case {
        const char* what;
        void (*damage)(Header&);
        std::size_t size;
    };
    // Each case departs in one point from the dump that the test above reads, so a refusal can
    // only come from that point. The colour count needs arithmetic wider than 32 bits: 0xFFFFFFFF
    // * 12 + 116 wraps to 104, which would put the pixels inside the file.
    const Case cases[] = {
        {"another version", [](Header& h) { h.version = 6; }, kDumpSize},
        {"XY pixmap", [](Header& h) { h.format = 1; }, kDumpSize},
        {"pseudo colour", [](Header& h) { h.visualClass = 3; }, kDumpSize},
        {"8 bits a pixel", [](Header& h) { h.bitsPerPixel = 8; }, kDumpSize},
        {"rows shorter than the pixels", [](Header& h) { h.bytesPerLine = 12; }, kDumpSize},
        {"pixels cut short", [](Header&) {}, kDumpSize - 1},
        {"header shorter than its fields", [](Header& h) { h.headerSize = 96; }, kDumpSize},
        {"colour entries past the end", [](Header& h) { h.colors = 0xFFFFFFFF; }, kDumpSize},
        {"no width", [](Header& h) { h.width = 0; }, kDumpSize},
        {"an offset into the rows", [](Header& h) { h.xOffset = 1; }, kDumpSize},
    };
    for (const Case& c : cases) {
        // A fresh header each time, so that damage does not carry over from the case before.
        Header h;
        c.damage(h);
        const std::vector<std::uint8_t> dump = Dump(h, c.size);
        EXPECT_FALSE(ParseScreenFile(dump.data(), dump.size())) << c.what;
    }
    EXPECT_FALSE(ParseScreenFile(nullptr, 0));
    // 60 bytes end within the 100 bytes of fixed fields, so the length has to be checked before
    // the later fields are read.
    const std::vector<std::uint8_t> shortHeader(60, 0);
    EXPECT_FALSE(ParseScreenFile(shortHeader.data(), shortHeader.size()));
}

TEST(ScreenFileHeader, DisplayNumbers)
{
    struct Case {
        const char* name;
        int number;
    };
    // The number runs from the colon to a dot or the end: "localhost:10.0" gives 10. Anything else
    // in it gives -1, so ":12x" is not read as 12.
    const Case cases[] = {
        {"Xvfb vm:99.0", 99}, {":0", 0},  {"localhost:10.0", 10}, {"unix:7", 7}, {"Xvfb vm", -1},
        {"vm:", -1},          {":x", -1}, {":12x", -1},           {"", -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DisplayNumberOf(c.name), c.number) << c.name;
    }
}

// The file is mapped shared: what the server writes into it after the
// mapping shows in the next look.
TEST(ScreenFile, ReadsPixelsAsTheyAreWritten)
{
    file_test::TempFolder folder;
    const std::string path = folder.Path() + "/Xvfb_screen0";
    Header h;
    h.byteOrder = 1;  // MSB first: the bytes of a pixel in the other order
    const std::vector<std::uint8_t> dump = Dump(h);
    // The descriptor stays open to play the server, which writes while the screen is mapped.
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, dump.data(), dump.size()), ssize_t(dump.size()));

    // The whole dump must be in the file by now, since the header is judged on construction.
    const ScreenFile screen(path);
    ASSERT_TRUE(screen.Ok()) << screen.Error();
    EXPECT_EQ(screen.Pixel(2, 1), 0u);
    // Row 1, column 2: 140 + 16 + 8 = 164.
    const std::size_t at = screen.Layout().pixelsOffset + 1 * 16 + 2 * 4;
    // Read in the wrong order these bytes would give 0xFFFFFF00, so the check below also proves
    // that `byteOrder` is obeyed.
    const std::uint8_t white[4] = {0x00, 0xFF, 0xFF, 0xFF};
    ASSERT_EQ(pwrite(fd, white, 4, off_t(at)), 4);
    EXPECT_EQ(screen.Pixel(2, 1), 0xFFFFFFu);
    EXPECT_GT(Brightness(screen.Pixel(2, 1), screen.Layout().format), 0.9);
    // The left neighbour, at byte 160, is untouched.
    EXPECT_EQ(screen.Pixel(1, 1), 0u);
    // Outside the screen: nothing read.
    EXPECT_EQ(screen.Pixel(4, 0), 0u);
    EXPECT_EQ(screen.Pixel(0, -1), 0u);
    close(fd);
}

TEST(ScreenFile, SaysWhyItCannotBeRead)
{
    file_test::TempFolder folder;
    // Construction does not throw on failure; `Ok` and `Error` tell of it.
    const ScreenFile missing(folder.Path() + "/none");
    EXPECT_FALSE(missing.Ok());
    EXPECT_NE(missing.Error().find("cannot open"), std::string::npos) << missing.Error();

    const std::string path = folder.Path() + "/text";
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    // Longer than the 188 bytes of a good dump, so the content and not the length is what gets it
    // refused.
    const std::string text(400, 'x');
    ASSERT_EQ(write(fd, text.data(), text.size()), ssize_t(text.size()));
    close(fd);
    const ScreenFile notADump(path);
    EXPECT_FALSE(notADump.Ok());
    EXPECT_NE(notADump.Error().find("not a true-colour XWD dump"), std::string::npos) << notADump.Error();
}

}  // namespace

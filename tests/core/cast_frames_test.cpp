// What the screen reader makes of a screen cast's frames: the monitor that
// shows the panel, the frame pixel of a point, the picture at the panel's
// two points in each pixel order, and up to when no frame means nothing new.
#include "programmer/cast_frames.h"

#include <array>
#include <cstring>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using Clock = CastDelivery::Clock;

TEST(CastFrames, TheMonitorThatShowsAPointIsTheFirstThatContainsIt)
{
    const std::vector<CastMonitor> monitors = {
        {"DP-1", {0, 0, 1920, 1080}}, {"HDMI-1", {1920, 0, 1280, 1024}}, {"DP-2", {0, 0, 1920, 1080}},  // mirrors DP-1
    };
    struct Case {
        int x;
        int y;
        const char* connector;  // nullptr: none
    };
    const Case cases[] = {
        {0, 0, "DP-1"},         {1919, 1079, "DP-1"},  {1920, 0, "HDMI-1"},
        {3199, 1023, "HDMI-1"}, {1920, 1024, nullptr},  // below the second monitor
        {2500, 1050, nullptr},  {-1, 10, nullptr},     {3200, 10, nullptr},
    };
    for (const Case& c : cases) {
        const std::optional<CastMonitor> monitor = MonitorAt(monitors, c.x, c.y);
        if (c.connector == nullptr) {
            EXPECT_FALSE(monitor) << c.x << "," << c.y;
        } else {
            ASSERT_TRUE(monitor) << c.x << "," << c.y;
            EXPECT_EQ(monitor->connector, c.connector) << c.x << "," << c.y;
        }
    }
}

TEST(CastFrames, APointOfTheLayoutFallsOnItsFramePixelAtAnyScale)
{
    struct Case {
        CastArea area;
        int frameWidth;
        int frameHeight;
        int x;
        int y;
        bool inside;
        int frameX;
        int frameY;
    };
    const Case cases[] = {
        // As large as the layout: the same pixel, less the monitor's place.
        {{0, 0, 1024, 768}, 1024, 768, 0, 0, true, 0, 0},
        {{0, 0, 1024, 768}, 1024, 768, 1023, 767, true, 1023, 767},
        {{1920, 0, 1280, 1024}, 1280, 1024, 1925, 3, true, 5, 3},
        // Scaled by 2: each layout pixel is 2 x 2 frame pixels; the middle
        // one's lower right.
        {{0, 0, 1280, 720}, 2560, 1440, 10, 20, true, 21, 41},
        {{0, 0, 1280, 720}, 2560, 1440, 1279, 719, true, 2559, 1439},
        // Scaled by 1.5.
        {{0, 0, 1280, 720}, 1920, 1080, 100, 100, true, 150, 150},
        // Outside the monitor, or no frame yet.
        {{0, 0, 1024, 768}, 1024, 768, 1024, 10, false, 0, 0},
        {{100, 100, 1024, 768}, 1024, 768, 99, 150, false, 0, 0},
        {{0, 0, 1024, 768}, 0, 0, 10, 10, false, 0, 0},
    };
    for (const Case& c : cases) {
        const std::optional<FramePixel> pixel = FramePixelOf(c.area, c.frameWidth, c.frameHeight, c.x, c.y);
        ASSERT_EQ(pixel.has_value(), c.inside) << c.x << "," << c.y;
        if (pixel) {
            EXPECT_EQ(pixel->x, c.frameX) << c.x << "," << c.y;
            EXPECT_EQ(pixel->y, c.frameY) << c.x << "," << c.y;
        }
    }
}

// A frame of 8 x 2 pixels in a pixel order, with padding at the end of each
// row, whose pixels 2 and 5 of row 1 have the given colours.
struct TestFrame {
    static constexpr int kWidth = 8;
    static constexpr int kStride = kWidth * 4 + 8;
    std::array<std::uint8_t, 2 * kStride> bytes{};
    FrameImage image;

    TestFrame(CastPixelOrder order, std::array<std::uint8_t, 3> left, std::array<std::uint8_t, 3> right)
    {
        // The memory order of the bytes of each pixel order: r, g, b, and
        // the padding byte as x.
        auto put = [&](int x, std::array<std::uint8_t, 3> rgb) {
            std::uint8_t* at = bytes.data() + kStride + x * 4;
            const std::uint8_t r = rgb[0], g = rgb[1], b = rgb[2], pad = 0x5A;
            const std::array<std::uint8_t, 4> laid =
                order == CastPixelOrder::BGRx   ? std::array<std::uint8_t, 4>{b, g, r, pad}
                : order == CastPixelOrder::RGBx ? std::array<std::uint8_t, 4>{r, g, b, pad}
                : order == CastPixelOrder::xRGB ? std::array<std::uint8_t, 4>{pad, r, g, b}
                                                : std::array<std::uint8_t, 4>{pad, b, g, r};
            std::memcpy(at, laid.data(), 4);
        };
        put(2, left);
        put(5, right);
        image.data = bytes.data();
        image.size = bytes.size();
        image.stride = kStride;
        image.width = kWidth;
        image.height = 2;
        image.format = CastPixelFormat(order);
    }
};

TEST(CastFrames, ThePanelsPictureIsReadInEveryPixelOrder)
{
    const std::array<std::uint8_t, 3> black = {0, 0, 0};
    const std::array<std::uint8_t, 3> white = {255, 255, 255};
    // Red alone reads dark (a third bright) in every order: a channel
    // taken for another would make it light or dark where it is not.
    const std::array<std::uint8_t, 3> red = {255, 0, 0};
    const std::array<std::uint8_t, 3> cyan = {0, 255, 255};
    struct Case {
        std::array<std::uint8_t, 3> left;
        std::array<std::uint8_t, 3> right;
        PanelPicture picture;
    };
    const Case cases[] = {
        {black, white, PanelPicture::Rest},    {white, black, PanelPicture::Inverted},
        {black, black, PanelPicture::Neither}, {white, white, PanelPicture::Neither},
        {red, white, PanelPicture::Rest},      {cyan, black, PanelPicture::Inverted},
    };
    for (const CastPixelOrder order :
         {CastPixelOrder::BGRx, CastPixelOrder::RGBx, CastPixelOrder::xRGB, CastPixelOrder::xBGR}) {
        for (const Case& c : cases) {
            const TestFrame frame(order, c.left, c.right);
            PanelPicture picture = PanelPicture::Neither;
            ASSERT_TRUE(PanelInFrame(frame.image, {2, 1}, {5, 1}, picture));
            EXPECT_EQ(picture, c.picture) << int(order);
        }
    }
}

TEST(CastFrames, PointsOutsideTheFrameOrItsMemoryAreNotRead)
{
    TestFrame frame(CastPixelOrder::BGRx, {0, 0, 0}, {255, 255, 255});
    PanelPicture picture = PanelPicture::Rest;
    EXPECT_FALSE(PanelInFrame(frame.image, {2, 2}, {5, 2}, picture));  // below the frame
    EXPECT_FALSE(PanelInFrame(frame.image, {2, 1}, {8, 1}, picture));  // beyond its width
    EXPECT_FALSE(PanelInFrame(frame.image, {2, 0}, {5, 1}, picture));  // not on one row
    // A chunk that ends before the row does.
    FrameImage shortChunk = frame.image;
    shortChunk.size = std::size_t(TestFrame::kStride) + 5 * 4;
    EXPECT_FALSE(PanelInFrame(shortChunk, {2, 1}, {5, 1}, picture));
    FrameImage noMemory = frame.image;
    noMemory.data = nullptr;
    EXPECT_FALSE(PanelInFrame(noMemory, {2, 1}, {5, 1}, picture));
    EXPECT_EQ(picture, PanelPicture::Rest);  // untouched
}

TEST(CastFrames, NoFrameMeansNothingNewUpToTheLongestLagOfTheRecentFrames)
{
    const Clock::time_point t0 = Clock::time_point(1000s);
    CastDelivery delivery;
    // Too few frames to tell: the default.
    EXPECT_EQ(delivery.LagBound(), CastDelivery::kDefaultBound);
    for (std::size_t i = 0; i + 1 < CastDelivery::kEnough; ++i) {
        delivery.Arrived(t0 + i * 16ms, t0 + i * 16ms + 2ms);
    }
    EXPECT_EQ(delivery.LagBound(), CastDelivery::kDefaultBound);
    // Enough: the longest lag and the margin.
    delivery.Arrived(t0 + 200ms, t0 + 207ms);
    EXPECT_EQ(delivery.LagBound(), 7ms + CastDelivery::kMargin);
    EXPECT_EQ(delivery.QuietUntil(t0 + 1s), t0 + 1s - 7ms - CastDelivery::kMargin);
    // A frame timed after its arrival (clocks a little apart) counts as
    // no lag, not a negative one.
    delivery.Arrived(t0 + 300ms, t0 + 299ms);
    EXPECT_EQ(delivery.LagBound(), 7ms + CastDelivery::kMargin);
    // A stall is capped.
    delivery.Arrived(t0 + 400ms, t0 + 2s);
    EXPECT_EQ(delivery.LagBound(), CastDelivery::kMostBound);
    // And forgotten once the window has moved past it.
    for (std::size_t i = 0; i < CastDelivery::kWindow; ++i) {
        delivery.Arrived(t0 + 3s + i * 16ms, t0 + 3s + i * 16ms + 3ms);
    }
    EXPECT_EQ(delivery.LagBound(), 3ms + CastDelivery::kMargin);
}

}  // namespace

/*
 * Maps an XWD screen dump that another process draws into, and reads single pixels from it. The
 * constructor maps the file and has ParseScreenFile check the header once; Pixel then relies on
 * that layout for its offsets, while the pixel bytes are read afresh at each call. A failure
 * leaves m_layout empty and a message in m_error. DisplayNumberOf stands apart and only parses
 * display names.
 */
#include "common/screen_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// The dump's header: 25 big-endian 32-bit fields, in this order.
enum HeaderField {
    // Each value is the index of a 32-bit word, so the order is the file format: kPixmapWidth is 4
    // and lies at byte 16.
    kHeaderSize,
    kFileVersion,
    kPixmapFormat,
    kPixmapDepth,
    kPixmapWidth,
    kPixmapHeight,
    kXOffset,
    kByteOrder,
    kBitmapUnit,
    kBitmapBitOrder,
    kBitmapPad,
    kBitsPerPixel,
    kBytesPerLine,
    kVisualClass,
    kRedMask,
    kGreenMask,
    kBlueMask,
    kBitsPerRgb,
    kColormapEntries,
    kColorCount,
    kFieldCount = 25,
};

constexpr std::uint32_t kXwdVersion = 7;
constexpr std::uint32_t kZPixmap = 2;
constexpr std::uint32_t kTrueColor = 4;
constexpr std::uint32_t kDirectColor = 5;
constexpr std::size_t kColorEntryBytes = 12;  // pixel, red, green, blue, flags, pad

// Puts the value together byte by byte, so neither the host's byte order nor alignment matters.
// The caller must have checked that the field lies inside the data.
std::uint32_t Field(const std::uint8_t* data, int field)
{
    const std::uint8_t* at = data + 4 * field;
    return std::uint32_t(at[0]) << 24 | std::uint32_t(at[1]) << 16 | std::uint32_t(at[2]) << 8 | std::uint32_t(at[3]);
}

}  // namespace

std::optional<ScreenFileLayout> ParseScreenFile(const std::uint8_t* data, std::size_t size)
{
    if (data == nullptr || size < 4 * kFieldCount) {
        return std::nullopt;
    }
    const std::uint32_t headerSize = Field(data, kHeaderSize);
    const std::uint32_t bitsPerPixel = Field(data, kBitsPerPixel);
    const std::uint32_t visualClass = Field(data, kVisualClass);
    if (Field(data, kFileVersion) != kXwdVersion || Field(data, kPixmapFormat) != kZPixmap ||
        headerSize < 4 * kFieldCount || (visualClass != kTrueColor && visualClass != kDirectColor) ||
        (bitsPerPixel != 16 && bitsPerPixel != 24 && bitsPerPixel != 32) || Field(data, kXOffset) != 0) {
        return std::nullopt;
    }
    ScreenFileLayout layout;
    layout.width = int(Field(data, kPixmapWidth) & 0xFFFF);
    layout.height = int(Field(data, kPixmapHeight) & 0xFFFF);
    layout.depth = int(Field(data, kPixmapDepth));
    layout.bytesPerLine = Field(data, kBytesPerLine);
    layout.format.bitsPerPixel = int(bitsPerPixel);
    layout.format.msbFirst = Field(data, kByteOrder) != 0;
    layout.format.redMask = Field(data, kRedMask);
    layout.format.greenMask = Field(data, kGreenMask);
    layout.format.blueMask = Field(data, kBlueMask);
    // Sizes in 64 bits: a header from a damaged file must not wrap around.
    const std::uint64_t colors = Field(data, kColorCount);
    // With a header of 160 bytes and 256 colours the pixels begin at 160 + 256 * 12 = 3232.
    const std::uint64_t offset = std::uint64_t(headerSize) + colors * kColorEntryBytes;
    const std::uint64_t rowBytes = std::uint64_t(layout.width) * bitsPerPixel / 8;
    const std::uint64_t end = offset + std::uint64_t(layout.bytesPerLine) * std::uint64_t(layout.height);
    if (layout.width == 0 || layout.height == 0 || layout.bytesPerLine < rowBytes || end > size) {
        return std::nullopt;
    }
    layout.pixelsOffset = std::size_t(offset);
    const char* name = reinterpret_cast<const char*>(data + 4 * kFieldCount);
    // The check of the end against the size has shown that the whole header lies in the data. The
    // name may lack a terminating zero, so the search stops where the header ends.
    layout.name.assign(name, strnlen(name, headerSize - 4 * kFieldCount));
    return layout;
}

// Gives 10 for "host:10.0" and 0 for ":0". A missing colon, no digit after the last one, or digits
// followed by anything but a dot give -1.
int DisplayNumberOf(const std::string& name)
{
    const std::size_t colon = name.rfind(':');
    if (colon == std::string::npos || colon + 1 >= name.size()) {
        return -1;
    }
    int number = 0;
    std::size_t at = colon + 1;
    for (; at < name.size() && name[at] >= '0' && name[at] <= '9'; ++at) {
        // Tested before the multiplication, so the number cannot pass 1000009 and the int cannot
        // overflow.
        if (number > 100000) {
            return -1;
        }
        number = number * 10 + (name[at] - '0');
    }
    if (at == colon + 1 || (at < name.size() && name[at] != '.')) {
        return -1;
    }
    return number;
}

ScreenFile::ScreenFile(const std::string& path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        m_error = "cannot open " + path + ": " + std::strerror(errno);
        return;
    }
    struct stat info {};
    if (fstat(fd, &info) != 0 || info.st_size <= 0) {
        m_error = path + " is empty";
        close(fd);
        return;
    }
    // Shared: the server's drawing shows through at once.
    void* map = mmap(nullptr, std::size_t(info.st_size), PROT_READ, MAP_SHARED, fd, 0);
    // close may overwrite errno, so the reason mmap failed is kept first. The mapping itself
    // outlives the descriptor.
    const int mapError = errno;
    close(fd);
    if (map == MAP_FAILED) {
        m_error = "cannot map " + path + ": " + std::strerror(mapError);
        return;
    }
    m_data = static_cast<const std::uint8_t*>(map);
    m_size = std::size_t(info.st_size);
    m_layout = ParseScreenFile(m_data, m_size);
    // The mapping is kept until the destructor even when the header is refused; without a layout
    // Pixel returns 0 and does not touch it.
    if (!m_layout) {
        m_error = path + " is not a true-colour XWD dump of a screen";
    }
}

ScreenFile::~ScreenFile()
{
    if (m_data != nullptr) {
        munmap(const_cast<std::uint8_t*>(m_data), m_size);
    }
}

std::uint32_t ScreenFile::Pixel(int x, int y) const
{
    if (!m_layout || x < 0 || y < 0 || x >= m_layout->width || y >= m_layout->height) {
        return 0;
    }
    // Another process writes these bytes: read each exactly once, now.
    const int bytes = m_layout->format.bitsPerPixel / 8;
    // At x 10, y 2, with 7680 bytes a line and 32 bits a pixel, this is 2 * 7680 + 10 * 4 = 15400
    // bytes past pixelsOffset. ParseScreenFile made sure that the last row ends within the mapped
    // size.
    const volatile std::uint8_t* at =
        m_data + m_layout->pixelsOffset + std::size_t(y) * m_layout->bytesPerLine + std::size_t(x) * std::size_t(bytes);
    std::uint8_t copy[4] = {};
    for (int i = 0; i < bytes; ++i) {
        copy[i] = at[i];
    }
    return PixelAt(copy, std::size_t(bytes), 0, m_layout->format);
}

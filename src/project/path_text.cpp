/*
 * Makes valid UTF-8 in one pass: ReadablePath asks SequenceAt for the length at each position,
 * copies that many bytes, or on 0 re-encodes one byte and tries again at the next.
 */
#include "project/path_text.h"

namespace {

// The length of the valid UTF-8 sequence at `at`, or 0: no overlong forms,
// no surrogates, nothing above U+10FFFF.
std::size_t SequenceAt(const std::string& bytes, std::size_t at)
{
    const auto byte = [&bytes](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80) {
        return 1;
    }
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;  // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // After 0xE0 a second byte below 0xA0 would be overlong; after 0xED one above 0x9F would
        // give a surrogate.
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    // The size test comes first, so a sequence cut off by the end is refused before its missing
    // bytes are read.
    if (at + length > bytes.size() || byte(at + 1) < low || byte(at + 1) > high) {
        return 0;
    }
    for (std::size_t i = 2; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) {
            return 0;
        }
    }
    return length;
}

}  // namespace

std::string ReadablePath(const std::string& bytes)
{
    std::string text;
    text.reserve(bytes.size());
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t length = SequenceAt(bytes, at);
        if (length != 0) {
            text.append(bytes, at, length);
            at += length;
            continue;
        }
        const unsigned char byte = static_cast<unsigned char>(bytes[at++]);
        // Only bytes from 0x80 up get here, so two bytes are enough: 0xFC becomes 0xC3 0xBC.
        text.push_back(char(0xC0 | (byte >> 6)));
        text.push_back(char(0x80 | (byte & 0x3F)));
    }
    return text;
}

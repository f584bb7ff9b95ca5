// File names shown to the user: the bytes a file system holds, readable.
#include "project/path_text.h"

#include <string>

#include <gtest/gtest.h>

namespace {

struct PathCase {
    // Becomes the last part of the test's name through the lambda below, so it must be unique and
    // hold only letters, digits or underscores.
    const char* name;
    std::string bytes;
    std::string shown;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// PathCase.
void PrintTo(const PathCase& c, std::ostream* os)
{
    *os << c.name;
}

class ReadablePaths : public testing::TestWithParam<PathCase> {};

// A stray byte becomes the two-byte UTF-8 form of the same code point: FC gives C3 (C0 | FC >> 6)
// and BC (80 | FC & 3F). The choice falls per sequence, not per path: Latin1FolderUtf8Name
// converts FC yet keeps C3 BC.
TEST_P(ReadablePaths, KeepUtf8AndShowOtherBytesAsLatin1)
{
    EXPECT_EQ(ReadablePath(GetParam().bytes), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Names, ReadablePaths,
    testing::Values(PathCase{"Ascii", "/media/stick/show.hlv", "/media/stick/show.hlv"},
                    PathCase{"Utf8", "/tmp/Farbfolge \xC3\xBC \xF0\x9F\x8E\xA8.hlv",
                             "/tmp/Farbfolge \xC3\xBC \xF0\x9F\x8E\xA8.hlv"},
                    PathCase{"Latin1", "/media/stick/Farbfolge_\xFC.hlv", "/media/stick/Farbfolge_\xC3\xBC.hlv"},
                    PathCase{"Latin1FolderUtf8Name", "/media/M\xFCller/\xC3\xBC.hlv",
                             "/media/M\xC3\xBCller/\xC3\xBC.hlv"},
                    // Sequences that only look like UTF-8: each byte for itself.
                    PathCase{"Truncated", "a\xC3", "a\xC3\x83"}, PathCase{"Overlong", "\xC0\xAF", "\xC3\x80\xC2\xAF"},
                    PathCase{"Surrogate", "\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xC2\x80"},
                    PathCase{"AboveTheLastCodePoint", "\xF4\x90\x80\x80", "\xC3\xB4\xC2\x90\xC2\x80\xC2\x80"},
                    PathCase{"Empty", "", ""}),
    [](const testing::TestParamInfo<PathCase>& p) { return std::string(p.param.name); });

}  // namespace

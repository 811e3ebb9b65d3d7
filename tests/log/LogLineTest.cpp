#include <gtest/gtest.h>

#include <QString>
#include <string>

#include "log/LogLine.h"

namespace {

struct LineCase {
    const char* name;
    std::string front, file, back;
    std::string expected;
};

void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class LogLineCut : public ::testing::TestWithParam<LineCase> {};

// The line keeps its front and back whole and at most 79 bytes; the name
// gives way from its start, never inside a character.
TEST_P(LogLineCut, KeepsTheCauseAndCutsTheName)
{
    const LineCase& c = GetParam();
    const std::string line = LogLine(c.front, c.file, c.back);
    EXPECT_EQ(line, c.expected);
    EXPECT_LE(line.size(), 79u);
    EXPECT_FALSE(QString::fromUtf8(line.c_str()).contains(QChar::ReplacementCharacter));
}

const std::string k70(70, 'n');

INSTANTIATE_TEST_SUITE_P(
    Lines, LogLineCut,
    ::testing::Values(
        LineCase{"fits", "Read ", "clip.mp4", " (gone)", "Read clip.mp4 (gone)"},
        LineCase{"exactly_79", std::string(9, 'f'), k70, "", std::string(9, 'f') + k70},
        LineCase{"one_over", std::string(10, 'f'), k70, "", std::string(10, 'f') + "..." + std::string(66, 'n')},
        LineCase{"cut_before_the_back", "Cannot read video ", k70 + ".mp4", " (Invalid data)",
                 "Cannot read video ..." + std::string(39, 'n') + ".mp4 (Invalid data)"},
        // The cut would fall inside "ё" (2 bytes): the whole character goes.
        LineCase{"utf8", std::string(60, 'f'), std::string(10, 'x') + "\xD1\x91" + "abcdefghijklmno", "",
                 std::string(60, 'f') + "...abcdefghijklmno"},
        // No room for a name at all: the line is simply cut at 79 bytes.
        LineCase{"front_too_long", std::string(77, 'f'), "name", "", std::string(77, 'f') + "na"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BaseName, IsTheTextAfterTheLastSlash)
{
    const struct {
        const char* path;
        const char* name;
    } cases[] = {{"/a/b/clip.mp4", "clip.mp4"}, {"clip.mp4", "clip.mp4"}, {"/a/b/", ""}, {"", ""},
                 {"/a.d/x y", "x y"}};
    for (const auto& c : cases) {
        EXPECT_EQ(BaseName(std::string(c.path)), c.name) << c.path;
        EXPECT_EQ(BaseName(QString::fromUtf8(c.path)), QString::fromUtf8(c.name)) << c.path;
    }
}

}  // namespace

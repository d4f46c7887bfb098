#include "engine/platform/gbk.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace tavrin::platform;

struct TextCase {
    std::string utf8;
    std::string gbk;
    std::string ucs2be;
};

class GbkRoundTrip : public ::testing::TestWithParam<TextCase> {};

TEST_P(GbkRoundTrip, ConvertsBothWaysExactly) {
    const TextCase& c = GetParam();
    EXPECT_EQ(Utf8ToGbk(c.utf8), c.gbk);
    EXPECT_EQ(GbkToUtf8(c.gbk), c.utf8);
    EXPECT_EQ(GbkToUcs2Be(c.gbk), c.ucs2be);
    EXPECT_EQ(Ucs2BeToGbk(c.ucs2be), c.gbk);
}

INSTANTIATE_TEST_SUITE_P(Texts, GbkRoundTrip, ::testing::Values(
    TextCase{"", "", ""},
    TextCase{"README.TXT", "README.TXT", std::string("\0R\0E\0A\0D\0M\0E\0.\0T\0X\0T", 20)},
    TextCase{"刻录成功", "\xBF\xCC\xC2\xBC\xB3\xC9\xB9\xA6", "\x52\x3B\x5F\x55\x62\x10\x52\x9F"},
    // The trail byte of this character is "\": GBK text is not cut at that byte.
    TextCase{"癨", "\xB0\x5C", "\x76\x68"},
    TextCase{"光盘 1", "\xB9\xE2\xC5\xCC\x20\x31", std::string("\x51\x49\x76\xD8\0 \0" "1", 8)}));

struct BadCase {
    const char* what;
    std::string input;
};

class InvalidGbk : public ::testing::TestWithParam<BadCase> {};

TEST_P(InvalidGbk, IsReportedNotMangled) {
    EXPECT_EQ(GbkToUtf8(GetParam().input), std::nullopt);
    EXPECT_EQ(GbkToUcs2Be(GetParam().input), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Bytes, InvalidGbk, ::testing::Values(
    BadCase{"trail byte below range", "\x81\x20"},
    BadCase{"lead byte alone at the end", "AB\xBF"},
    BadCase{"lead byte FF", "\xFF\x41"},
    BadCase{"invalid after valid text", "\xBF\xCC\x81\x7F"}),
    [](const auto& info) { return std::to_string(info.index); });

struct EscapeCase {
    Charset from;
    std::string input;
    std::string gbk;   // the engine text, with escapes for what GBK cannot hold
    std::string utf8;  // what the file system is given back
};

class NoGbkForm : public ::testing::TestWithParam<EscapeCase> {};

// A name GBK cannot hold is kept as escapes and comes back to the file system byte
// for byte, so that such a file is still found, shown and recorded.
TEST_P(NoGbkForm, IsEscapedAndComesBack) {
    const EscapeCase& c = GetParam();
    Converter converter(c.from, Charset::Gbk);
    ASSERT_TRUE(converter.valid());
    EXPECT_EQ(converter.convert(c.input), c.gbk);
    EXPECT_EQ(GbkToUtf8(c.gbk), c.utf8);
}

INSTANTIATE_TEST_SUITE_P(Texts, NoGbkForm, ::testing::Values(
    EscapeCase{Charset::Utf8, "\xED\x95\x9C.txt", "\xFF" "00D55C.txt", "\xED\x95\x9C.txt"},   // a Hangul syllable
    EscapeCase{Charset::Utf8, "fran\xC3\xA7" "ais", "fran\xFF" "0000E7ais", "fran\xC3\xA7" "ais"},
    EscapeCase{Charset::Utf8, "\xF0\x9F\x98\x80", "\xFF" "01F600", "\xF0\x9F\x98\x80"},   // outside the BMP
    EscapeCase{Charset::Utf8, "ab\xC3\x28", "ab\xFF" "00DCC3(", "ab\xC3\x28"},            // broken UTF-8
    EscapeCase{Charset::Utf8, "\xE5\x85\x89\xFF", "\xB9\xE2\xFF" "00DCFF", "\xE5\x85\x89\xFF"},
    EscapeCase{Charset::Ucs2Be, std::string("\xAC\0", 2), "\xFF" "00AC00", "\xEA\xB0\x80"},
    EscapeCase{Charset::Ucs2Be, std::string("\xD8\x3D\xDE\0", 4), "\xFF" "01F600", "\xF0\x9F\x98\x80"}),
    [](const auto& info) { return std::to_string(info.index); });

TEST(GbkEscapes, ReachUcs2OnlyInsideTheBasicPlane) {
    EXPECT_EQ(GbkToUcs2Be("a\xFF" "0000E7"), std::string("\0a\0\xE7", 4));
    EXPECT_EQ(GbkToUcs2Be("\xFF" "01F600"), std::nullopt);
    EXPECT_EQ(GbkToUcs2Be("\xFF" "00DC80"), std::nullopt);
}

TEST(GbkEscapes, OnlyWellFormedOnesAreRead) {
    EXPECT_EQ(EscapedCharacter("\xFF" "0000E7", 0), U'\xE7');
    EXPECT_EQ(EscapedCharacter("\xFF" "0000e7", 0), std::nullopt);  // upper-case digits only
    EXPECT_EQ(EscapedCharacter("\xFF" "00E7", 0), std::nullopt);
    EXPECT_EQ(EscapedCharacter("\xFF" "110000", 0), std::nullopt);
    EXPECT_EQ(GbkToUtf8("\xFF" "0000E"), std::nullopt);
    EXPECT_EQ(EscapeOf(0x1F600), "\xFF" "01F600");
}

TEST(GbkConverter, HalfAUcs2CharacterIsNoText) {
    Converter converter(Charset::Ucs2Be, Charset::Gbk);
    EXPECT_EQ(converter.convert(std::string("\0A\0", 3)), std::nullopt);
    EXPECT_EQ(converter.convert(std::string("\xDE\0", 2)), std::nullopt);  // a lone surrogate
}

TEST(GbkConverter, FailureLeavesNoStateForTheNextText) {
    Converter converter(Charset::Gbk, Charset::Utf8);
    ASSERT_TRUE(converter.valid());
    EXPECT_EQ(converter.convert("\xBF"), std::nullopt);  // cut in the middle of a character
    EXPECT_EQ(converter.convert("\xCC\xC2"), "\xE6\x90\xAA");  // read afresh, not as a trail
}

TEST(GbkConverter, LongTextGrowsTheOutput) {
    std::string gbk;
    std::string utf8;
    for (int i = 0; i < 5000; ++i) {
        gbk += "\xBF\xCC";
        utf8 += "刻";
    }
    EXPECT_EQ(GbkToUtf8(gbk), utf8);
}

}  // namespace

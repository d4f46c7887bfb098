// Joliet identifiers, the limits of record names and the descriptor text fields.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "engine/compilation/burner.h"
#include "engine/compilation/date_time.h"
#include "engine/compilation/names.h"
#include "engine/iso/descriptor_text.h"
#include "engine/iso/directory_record.h"
#include "engine/compilation/entry_names.h"
#include "engine/iso/identifiers.h"
#include "engine/iso/iso_names.h"
#include "engine/iso/joliet_names.h"

namespace tavrin::testing {
namespace {

using namespace tavrin::iso;

// GBK bytes of the Chinese names used below.
const std::string kWenJian = "\xCE\xC4\xBC\xFE";  // 文件
const std::string kZhaoPian = "\xD5\xD5\xC6\xAC";  // 照片

// Each UTF-16 unit becomes two bytes with the high byte first. For example, u"My" becomes 00 4D 00
// 79.
std::string Ucs2(std::u16string_view text) {
    std::string bytes;
    for (const char16_t c : text) {
        bytes += static_cast<char>(c >> 8);
        bytes += static_cast<char>(c & 0xFF);
    }
    return bytes;
}

struct JolietCase {
    std::string gbk;
    std::u16string expected;
};
class JolietNames : public ::testing::TestWithParam<JolietCase> {};
TEST_P(JolietNames, AreTheExactUcs2FormWithNoFill) {
    EXPECT_EQ(EncodeJolietName(GetParam().gbk), Ucs2(GetParam().expected));
}
// The literal is split as "\xFF" "0000EFve" so that C++ does not read the hex digits as part of
// one \x escape.
INSTANTIATE_TEST_SUITE_P(Table, JolietNames,
                         ::testing::Values(JolietCase{"readme.TXT", u"readme.TXT"},  // case kept
                                           JolietCase{kWenJian + ".txt;1", u"\u6587\u4EF6.txt;1"},
                                           JolietCase{kZhaoPian, u"\u7167\u7247"}, JolietCase{"", u""},
                                           // A lone lead byte and a byte GBK does not use.
                                           JolietCase{"a\x81", u"a_"}, JolietCase{"x\xFFy", u"x_y"},
                                           // A character GBK has no form for, kept as its escape.
                                           JolietCase{"na\xFF" "0000EFve", u"na\u00EFve"}));

// Sixteen bytes are the eight characters 文, 件, ., t, x, t, ; and 1, at two bytes each.
TEST(JolietIdentifiers, OfAChineseFileAreSixteenBytesWithTheVersionLast) {
    JolietNameEncoder encoder;
    const std::string file = JolietFileIdentifier(encoder, kWenJian + ".txt");
    EXPECT_EQ(file.size(), 16u);
    EXPECT_EQ(file, Ucs2(u"\u6587\u4EF6.txt;1"));
    EXPECT_EQ(JolietDirectoryIdentifier(encoder, kZhaoPian), Ucs2(u"\u7167\u7247"));
    // ISO file identifiers gain the ";1" version, while the directory identifier below has none.
    EXPECT_EQ(IsoFileIdentifier("README.TXT"), "README.TXT;1");
    EXPECT_EQ(IsoDirectoryIdentifier(compilation::MakeShortName(kZhaoPian)), "____");
}

// The longest names the compilation keeps (103 characters) give Joliet records
// within their one-byte length, files with their version included.
TEST(NameLimits, TheLongestJolietNamesFitTheirRecords) {
    JolietNameEncoder encoder;
    const std::string longest(compilation::kMaxJolietNameCharacters, 'n');
    // has_value shows that the record encoder accepted the identifier, meaning its length fit.
    EXPECT_TRUE(EncodeDirectoryRecord({.identifier = JolietFileIdentifier(encoder, longest)}).has_value());
    EXPECT_TRUE(EncodeDirectoryRecord({.identifier = JolietDirectoryIdentifier(encoder, longest)}).has_value());
    std::string chinese;
    // Each "\xCE\xC4" is one GBK character, so this name has the same character count as the ASCII
    // one but is all Chinese.
    for (std::size_t i = 0; i < compilation::kMaxJolietNameCharacters; ++i) chinese += "\xCE\xC4";
    EXPECT_TRUE(EncodeDirectoryRecord({.identifier = JolietFileIdentifier(encoder, chinese)}).has_value());
}

struct IsoNameCase {
    const char* label;
    std::string shortName;
    bool directory;
    std::string recorded;
};
class IsoNames : public ::testing::TestWithParam<IsoNameCase> {};
TEST_P(IsoNames, AreDCharactersWithinLevelTwo) {
    EXPECT_EQ(DCharacterName(GetParam().shortName, GetParam().directory), GetParam().recorded);
}
// Each case is named by its label. The cut cases show the 31-character limit: 26 A plus ".JPEG" is
// 31, "A." plus 8 E is 10, and the folder keeps 31 D.
INSTANTIATE_TEST_SUITE_P(
    Table, IsoNames,
    ::testing::Values(IsoNameCase{"Kept", "README.TXT", false, "README.TXT"},
                      IsoNameCase{"NoExtension", "README.", false, "README."},
                      IsoNameCase{"Folder", "PROGRAM_FILES", true, "PROGRAM_FILES"},
                      IsoNameCase{"Punctuation", "MY-FILE(1).TXT", false, "MY_FILE_1_.TXT"},
                      IsoNameCase{"ExtraDots", "ARCHIVE.TAR.GZ", false, "ARCHIVE_TAR.GZ"},
                      IsoNameCase{"LowerCase", "a b.txt", false, "A_B.TXT"},
                      // A GBK trail byte 5Ch is no "\" of the ISO name.
                      IsoNameCase{"Backslash", "\xB0\x5C.TXT", false, "__.TXT"},
                      IsoNameCase{"FolderDots", "V1.2", true, "V1_2"},
                      IsoNameCase{"LongFile", std::string(40, 'A') + ".JPEG", false, std::string(26, 'A') + ".JPEG"},
                      IsoNameCase{"LongExtension", "A." + std::string(40, 'E'), false, "A." + std::string(8, 'E')},
                      IsoNameCase{"LongFolder", std::string(40, 'D'), true, std::string(31, 'D')},
                      IsoNameCase{"Empty", ".", false, "_."}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(IsoNames, NumbersEndTheNameWithinTheLength) {
    // A number that fits is simply added before the extension, so A_B.TXT becomes A_B1.TXT.
    EXPECT_EQ(NumberedIsoName("A_B.TXT", 1, false), "A_B1.TXT");
    EXPECT_EQ(NumberedIsoName("PROGRAM_FILES", 12, true), "PROGRAM_FILES12");
    // The number takes the base's last characters so the total stays at 31. For example, 25 A plus
    // "7" plus ".JPEG" is 31, and 29 D plus "10" is 31.
    EXPECT_EQ(NumberedIsoName(std::string(26, 'A') + ".JPEG", 7, false), std::string(25, 'A') + "7.JPEG");
    EXPECT_EQ(NumberedIsoName(std::string(31, 'D'), 10, true), std::string(29, 'D') + "10");
}

// 1,200 files of a disc's folder whose 13-byte short names are all the same, and
// local names whose ISO forms meet: every one gets a name of its own.
TEST(IsoNames, BecomeUniqueInEveryDirectory) {
    TvxCDBurner burner;
    // The limits of 2000 files and 10 folders leave room for the 1200 imported files and the
    // additions below.
    burner.ClearAll(2000, 10);
    const PDirEntry dir = burner.CreateDir(burner.Root(), "imported", 0x10);
    TSearchRec rec;
    for (int i = 0; i < 1200; ++i) {
        rec.name = "entry with a long name " + std::to_string(i) + ".txt";
        rec.alternateName = compilation::MakeShortName(rec.name);
        ASSERT_TRUE(burner.InsertFile(dir, rec, false, 1000 + i, ""));
    }
    // All three local names map to the same ISO form, A_B.TXT, and are inserted in this order.
    for (const char* name : {"a b.txt", "a_b.txt", "A-B.TXT"}) {
        rec.name = name;
        rec.alternateName.clear();
        ASSERT_TRUE(burner.InsertFile(burner.Root(), rec, false, 0, std::string("/src/") + name));
    }
    ASSERT_NE(burner.CreateDir(burner.Root(), "Program Files (x86)", 0x10), nullptr);
    ASSERT_NE(burner.CreateDir(burner.Root(), "Program Files (x64)", 0x10), nullptr);
    // Names are made unique over the whole tree in one pass, after every entry has been inserted.
    MakeIsoNamesUnique(burner.Tree());

    // Every directory is checked for three things: no repeated short name, each name already in
    // its D-character form, and each folder entry agreeing with its directory's short name.
    for (const auto& d : burner.Tree().Dirs()) {
        std::set<std::string> names;
        for (PFileEntry e = d->FirstEntry; e != nullptr; e = e->Next) {
            EXPECT_TRUE(names.insert(e->ShortName).second) << e->ShortName;
            EXPECT_EQ(e->ShortName, DCharacterName(e->ShortName, e->IsSubdirectory()));
            if (e->IsSubdirectory()) {
                EXPECT_EQ(e->Dir->ShortName, e->ShortName);
            }
        }
    }
    EXPECT_EQ(burner.Root()->FirstEntry->ShortName, "IMPORTED");
    EXPECT_EQ(burner.FindFile("\\", "a b.txt")->ShortName, "A_B.TXT");  // the first keeps its name
    // Numbers follow insertion order: the second entry whose name collides gets 1 and the third
    // gets 2.
    EXPECT_EQ(burner.FindFile("\\", "a_b.txt")->ShortName, "A_B1.TXT");
    EXPECT_EQ(burner.FindFile("\\", "A-B.TXT")->ShortName, "A_B2.TXT");
}

TEST(EightBitFields, AreCutAndSpaceFilled) {
    // The width is exact: shorter text is filled with spaces and longer text is cut.
    EXPECT_EQ(EightBitField("My Disc", 10, LetterCase::Upper), "MY DISC   ");
    EXPECT_EQ(EightBitField("My Disc", 10, LetterCase::Kept), "My Disc   ");
    EXPECT_EQ(EightBitField("abcdefgh", 4, LetterCase::Upper), "ABCD");
    EXPECT_EQ(EightBitField("", 3, LetterCase::Upper), "   ");
    // The marker byte and its six hex digits become a single "_", giving "CAF_" plus two spaces to
    // fill 6.
    EXPECT_EQ(EightBitField("Caf\xFF" "0000E9", 6, LetterCase::Upper), "CAF_  ");  // no escape bytes
}

TEST(JolietFields, AreUcs2CutToWholeCharactersAndFilledWithSpaces) {
    JolietNameEncoder encoder;
    // The width is counted in bytes, so 8 bytes hold four UCS-2 characters: "My" and two spaces.
    EXPECT_EQ(JolietField(encoder, "My", 8), Ucs2(u"My  "));
    // Six bytes hold three characters: 照, 片 and a, so "bc" is cut.
    EXPECT_EQ(JolietField(encoder, kZhaoPian + "abc", 6), Ucs2(u"\u7167\u7247a"));
    // An odd width holds whole characters; its last byte stays 0.
    EXPECT_EQ(JolietField(encoder, "abc", 5), Ucs2(u"ab") + std::string(1, '\0'));
    // An empty text fills four bytes with two UCS-2 spaces.
    EXPECT_EQ(JolietField(encoder, "", 4), Ucs2(u"  "));
}

struct DateCase {
    platform::LocalDateTime local;
    std::string expected;
};
class VolumeDates : public ::testing::TestWithParam<DateCase> {};
TEST_P(VolumeDates, AreSixteenCharactersAndAZero) {
    const std::string date = VolumeDate(compilation::DateTimeFromLocal(GetParam().local));
    // The 16 digits are followed by one zero byte, making 17 bytes.
    EXPECT_EQ(date, GetParam().expected + std::string(1, '\0'));
}
INSTANTIATE_TEST_SUITE_P(
    Table, VolumeDates,
    ::testing::Values(DateCase{{2026, 12, 10, 20, 5, 9, 7}, "2026121020050907"},
                      // Three millisecond digits: the first two are kept.
                      DateCase{{2026, 1, 2, 3, 4, 5, 456}, "2026010203040545"},
                      // An unset date is the day count 0.
                      DateCase{{1899, 12, 30, 0, 0, 0, 0}, "1899123000000000"}));

TEST(VolumeDates, OutsideTheFourDigitYearsAreNotSpecified) {
    // A day count of 1e7 lands about 27,000 years after 1899, past year 9999. The result is
    // sixteen "0" digits, the same as UnspecifiedVolumeDate.
    EXPECT_EQ(VolumeDate(1e7), std::string(16, '0') + std::string(1, '\0'));
    EXPECT_EQ(UnspecifiedVolumeDate(), std::string(16, '0') + std::string(1, '\0'));
}

}  // namespace
}  // namespace tavrin::testing

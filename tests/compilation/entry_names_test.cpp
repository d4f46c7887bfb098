// The names entries take: fitted for a Joliet record, numbered when taken.
#include "engine/compilation/entry_names.h"

#include <gtest/gtest.h>

#include <string>

namespace tavrin::compilation {
namespace {

std::string Repeated(const std::string& piece, std::size_t times) {
    std::string text;
    for (std::size_t i = 0; i < times; ++i) text += piece;
    return text;
}

const std::string kWen = "\xCE\xC4";  // 文, two GBK bytes, one character

struct FitCase {
    const char* label;
    std::string name;
    bool directory;
    std::string fitted;
    uint8_t changes;
};

class FitJoliet : public ::testing::TestWithParam<FitCase> {};

TEST_P(FitJoliet, KeepsWhatJolietHoldsAndReplacesTheRest) {
    const FitCase& c = GetParam();
    const FittedName fitted = FitJolietName(c.name, c.directory);
    EXPECT_EQ(fitted.name, c.fitted);
    EXPECT_EQ(fitted.changes, c.changes);
    EXPECT_LE(CharacterCount(fitted.name), kMaxJolietNameCharacters);
}

INSTANTIATE_TEST_SUITE_P(
    Names, FitJoliet,
    ::testing::Values(
        FitCase{"Plain", "holiday photo 2024.jpg", false, "holiday photo 2024.jpg", kNameKept},
        FitCase{"Chinese", kWen + ".txt", false, kWen + ".txt", kNameKept},
        FitCase{"EscapedInTheBasicPlane", "na\xFF" "0000EFve.txt", false, "na\xFF" "0000EFve.txt", kNameKept},
        FitCase{"Forbidden", "a:b*c?d;e\\f.txt", false, "a_b_c_d_e_f.txt", kForbiddenCharacters},
        FitCase{"Controls", "tab\there\x7F", false, "tab_here_", kForbiddenCharacters},
        FitCase{"Dot", ".", true, "_", kForbiddenCharacters},
        FitCase{"DotDot", "..", true, "__", kForbiddenCharacters},
        FitCase{"Emoji", "\xFF" "01F600.txt", false, "_.txt", kOutsideUcs2},
        FitCase{"RawByte", "a\xFF" "00DC80", false, "a_", kOutsideUcs2},
        FitCase{"AtTheLimit", std::string(99, 'x') + ".txt", false, std::string(99, 'x') + ".txt", kNameKept},
        FitCase{"LongFileKeepsItsExtension", std::string(150, 'x') + ".jpeg", false,
                std::string(98, 'x') + ".jpeg", kTooLong},
        FitCase{"LongChineseName", Repeated(kWen, 120) + ".txt", false, Repeated(kWen, 99) + ".txt", kTooLong},
        FitCase{"LongFolderHasNoExtension", std::string(100, 'd') + ".backup", true, std::string(100, 'd') + ".ba", kTooLong},
        FitCase{"LongExtensionIsPartOfTheName", "a." + std::string(120, 'e'), false, "a." + std::string(101, 'e'),
                kTooLong}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(NumberedNames, GoBeforeAFilesExtensionAndStayWithinTheLimit) {
    EXPECT_EQ(NumberedName("a.jpg", 2, false), "a (2).jpg");
    EXPECT_EQ(NumberedName(".profile", 2, false), ".profile (2)");
    EXPECT_EQ(NumberedName("photos.2024", 3, true), "photos.2024 (3)");
    const std::string longest = std::string(99, 'x') + ".txt";
    EXPECT_EQ(NumberedName(longest, 12, false), std::string(94, 'x') + " (12).txt");
    EXPECT_EQ(NumberedName(Repeated(kWen, 103), 2, true), Repeated(kWen, 99) + " (2)");
}

}  // namespace
}  // namespace tavrin::compilation

// The Linux name and attribute entries of the ISO 9660 records, byte for byte (the
// fixtures are the entries `xorriso -compliance new_rr` writes), the reading of an
// untrusted area, and the system-use areas and names of a small tree.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/iso/directory_record.h"
#include "engine/iso/rock_ridge.h"
#include "engine/iso/rock_ridge_records.h"
#include "tests/iso/dir_tree.h"

namespace tavrin::testing {
namespace {

using namespace tavrin::iso;
using Bytes = std::vector<uint8_t>;

// Pairs of hex digits become one byte each, so "4e4d" gives {0x4e, 0x4d}. A trailing odd digit is
// dropped because the loop needs two characters left. An empty string gives no bytes.
Bytes Hex(std::string_view hex) {
    Bytes bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(static_cast<uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    }
    return bytes;
}

// The characters' bytes as they stand, with no terminator added.
Bytes Text(std::string_view text) { return Bytes(text.begin(), text.end()); }

// 2026-12-13 04:00:34 UTC.
const RecordingDate kDate{126, 12, 13, 4, 0, 34, 0};

// A case pairs the bytes the engine encodes with the bytes of the peer fixture; `what` names the
// case when they differ.
struct EntryCase {
    std::string what;
    Bytes encoded;
    Bytes expected;
};

class EntryBytes : public ::testing::TestWithParam<EntryCase> {};

TEST_P(EntryBytes, AreThoseOfPeers) { EXPECT_EQ(GetParam().encoded, GetParam().expected) << GetParam().what; }

// The fixed header bytes come first, then the entry's texts appended straight after them with no
// separator between them.
Bytes ErExpected() {
    Bytes bytes = Hex("4552b60109485d01");
    const Bytes texts = Text(
        "IEEE_1282THE IEEE 1282 PROTOCOL PROVIDES SUPPORT FOR POSIX FILE SYSTEM SEMANTICS.PLEASE CONTACT THE IEEE "
        "STANDARDS DEPARTMENT, PISCATAWAY, NJ, USA FOR THE 1282 SPECIFICATION.");
    bytes.insert(bytes.end(), texts.begin(), texts.end());
    return bytes;
}

// Only the first part of each NM encoding is compared, since these names are short enough for one
// entry.
INSTANTIATE_TEST_SUITE_P(
    Table, EntryBytes,
    ::testing::Values(
        EntryCase{"SP", rock::EncodeSp(), Hex("53500701beef00")},
        EntryCase{"ER", rock::EncodeEr(), ErExpected()},
        EntryCase{"CE", rock::EncodeCe(0x33, 0x10, 0xb6),
                  Hex("43451c0133000000000000331000000000000010b6000000000000b6")},
        EntryCase{"PX folder", rock::EncodePx({.mode = 040755, .links = 1, .uid = 0, .gid = 0, .serial = 1}),
                  Hex("50582c01ed410000000041ed0100000000000001000000000000000000000000000000000100000000000001")},
        EntryCase{"PX owner", rock::EncodePx({.mode = 0100750, .links = 1, .uid = 1000, .gid = 0x10203, .serial = 2}),
                  Hex("50582c01e8810000000081e80100000000000001e8030000000003e80302010000010203"
                      "0200000000000002")},
        EntryCase{"TF", rock::EncodeTf({kDate, kDate, kDate}),
                  Hex("54461a010e7e0c0d040022007e0c0d040022007e0c0d04002200")},
        EntryCase{"NM file", rock::EncodeNm("a.txt").front(), Hex("4e4d0a0100612e747874")},
        EntryCase{"NM self", rock::EncodeNm("", rock::nm::kCurrent).front(), Hex("4e4d050102")},
        EntryCase{"NM parent", rock::EncodeNm("", rock::nm::kParent).front(), Hex("4e4d050104")}));

// A 255-byte name splits in two. The first part is 255 bytes long and carries the continue flag.
// The second part holds 5 name bytes after its header, so the first part carried 250. That makes a
// 250-byte name fit in one entry.
TEST(NameEntries, LongNamesGoOnWithTheContinueFlag) {
    const std::string name(255, 'n');
    const auto parts = rock::EncodeNm(name);
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0].size(), 255u);
    EXPECT_EQ(parts[0][rock::nm::kFlags], rock::nm::kContinue);
    EXPECT_EQ(parts[1].size(), rock::nm::kName + 5);
    EXPECT_EQ(parts[1][rock::nm::kFlags], 0);
    EXPECT_EQ(rock::EncodeNm(std::string(250, 'n')).size(), 1u);
}

// `signatures` lists the entries expected in order. `broken` says whether the walk hit a bad
// length field.
struct AreaCase {
    std::string what;
    Bytes area;
    std::vector<std::string> signatures;
    bool broken;
};

class AreaWalk : public ::testing::TestWithParam<AreaCase> {};

// The pointer checks show the entries' data are views into the given area. A bad length must not
// make them reach past its end.
TEST_P(AreaWalk, StaysInsideTheArea) {
    const rock::AreaEntries read = rock::ReadArea(GetParam().area);
    std::vector<std::string> signatures;
    for (const auto& entry : read.entries) {
        signatures.emplace_back(entry.signature.begin(), entry.signature.end());
        EXPECT_GE(entry.data.data(), GetParam().area.data());
        EXPECT_LE(entry.data.data() + entry.data.size(), GetParam().area.data() + GetParam().area.size());
    }
    EXPECT_EQ(signatures, GetParam().signatures) << GetParam().what;
    EXPECT_EQ(read.broken, GetParam().broken) << GetParam().what;
}

// A length that runs past the area, is zero, or is shorter than a header marks the area broken.
// Entries read before the bad one are kept. Leftover bytes too few for a header, here one pad byte
// or three bytes, are skipped without marking the area broken.
INSTANTIATE_TEST_SUITE_P(
    Table, AreaWalk,
    ::testing::Values(AreaCase{"two entries and a pad byte", Hex("4e4d0a0100612e7478745053050100") , {"NM", "PS"}, false},
                      AreaCase{"empty", {}, {}, false},
                      AreaCase{"length past the area", Hex("4e4d0a0100612e7478"), {}, true},
                      AreaCase{"length zero", Hex("4e4d0001ffff"), {}, true},
                      AreaCase{"length shorter than a header", Hex("4e4d0a0100612e7478744e4d0201"), {"NM"}, true},
                      AreaCase{"three bytes left", Hex("4e4d0a0100612e747874414201"), {"NM"}, false}));

// Fields are read through the entry's own bounds. Both kBytes and offset 2 give nullopt here
// rather than bytes, so callers must handle a missing field.
TEST(AreaWalk, ReadsBothEndianFieldsOnlyInsideTheEntry) {
    const Bytes px = rock::EncodePx({.mode = 0100644, .links = 1, .uid = 5, .gid = 6, .serial = 7});
    const auto read = rock::ReadArea(px);
    ASSERT_EQ(read.entries.size(), 1u);
    EXPECT_EQ(rock::DataField32(read.entries[0], rock::px::kMode), 0100644u);
    EXPECT_EQ(rock::DataField32(read.entries[0], rock::px::kGid), 6u);
    EXPECT_EQ(rock::DataField32(read.entries[0], rock::px::kSerial), 7u);
    EXPECT_EQ(rock::DataField32(read.entries[0], rock::px::kBytes), std::nullopt);
    EXPECT_EQ(rock::DataField32(read.entries[0], 2), std::nullopt);
}

// The area starts at block 100. The 2000 bytes leave only 48 of the 2048-byte block, so the 100
// bytes move to block 101 at offset 0. The 40 bytes then fit after them at offset 100.
TEST(ContinuationAreas, NeverCrossABlock) {
    ContinuationArea area(100);
    const Bytes a(2000, 1);
    const Bytes b(100, 2);
    const auto first = area.Add(a);
    const auto second = area.Add(b);
    const auto third = area.Add(Bytes(40, 3));
    EXPECT_EQ(first.block, 100u);
    EXPECT_EQ(first.offset, 0u);
    EXPECT_EQ(second.block, 101u);
    EXPECT_EQ(second.offset, 0u);
    EXPECT_EQ(third.block, 101u);
    EXPECT_EQ(third.offset, 100u);
    EXPECT_EQ(area.SizeBytes(), 2 * kBlockBytes);
    // Finish needs an rvalue, so the area is not used again after this. The unused tail of each
    // block is zero, as byte 2000 shows.
    const Bytes bytes = std::move(area).Finish();
    ASSERT_EQ(bytes.size(), 2 * kBlockBytes);
    EXPECT_EQ(bytes[kBlockBytes + 99], 2);
    EXPECT_EQ(bytes[1999], 1);
    EXPECT_EQ(bytes[2000], 0);
    EXPECT_EQ(ContinuationArea().SizeBytes(), 0u);
}

// The names a folder's entries take: the local name when the compilation's had to
// change, unique with letter case counted.
struct NamesCase {
    // Each pair holds a long name in GBK and a local name. An empty local name means none is set.
    std::string what;
    std::vector<std::pair<std::string, std::string>> longAndLocal;  // GBK
    std::vector<std::string> expected;                                // UTF-8
};

class RockNames : public ::testing::TestWithParam<NamesCase> {};

// Every pair adds a file to the root folder. Names returns the root entries' names in the order
// they were added.
TEST_P(RockNames, AreUniqueInTheFolder) {
    DirTree tree;
    EntryList entries(tree.Root());
    for (const auto& [longName, local] : GetParam().longAndLocal) {
        TFEntry& entry = entries.AddFile("X", longName, 0, 0);
        entry.SetLocal(local, {});
    }
    RockRidgeRecords rock(false, 0);
    EXPECT_EQ(rock.Names(*tree.Root()), GetParam().expected) << GetParam().what;
}

const std::string kLong255(255, 'L');

// Gives n copies of the text; n of zero or less gives an empty string.
std::string Repeat(std::string_view text, int n) {
    std::string repeated;
    for (int i = 0; i < n; ++i) repeated += text;
    return repeated;
}
// The string is split after "\xFF" so the hex escape does not take in the digits that follow it.
const std::string kEmojiGbk = "smile \xFF" "01F600.txt";

// For the cut case, 86 GBK characters become 86 three-byte UTF-8 characters, which is 258 bytes.
// That is cut to 85 characters, exactly 255 bytes. In the case where a local name meets a later
// long name, "x" is taken by the later long name, so the first entry keeps "x (2)".
INSTANTIATE_TEST_SUITE_P(
    Table, RockNames,
    ::testing::Values(
        NamesCase{"kept names", {{"a.txt", ""}, {"A.TXT", ""}}, {"a.txt", "A.TXT"}},
        NamesCase{"Chinese GBK", {{"\xCE\xC4\xBC\xFE.txt", ""}}, {"\xE6\x96\x87\xE4\xBB\xB6.txt"}},
        NamesCase{"escape outside UCS-2", {{"smile _.txt", kEmojiGbk}}, {"smile \xF0\x9F\x98\x80.txt"}},
        NamesCase{"raw byte of a non-UTF-8 name", {{"x_", "x\xFF" "00DCE9"}}, {"x\xE9"}},
        NamesCase{"case collision keeps both local names", {{"a.txt", ""}, {"a (2).txt", "A.txt"}}, {"a.txt", "A.txt"}},
        NamesCase{"same local name twice", {{"d", ""}, {"d (2)", "d"}}, {"d", "d (2)"}},
        NamesCase{"local name meets a later long name", {{"x (2)", "x"}, {"x", ""}}, {"x (2)", "x"}},
        NamesCase{"255 bytes", {{"L_", kLong255}}, {kLong255}},
        NamesCase{"cut to 255 bytes on a character", {{"c", Repeat("\xCE\xC4", 86)}}, {Repeat("\xE6\x96\x87", 85)}}));

}  // namespace
}  // namespace tavrin::testing

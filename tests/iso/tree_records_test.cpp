// The records of a directory of the compilation in both trees.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/compilation/date_time.h"
#include "engine/iso/tree_records.h"
#include "tests/iso/dir_tree.h"

namespace tavrin::testing {
namespace {

using namespace tavrin::iso;
using Bytes = std::vector<uint8_t>;

// Fixed seven-byte recording time passed as the build time, so that the self record's date can be
// compared byte for byte with it in the first test.
const RecordingDate kNow{126, 12, 10, 21, 30, 0, 32};

// The fields of one directory record that the tests check, as Walk reads them at the record::k
// offsets.
struct Parsed {
    uint32_t extent;
    uint32_t length;
    uint8_t flags;
    std::string identifier;
};

// Reads a little-endian 32-bit value at `at`; the top byte is cast before the shift by 24 because
// it would otherwise be promoted to int, and a byte of 0x80 or more shifted that far does not fit
// a positive int.
uint32_t Le32(const Bytes& b, std::size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

// The records of an extent, as a reader walks them (a zero length ends a block).
std::vector<Parsed> Walk(const Bytes& extent) {
    std::vector<Parsed> records;
    for (std::size_t at = 0; at < extent.size();) {
        const uint8_t length = extent[at];
        if (length == 0) {
            // A zero length byte means the rest of the block is padding, so the walk jumps to the
            // next block boundary: with 2048-byte blocks, at = 1870 becomes (0 + 1) * 2048 = 2048.
            at = (at / kBlockBytes + 1) * kBlockBytes;
            continue;
        }
        // Length of the identifier in bytes; it is used to cut the name out of the bytes that
        // follow, so names holding zero bytes (Joliet) come out whole.
        const std::size_t n = extent[at + record::kIdentifierLength];
        records.push_back({Le32(extent, at + record::kExtent), Le32(extent, at + record::kDataLength),
                           extent[at + record::kFlags],
                           std::string(extent.begin() + at + record::kIdentifier,
                                       extent.begin() + at + record::kIdentifier + n)});
        // The record length includes any pad byte after the identifier, so stepping by it lands on
        // the next record.
        at += length;
    }
    return records;
}

// Root holds WENJIAN.TXT, EMPTY.TXT, OLD.DAT, SECRET. and the subdirectory photos_; each directory
// extent is one block, and photos_ sits one block after the start of each tree's directory area.
class TreeRecords : public ::testing::Test {
protected:
    TreeRecords() {
        photos_ = tree_.Add(tree_.Root(), "\xD5\xD5\xC6\xAC", "____");  // 照片
        tree_.Root()->IsoExtentSize = tree_.Root()->JolietExtentSize = kBlockBytes;
        photos_->IsoExtentSize = photos_->JolietExtentSize = kBlockBytes;
        // Offset 1 puts photos_ at areaStartBlock + 1: block 24 in the ISO test (23 + 1) and 26 in
        // the Joliet test (25 + 1).
        photos_->IsoExtentOffset = photos_->JolietExtentOffset = 1;

        // The last argument is a block offset from firstFileBlock (0 gives 150); a 2049-byte file
        // covers two blocks, so SECRET. is given offset 2 and is expected at 152.
        rootEntries_.AddFile("WENJIAN.TXT", "\xCE\xC4\xBC\xFE.txt", 2049, 0);  // 文件.txt
        // A file of no bytes is expected at extent 0 with length 0, whatever its offset.
        rootEntries_.AddFile("EMPTY.TXT", "empty.txt", 0, 0);
        // An imported file takes its last argument as an absolute block, so OLD.DAT is expected at
        // 310 rather than 150 + 310.
        rootEntries_.AddFile("OLD.DAT", "old.dat", 4096, 310).Imported = true;
        // With this Attr, the expected table shows flags 0x01 in SECRET.'s record.
        rootEntries_.AddFile("SECRET.", "secret", 1, 2).Attr = 0x22;
        TFEntry& sub = rootEntries_.Add("____", "\xD5\xD5\xC6\xAC");
        sub.Dir = photos_;
        // With this Attr, the subdirectory's record is expected to carry flags 0x03.
        sub.Attr = 0x12;
    }

    DirTree tree_;
    PDirEntry photos_ = nullptr;
    // Declared after tree_ because members are built in declaration order and this initializer
    // calls tree_.Root().
    EntryList rootEntries_{tree_.Root()};
    JolietNameEncoder encoder_;
};

TEST_F(TreeRecords, OfTheIsoTreeFollowTheListOrder) {
    // The root's extent is at areaStartBlock, so both self and parent (the root is its own parent)
    // are expected at block 23.
    const TreePlacement placement{.tree = Tree::Iso, .areaStartBlock = 23, .firstFileBlock = 150, .now = kNow};
    const auto extent = EncodeDirectoryRecords(*tree_.Root(), placement, encoder_);
    ASSERT_TRUE(extent);
    ASSERT_EQ(extent->size(), kBlockBytes);
    const std::vector<Parsed> records = Walk(*extent);
    ASSERT_EQ(records.size(), 7u);
    // Self is named by one zero byte and parent by 0x01; files get ";1" appended, the subdirectory
    // does not.
    const std::vector<std::tuple<uint32_t, uint32_t, uint8_t, std::string>> expected{
        {23, 2048, 0x02, std::string(1, '\0')}, {23, 2048, 0x02, "\x01"},
        {150, 2049, 0x00, "WENJIAN.TXT;1"},      {0, 0, 0x00, "EMPTY.TXT;1"},
        {310, 4096, 0x00, "OLD.DAT;1"},          {152, 1, 0x01, "SECRET.;1"},
        {24, 2048, 0x03, "____"}};
    for (std::size_t i = 0; i < records.size(); ++i) {
        const auto& [extentBlock, length, flags, identifier] = expected[i];
        EXPECT_EQ(records[i].extent, extentBlock) << i;
        EXPECT_EQ(records[i].length, length) << i;
        EXPECT_EQ(records[i].flags, flags) << i;
        EXPECT_EQ(records[i].identifier, identifier) << i;
    }
    // Self and parent carry the time of the build, entries their own date.
    EXPECT_EQ(Bytes(extent->begin() + record::kRecordingDate, extent->begin() + record::kRecordingDate + 7),
              Bytes(kNow.begin(), kNow.end()));
    // Self and parent records are 33 + 1 = 34 bytes each, so the first file record starts at 68;
    // its date byte differs from kNow.
    EXPECT_EQ((*extent)[68 + record::kRecordingDate], 124);
}

TEST_F(TreeRecords, OfTheJolietTreeCarryTheExactUcs2Names) {
    const TreePlacement placement{.tree = Tree::Joliet, .areaStartBlock = 25, .firstFileBlock = 150, .now = kNow};
    const auto extent = EncodeDirectoryRecords(*tree_.Root(), placement, encoder_);
    ASSERT_TRUE(extent);
    const std::vector<Parsed> records = Walk(*extent);
    ASSERT_EQ(records.size(), 7u);
    // Sixteen bytes of two-byte big-endian characters including ";1"; the explicit length keeps
    // the embedded zero bytes in the expected string.
    EXPECT_EQ(records[2].identifier, std::string("\x65\x87\x4E\xF6\0.\0t\0x\0t\0;\0" "1", 16));
    EXPECT_EQ((*extent)[68], 50) << "33 + 16 + a pad byte";
    EXPECT_EQ(records[6].identifier, "\x71\x67\x72\x47");
    EXPECT_EQ(records[6].extent, 26u);

    // photos_ has no entry list in this test, so its extent holds only self (26) and parent, the
    // Joliet root at 25.
    const auto sub = EncodeDirectoryRecords(*photos_, placement, encoder_);
    ASSERT_TRUE(sub);
    const std::vector<Parsed> subRecords = Walk(*sub);
    ASSERT_EQ(subRecords.size(), 2u) << "an empty directory: self and parent";
    EXPECT_EQ(subRecords[0].extent, 26u);
    EXPECT_EQ(subRecords[1].extent, 25u);
}

TEST_F(TreeRecords, SizeTheExtentAsTheyAreWritten) {
    // 9 records of 200 bytes fill the first block to 1868; two more need a second block.
    EntryList entries(photos_);
    // ISO record: 33 + 164 + 2 (";1") = 199, padded to 200; Joliet record: 33 + (83 + 2) * 2 =
    // 203, padded to 204, and 68 + 9 * 204 = 1904 still leaves no room for a tenth record.
    for (int i = 0; i < 11; ++i) entries.AddFile(std::string(164, 'A' + i), std::string(83, 'a' + i), 1, i);
    for (const Tree tree : {Tree::Iso, Tree::Joliet}) {
        const auto bytes = DirectoryRecordBytes(*photos_, tree, encoder_);
        ASSERT_TRUE(bytes);
        EXPECT_EQ(*bytes, 2 * kBlockBytes);
        const TreePlacement placement{.tree = tree, .areaStartBlock = 23, .firstFileBlock = 150, .now = kNow};
        // The size computed without encoding must equal the size of the encoded extent.
        EXPECT_EQ(EncodeDirectoryRecords(*photos_, placement, encoder_)->size(), *bytes);
    }
    EXPECT_EQ(DirectoryRecordBytes(*tree_.Root(), Tree::Iso, encoder_), kBlockBytes);
}

// A file larger than one record's data length is recorded in sections of 4 GiB -
// 2 KiB, one after the other, each but the last flagged multi-extent, in both trees;
// the directory's size counts every record.
struct SectionCase {
    uint64_t size;
    // Data lengths expected for the file's sections, in order.
    std::vector<uint32_t> lengths;
};

class FileSections : public TreeRecords, public ::testing::WithParamInterface<SectionCase> {};

TEST_P(FileSections, FollowEachOther) {
    // 0xFFFFF800 / 2048 = 2097151 blocks per full section.
    constexpr uint32_t kSectionBlocks = 0xFFFFF800 / kBlockBytes;
    EntryList entries(photos_);
    // Offset 4 from firstFileBlock 150 places BIG.ISO at block 154.
    entries.AddFile("BIG.ISO", "big.iso", GetParam().size, 4);
    entries.AddFile("IMPORTED.ISO", "imported.iso", GetParam().size, 300).Imported = true;
    for (const Tree tree : {Tree::Iso, Tree::Joliet}) {
        const TreePlacement placement{.tree = tree, .areaStartBlock = 23, .firstFileBlock = 150, .now = kNow};
        const auto extent = EncodeDirectoryRecords(*photos_, placement, encoder_);
        ASSERT_TRUE(extent);
        EXPECT_EQ(DirectoryRecordBytes(*photos_, tree, encoder_), extent->size());
        const std::vector<Parsed> records = Walk(*extent);
        const std::size_t sections = GetParam().lengths.size();
        // Self, parent, then every section of each of the two files.
        ASSERT_EQ(records.size(), 2 + 2 * sections);
        for (std::size_t file = 0; file < 2; ++file) {
            const uint32_t first = file == 0 ? 154 : 300;
            for (std::size_t i = 0; i < sections; ++i) {
                const Parsed& r = records[2 + file * sections + i];
                // Sections lie back to back: the second section of BIG.ISO starts at 154 + 2097151
                // = 2097305.
                EXPECT_EQ(r.extent, first + i * kSectionBlocks) << file << " " << i;
                EXPECT_EQ(r.length, GetParam().lengths[i]) << file << " " << i;
                EXPECT_EQ(r.flags, i + 1 < sections ? kFlagMultiExtent : 0) << file << " " << i;
                EXPECT_EQ(r.identifier, records[2 + file * sections].identifier);
            }
        }
    }
}

// Remainders after full sections: 4294967296 - 4294965248 = 2048, 4400000000 - 4294965248 =
// 105034752, and 8589934593 - 2 * 4294965248 = 4097.
INSTANTIATE_TEST_SUITE_P(Sizes, FileSections, ::testing::Values(
    SectionCase{0xFFFFF800, {0xFFFFF800}},
    SectionCase{0xFFFFF801, {0xFFFFF800, 1}},
    SectionCase{uint64_t{1} << 32, {0xFFFFF800, 2048}},
    SectionCase{4'400'000'000, {0xFFFFF800, 105'034'752}},
    SectionCase{(uint64_t{8} << 30) + 1, {0xFFFFF800, 0xFFFFF800, 4097}}));

TEST_F(TreeRecords, RefuseANameThatDoesNotFitARecord) {
    EntryList entries(photos_);
    // Joliet record: 33 + (109 + 2) * 2 = 255, padded to 256, which a one-byte record length
    // cannot hold; 108 characters would give 254.
    entries.AddFile("LONG.", std::string(109, 'n'), 1, 0);
    const TreePlacement placement{.tree = Tree::Joliet};
    EXPECT_FALSE(DirectoryRecordBytes(*photos_, Tree::Joliet, encoder_));
    EXPECT_FALSE(EncodeDirectoryRecords(*photos_, placement, encoder_));
    // The ISO name "LONG." is short, so the ISO tree still has a size.
    EXPECT_TRUE(DirectoryRecordBytes(*photos_, Tree::Iso, encoder_));
}

}  // namespace
}  // namespace tavrin::testing

/*
 * These tests check the File wrapper through its constructors: create truncates, openRead and
 * openReadWrite need an existing file, and openAppend creates a missing one and writes at the end.
 * Reads are checked in order and at given offsets, and a gather write of many pieces, some empty,
 * must keep their order. Failures must be reported for missing paths, paths without a UTF-8 form,
 * a full device and a second close. GBK paths reach the file system in UTF-8. CreateFolders makes
 * missing parents and fails where a plain file is in the way. Last write times, given as packed
 * DOS values, are set by path or by open handle and read back through StatRecord in a fixed zone.
 */
#include "engine/platform/file.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/platform/directory.h"
#include "tests/platform/test_support.h"

namespace {

using namespace tavrin::platform;
using tavrin::testing::ScopedTimeZone;
using tavrin::testing::TempFolder;

// The span points into the string's own storage, so the string must outlive every use of it.
std::span<const std::uint8_t> Bytes(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::string Contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // Reads the whole file into a string; a file that cannot be opened gives an empty string.
    return {std::istreambuf_iterator<char>(in), {}};
}

class Files : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(temp.valid()); }
    TempFolder temp;
};

TEST_F(Files, WrittenBytesReadBackSequentiallyAndAtOffsets) {
    const std::string path = temp / "image.iso";
    auto out = File::create(path);
    ASSERT_TRUE(out);
    ASSERT_TRUE(out->write(Bytes("0123456789")));
    EXPECT_TRUE(out->close());

    auto in = File::openRead(path);
    ASSERT_TRUE(in);
    EXPECT_EQ(in->size(), 10u);
    std::array<std::uint8_t, 4> buffer{};
    EXPECT_EQ(in->read(buffer), 4u);
    EXPECT_EQ(std::string(buffer.begin(), buffer.end()), "0123");
    // The four-byte buffer gets only 2 bytes because offset 8 leaves 2 of the 10 bytes.
    EXPECT_EQ(in->readAt(8, buffer), 2u);  // short only at the end of the file
    EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + 2), "89");
    EXPECT_EQ(in->position(), 4u);         // readAt left the position alone
    EXPECT_EQ(in->read(buffer), 4u);
    EXPECT_EQ(std::string(buffer.begin(), buffer.end()), "4567");
    EXPECT_EQ(in->read(buffer), 2u);
    // At the end of the file a read returns 0, not an error.
    EXPECT_EQ(in->read(buffer), 0u);
}

// The image writer hands the blocks it holds over in one gather write; more pieces
// than the system takes at once go in several, still in order.
TEST_F(Files, PiecesAreWrittenInOrder) {
    std::vector<std::string> texts;
    std::string expected;
    for (int i = 0; i < 2500; ++i) {
        // Every seventh piece (i % 7 == 0) is empty, so empty pieces must be passed over without
        // shifting the rest.
        texts.push_back(i % 7 == 0 ? std::string() : std::to_string(i) + ",");
        expected += texts.back();
    }
    std::vector<std::span<const std::uint8_t>> pieces;
    for (const auto& text : texts) pieces.push_back(Bytes(text));

    const std::string path = temp / "gathered.iso";
    auto out = File::create(path);
    ASSERT_TRUE(out);
    // The explicit span of spans selects the gather overload of write.
    ASSERT_TRUE(out->write(std::span<const std::span<const std::uint8_t>>(pieces)));
    // A plain write after the gather write must land after all the gathered bytes.
    ASSERT_TRUE(out->write(Bytes("end")));
    EXPECT_TRUE(out->close());
    EXPECT_EQ(Contents(path), expected + "end");
}

TEST_F(Files, CreateReplacesReadWriteAndAppendKeep) {
    const std::string path = temp / "log.txt";
    ASSERT_TRUE(File::create(path)->write(Bytes("old contents")));
    // Creating the same path again truncates it, so the old contents are gone.
    ASSERT_TRUE(File::create(path)->write(Bytes("head")));
    EXPECT_EQ(Contents(path), "head");

    auto again = File::openReadWrite(path);
    ASSERT_TRUE(again);
    // The file opens with its position at the end, so "+data" follows "head".
    EXPECT_EQ(again->position(), 4u);
    ASSERT_TRUE(again->write(Bytes("+data")));
    EXPECT_TRUE(again->close());

    auto log = File::openAppend(path);
    ASSERT_TRUE(log);
    ASSERT_TRUE(log->seek(0));  // appending ignores the position
    ASSERT_TRUE(log->write(Bytes("\r\n")));
    EXPECT_TRUE(log->close());
    EXPECT_EQ(Contents(path), "head+data\r\n");

    // openAppend creates a file that does not exist yet.
    auto fresh = File::openAppend(temp / "new.txt");
    ASSERT_TRUE(fresh);
    EXPECT_TRUE(fresh->close());
    EXPECT_TRUE(Exists(temp / "new.txt"));
}

TEST_F(Files, FailuresAreReported) {
    EXPECT_FALSE(File::openRead(temp / "missing"));
    EXPECT_FALSE(File::openReadWrite(temp / "missing"));
    EXPECT_FALSE(File::create(temp / "no-such-folder/image.iso"));
    EXPECT_FALSE(File::openRead("\xBF"));  // a path with no UTF-8 form

    // Every write to /dev/full fails for lack of space, so both the single write and the gather
    // write must report failure.
    auto full = File::create("/dev/full");
    if (!full) GTEST_SKIP() << "/dev/full cannot be opened here";
    EXPECT_FALSE(full->write(Bytes("block")));
    const std::string block = "block";
    const std::array<std::span<const std::uint8_t>, 2> pieces{Bytes(block), Bytes(block)};
    EXPECT_FALSE(full->write(pieces));

    auto closed = File::create(temp / "once");
    ASSERT_TRUE(closed);
    EXPECT_TRUE(closed->close());
    EXPECT_FALSE(closed->isOpen());
    // A second close reports failure instead of succeeding again.
    EXPECT_FALSE(closed->close());
}

TEST_F(Files, GbkPathsReachTheFileSystemAsUtf8) {
    const std::string gbkName = "\xBF\xCC\xC2\xBC.txt";  // 刻录.txt
    auto file = File::create(temp / gbkName);
    ASSERT_TRUE(file);
    EXPECT_TRUE(file->close());
    // The file is found under its UTF-8 name, checked through std::filesystem.
    EXPECT_TRUE(std::filesystem::exists(temp.path() + "/刻录.txt"));
    EXPECT_TRUE(Exists(temp / gbkName));
    EXPECT_FALSE(IsDirectory(temp / gbkName));
}

TEST_F(Files, CreateFoldersMakesMissingParents) {
    const std::string nested = temp / "Log/a/b";
    EXPECT_TRUE(CreateFolders(nested));
    EXPECT_TRUE(IsDirectory(nested));
    // A trailing slash and a folder that already exists still count as success.
    EXPECT_TRUE(CreateFolders(nested + "/"));  // already there
    ASSERT_TRUE(File::create(temp / "plain")->close());
    // A plain file where a folder should be fails, both as the folder itself and as a parent.
    EXPECT_FALSE(CreateFolders(temp / "plain"));
    EXPECT_FALSE(CreateFolders(temp / "plain/below"));
}

class LastWriteTimes : public Files, public ::testing::WithParamInterface<DosDateTime> {
protected:
    // A fixed zone, so the DOS values convert to the same instant on every machine.
    ScopedTimeZone zone{"CST-8"};
};

TEST_P(LastWriteTimes, SetByPathAndByHandleReadBack) {
    const std::string byPath = temp / "by-path";
    ASSERT_TRUE(File::create(byPath)->close());
    EXPECT_TRUE(SetLastWriteTime(byPath, GetParam()));
    // StatRecord packs the modification time back into a DOS value, which must equal the one set.
    EXPECT_EQ(StatRecord(byPath)->time, GetParam());

    const std::string byHandle = temp / "by-handle";
    auto file = File::create(byHandle);
    ASSERT_TRUE(file);
    ASSERT_TRUE(file->write(Bytes("extracted")));
    // Set on the open handle after the write and before close; the value must still read back once
    // the file is closed.
    EXPECT_TRUE(file->setLastWriteTime(GetParam()));
    EXPECT_TRUE(file->close());
    EXPECT_EQ(StatRecord(byHandle)->time, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Table, LastWriteTimes, ::testing::Values(
    0x00210000u,     // 1 January 1980
    0x576F31AAu,     // 15 November 2023 06:13:20
    0x5D8A7C99u));   // 10 December 2026 15:36:50

TEST_F(Files, InvalidLastWriteTimeIsRefused) {
    const std::string path = temp / "file";
    ASSERT_TRUE(File::create(path)->close());
    EXPECT_FALSE(SetLastWriteTime(path, 0x01A10000u));  // month 13
    // Setting a time on a missing file fails.
    EXPECT_FALSE(SetLastWriteTime(temp / "missing", 0x00210000u));
}

}  // namespace

/*
 * These tests check how ListDirectory and StatRecord turn folder contents into SearchRecords:
 * names come out in GBK form, or with escapes when GBK has no form for them. Attributes come from
 * the file's state: dot names are hidden, files without write permission are read-only, and
 * folders carry the directory attribute. Write times are packed DOS values in the zone the fixture
 * sets, and sizes are split into high and low halves. Entries a burn could not read are marked
 * with a SourceProblem. The ArchiveBit tests need a file system that keeps user extended
 * attributes. There, the archive bit stays set from creation until ResetArchiveBit, and it comes
 * back when the modification time changes afterwards.
 */
#include "engine/platform/directory.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "engine/platform/archive_bit.h"
#include "engine/platform/file.h"
#include "tests/platform/test_support.h"
#include "tests/support/permissions.h"

namespace {

using namespace tavrin::platform;
using tavrin::testing::ScopedTimeZone;
using tavrin::testing::TempFolder;

void MakeFile(const std::string& path, const std::string& contents) {
    // The temporary stream writes and closes at the end of the statement, so the file is complete
    // on return.
    std::ofstream(path, std::ios::binary) << contents;
}

void SetMtime(const std::string& path, std::time_t when) {
    // UTIME_OMIT leaves the access time alone; only the modification time is set, to whole
    // seconds.
    const timespec times[2] = {{0, UTIME_OMIT}, {when, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

bool UserXattrsWork(const std::string& folder) {
    const std::string probe = folder + "/xattr-probe";
    MakeFile(probe, "");
    // The probe is removed afterwards, so it never shows up in a listing.
    const bool works = ::setxattr(probe.c_str(), "user.tavrin.probe", "1", 1, 0) == 0;
    std::filesystem::remove(probe);
    return works;
}

std::map<std::string, SearchRecord> ByName(const DirectoryListing& listing) {
    std::map<std::string, SearchRecord> records;
    // emplace keeps the first record if a name came twice.
    for (const auto& record : listing.entries) records.emplace(record.name, record);
    return records;
}

class Listing : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(temp.valid()); }
    TempFolder temp;
    // POSIX zone string for eight hours east of UTC, so the DOS times in the records do not depend
    // on the machine's zone.
    ScopedTimeZone zone{"CST-8"};
};

TEST_F(Listing, RecordsCarryNamesAttributesTimesAndSizes) {
    MakeFile(temp / "a.txt", "hello");
    SetMtime(temp / "a.txt", 1700000000);  // 15 November 2023 06:13:20 in UTC+8
    MakeFile(temp / ".profile", "");
    MakeFile(temp / "ro.txt", "x");
    ::chmod((temp / "ro.txt").c_str(), 0444);
    std::filesystem::create_directory(temp / "sub");
    MakeFile(temp / "光盘.txt", "");
    {
        // A sparse file past 4 GiB shows the high half of the size.
        const int fd = ::open((temp / "big.bin").c_str(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(fd, 0);
        // 0x140000001 bytes splits into sizeHigh 1 and sizeLow 0x40000001.
        ASSERT_EQ(::ftruncate(fd, 0x140000001LL), 0);
        ::close(fd);
    }

    const auto listing = ListDirectory(temp.path());
    ASSERT_TRUE(listing);
    const auto records = ByName(*listing);
    // The six entries created here plus "." and "..", which the listing includes.
    EXPECT_EQ(records.size(), 8u);

    const SearchRecord& a = records.at("a.txt");
    // A freshly written file may carry only the archive attribute.
    EXPECT_EQ(a.attr & ~kAttrArchive, 0u);
    // The packed DOS date and time of that moment in the fixture's zone.
    EXPECT_EQ(a.time, 0x576F31AAu);
    EXPECT_EQ(a.sizeHigh, 0u);
    EXPECT_EQ(a.sizeLow, 5u);
    EXPECT_TRUE(a.alternateName.empty());

    EXPECT_EQ(records.at(".profile").attr & kAttrHidden, kAttrHidden);
    EXPECT_EQ(records.at("ro.txt").attr & kAttrReadOnly, kAttrReadOnly);
    EXPECT_EQ(records.at("sub").attr, kAttrDirectory);
    EXPECT_EQ(records.at(".").attr, kAttrDirectory);   // a folder, not a hidden file
    EXPECT_EQ(records.at("..").attr & (kAttrDirectory | kAttrHidden), kAttrDirectory);
    // The file was created under its UTF-8 name and is listed under the GBK bytes of that name.
    EXPECT_EQ(records.count("\xB9\xE2\xC5\xCC.txt"), 1u);  // the GBK name
    const SearchRecord& big = records.at("big.bin");
    EXPECT_EQ(big.sizeHigh, 1u);
    EXPECT_EQ(big.sizeLow, 0x40000001u);
    EXPECT_EQ(big.size(), 0x140000001u);
}

TEST_F(Listing, NameWithoutGbkFormIsListedWithEscapes) {
    MakeFile(temp / "한글.txt", "");
    const auto listing = ListDirectory(temp.path());
    ASSERT_TRUE(listing);
    // The character with no GBK form becomes \xFF followed by six upper-case hex digits of its
    // code point.
    EXPECT_EQ(ByName(*listing).count("\xFF" "00D55C\xFF" "00AE00.txt"), 1u);
}

// What could not be written is found while listing, not half-way through a burn.
TEST_F(Listing, MarksWhatCannotBeRecorded) {
    std::filesystem::create_symlink(temp / "nowhere", temp / "dangling");
    ASSERT_EQ(::mkfifo((temp / "fifo").c_str(), 0644), 0);
    MakeFile(temp / "secret", "x");
    ::chmod((temp / "secret").c_str(), 0);
    std::filesystem::create_directory(temp / "closed");
    ::chmod((temp / "closed").c_str(), 0);
    MakeFile(temp / "plain", "x");
    // The lambda keeps the PermissionsEnforced object alive only for the listing, so it is gone
    // before "closed" is given its permissions back.
    const auto listing = [&] {
        const tavrin::test::PermissionsEnforced asAnyUser;
        return ListDirectory(temp.path());
    }();
    ::chmod((temp / "closed").c_str(), 0755);
    ASSERT_TRUE(listing);
    const auto records = ByName(*listing);
    EXPECT_EQ(records.at("dangling").problem, SourceProblem::DanglingLink);
    EXPECT_EQ(records.at("fifo").problem, SourceProblem::NotAFile);
    EXPECT_EQ(records.at("plain").problem, SourceProblem::None);
    EXPECT_EQ(records.at("secret").problem, SourceProblem::Unreadable);
    // A folder that cannot be opened is marked the same way as a file that cannot be read.
    EXPECT_EQ(records.at("closed").problem, SourceProblem::Unreadable);
}

TEST_F(Listing, DanglingLinkIsListedAsTheLink) {
    std::filesystem::create_symlink(temp / "nowhere", temp / "link");
    const auto listing = ListDirectory(temp.path());
    ASSERT_TRUE(listing);
    // The link is listed under its own name although its target does not exist.
    EXPECT_EQ(ByName(*listing).count("link"), 1u);
}

TEST_F(Listing, MissingFolderGivesNothing) {
    EXPECT_FALSE(ListDirectory(temp / "missing"));
    EXPECT_FALSE(ListDirectory(temp / "\xFF"));  // no UTF-8 form
    // A missing path gives an empty result from StatRecord as it does from ListDirectory.
    EXPECT_FALSE(StatRecord(temp / "missing"));
}

TEST_F(Listing, StatRecordNamesTheLastPart) {
    std::filesystem::create_directory(temp / "sub");
    MakeFile(temp / "sub/\xE5\x88\xBB.iso", "12");  // 刻.iso
    // The trailing slash is ignored and the record is named by the last non-empty part.
    const auto folder = StatRecord(temp / "sub/");
    ASSERT_TRUE(folder);
    EXPECT_EQ(folder->name, "sub");
    EXPECT_EQ(folder->attr, kAttrDirectory);
    // The file created under its UTF-8 name at the line above, reached here through its GBK name.
    const auto file = StatRecord(temp / "sub/\xBF\xCC.iso");
    ASSERT_TRUE(file);
    EXPECT_EQ(file->name, "\xBF\xCC.iso");
    EXPECT_EQ(file->sizeLow, 2u);
}

class ArchiveBit : public Listing {
protected:
    void SetUp() override {
        Listing::SetUp();
        if (!UserXattrsWork(temp.path())) {
            GTEST_SKIP() << "the temporary file system keeps no user extended attributes";
        }
    }
    bool ListedWithArchiveBit(const std::string& name) {
        // Lists the whole folder on every call and reads only the attribute of the named entry.
        return (ByName(*ListDirectory(temp.path())).at(name).attr & kAttrArchive) != 0;
    }
};

TEST_F(ArchiveBit, SetUntilWrittenAndAgainAfterAChange) {
    const std::string path = temp / "doc.txt";
    MakeFile(path, "v1");
    EXPECT_TRUE(HasArchiveBit(path));
    EXPECT_TRUE(ListedWithArchiveBit("doc.txt"));

    EXPECT_TRUE(ResetArchiveBit(path));
    EXPECT_FALSE(HasArchiveBit(path));
    EXPECT_FALSE(ListedWithArchiveBit("doc.txt"));

    // Changing the modification time after the reset is enough to count the file as changed.
    SetMtime(path, 1700000000);  // changed after the write
    EXPECT_TRUE(HasArchiveBit(path));
    EXPECT_TRUE(ListedWithArchiveBit("doc.txt"));
}

TEST_F(ArchiveBit, ReadOnlyFileCanBeReset) {
    const std::string path = temp / "ro.txt";
    MakeFile(path, "x");
    ::chmod(path.c_str(), 0444);
    EXPECT_TRUE(ResetArchiveBit(path));
    EXPECT_FALSE(HasArchiveBit(path));
    struct stat st{};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0444u);  // the permission lent for the reset is taken back
}

TEST_F(ArchiveBit, ForeignAttributeValueCountsAsChanged) {
    const std::string path = temp / "doc.txt";
    MakeFile(path, "v1");
    // A value in the attribute that the engine did not write is treated as changed.
    ASSERT_EQ(::setxattr(path.c_str(), kWrittenAttribute, "garbage", 7, 0), 0);
    EXPECT_TRUE(HasArchiveBit(path));
    // Resetting fails for a file that does not exist.
    EXPECT_FALSE(ResetArchiveBit(temp / "missing"));
}

}  // namespace

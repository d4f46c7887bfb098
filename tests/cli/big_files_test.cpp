// Files of 4 GiB and more, as a user records them: sparse files of 4.4 GB, exactly
// 4 GiB and 8 GiB + 1 byte (a few marks in holes, so that they take no room) saved as
// images and read by the independent readers, which list each file's whole size and
// extract its bytes; the 4.4 GB one burned onto a virtual DVD+R and read back; and a
// second session after a first of more than 2.2 GB. Each needs several GB of free
// room for what the readers extract; without it the test is skipped, saying so.
#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "recorders/virtual/disc_store.h"
#include "tests/cli/cli_fixture.h"
#include "tests/support/test_tools.h"

namespace tavrin::test {
namespace {

namespace fs = std::filesystem;

constexpr uint64_t kGiB = uint64_t{1} << 30;
constexpr uint64_t kSectionBytes = 0xFFFFF800;

// A sparse file of `size` bytes with marks at its start, across the end of the first
// section and at its end.
void MakeSparse(const fs::path& path, uint64_t size) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).close();
    fs::resize_file(path, size);
    const int fd = ::open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0) << path;
    const std::string mark = fmt::format("a file of {} bytes", size);
    for (const uint64_t at : {uint64_t{0}, kSectionBytes - 8, size - mark.size()}) {
        if (at + mark.size() > size) continue;
        ASSERT_EQ(::pwrite(fd, mark.data(), mark.size(), static_cast<off_t>(at)), static_cast<ssize_t>(mark.size()));
    }
    ::close(fd);
}

uint64_t FreeBytes(const fs::path& where) {
    struct statvfs fs{};
    return ::statvfs(where.c_str(), &fs) == 0 ? uint64_t{fs.f_bavail} * fs.f_frsize : 0;
}

// Whether a line of the text holds both parts.
bool LineWith(const std::string& text, const std::string& one, const std::string& other) {
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        const std::string line = text.substr(start, end - start);
        if (line.find(one) != std::string::npos && line.find(other) != std::string::npos) return true;
        start = end + 1;
    }
    return false;
}

bool Installed(const std::string& program) { return RunShell("command -v " + program).exitCode == 0; }

class BigFiles : public CliTest {
protected:
    void SetUp() override {
        CliTest::SetUp();
        if (HasFatalFailure()) return;
        disc_ = root_ / "disc";
        std::ofstream(root_ / "recorders.ini")
            << "[recorder one]\ntype = virtual\ndisc = " << disc_.string() << "\nmedia = dvd+r\n";
    }
    Outcome run(const std::string& arguments) const {
        return RunShell("cd " + Quoted(root_) + " && exec env TAVRIN_WAIT_SCALE=0.01 " +
                        program(root_ / "recorders.ini") + " " + arguments);
    }
    // Skips the test unless `bytes` of room are free beside the scratch folder.
    bool Room(uint64_t bytes) const { return FreeBytes(root_) >= bytes; }

    fs::path disc_;
};

class SavedBigFile : public BigFiles, public ::testing::WithParamInterface<uint64_t> {};

// Saved as an image: every reader lists the file's whole size and extracts exactly
// its bytes (compared with cmp as they stream out); verify-iso's own structure walk
// and readers pass for the 4.4 GB one, which it extracts to disk thrice.
TEST_P(SavedBigFile, EveryReaderGetsTheWholeFile) {
    const uint64_t size = GetParam();
    for (const char* reader : {"xorriso", "7z", "bsdtar"})
        if (!Installed(reader)) GTEST_FAIL() << reader << " is not installed (./setup.sh installs every reader)";
    if (!Room(size + 4 * kGiB)) GTEST_SKIP() << "needs " << (size + 4 * kGiB) / kGiB << " GiB free";
    const fs::path file = root_ / "src" / "big" / "big.bin";
    MakeSparse(file, size);
    if (HasFatalFailure()) return;
    const Outcome saved = run("save-iso -o big.iso src/big");
    ASSERT_EQ(saved.exitCode, 0) << saved.output;

    const std::string image = Quoted(root_ / "big.iso");
    for (const std::string& list :
         {"xorriso -indev " + image + " -find / -type f -exec lsdl", "7z l " + image, "bsdtar -tvf " + image}) {
        const Outcome listed = RunShell(list);
        EXPECT_EQ(listed.exitCode, 0) << list << ": " << listed.output;
        EXPECT_TRUE(LineWith(listed.output, " " + std::to_string(size) + " ", "big/big.bin")) << listed.output;
    }

    const std::string source = Quoted(file);
    for (const std::string& extract :
         {"bsdtar -xOf " + image + " big/big.bin", "7z x -so " + image + " big/big.bin 2>/dev/null"}) {
        const Outcome same = RunShell(extract + " | cmp - " + source);
        EXPECT_EQ(same.exitCode, 0) << extract << ": " << same.output;
    }
    const fs::path copy = root_ / "xorriso.bin";
    const Outcome xorriso = RunShell("xorriso -indev " + image + " -osirrox on:sparse=1m -extract /big/big.bin " +
                                     Quoted(copy) + " && cmp " + Quoted(copy) + " " + source);
    EXPECT_EQ(xorriso.exitCode, 0) << xorriso.output;
    fs::remove(copy);

    const fs::path verifier = TestTool("verify-iso");
    if (size == 4'400'000'000 && fs::exists(verifier) && Room(5 * size)) {
        const Outcome verified = RunShell("TMPDIR=" + Quoted(root_) + " " + Quoted(verifier) + " " + image +
                                          " --tree " + Quoted(root_ / "src"));
        EXPECT_EQ(verified.exitCode, 0) << verified.output;
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, SavedBigFile, ::testing::Values(4'400'000'000, 4 * kGiB, 8 * kGiB + 1),
                         [](const auto& info) { return std::to_string(info.param); });

// Burned onto a DVD+R and read back by this program: listed whole, extracted byte for byte.
TEST_F(BigFiles, ABurnedFileOf44GBReadsBack) {
    constexpr uint64_t kSize = 4'400'000'000;
    if (!Room(2 * kSize + kGiB)) GTEST_SKIP() << "needs " << (2 * kSize + kGiB) / kGiB << " GiB free";
    const fs::path file = root_ / "src" / "big" / "big.bin";
    MakeSparse(file, kSize);
    if (HasFatalFailure()) return;
    const Outcome burned = run("burn src/big");
    ASSERT_EQ(burned.exitCode, 0) << burned.output;

    const Outcome listed = run("ls big");
    ASSERT_EQ(listed.exitCode, 0) << listed.output;
    EXPECT_TRUE(Has(listed, "  4400000000  ")) << listed.output;
    const Outcome extracted = run("extract big/big.bin -o out");
    ASSERT_EQ(extracted.exitCode, 0) << extracted.output;
    const Outcome same = RunShell("cmp " + Quoted(root_ / "out" / "big.bin") + " " + Quoted(file));
    EXPECT_EQ(same.exitCode, 0) << same.output;
}

// A DVD session that starts beyond 2.2 GB (past what the minutes of an MSF address
// hold) is found, imported and appended to.
TEST_F(BigFiles, ASecondSessionAfterAFirstOfMoreThan22GB) {
    if (!Room(2 * kGiB)) GTEST_SKIP() << "needs 2 GiB free";
    MakeSparse(root_ / "one" / "first" / "large.bin", 2'400'000'000);
    if (HasFatalFailure()) return;
    ASSERT_EQ(run("burn one/first").exitCode, 0);
    fs::create_directories(root_ / "two" / "second");
    std::ofstream(root_ / "two" / "second" / "small.txt") << "the second session\n";

    const Outcome second = run("burn --import two/second");
    ASSERT_EQ(second.exitCode, 0) << second.output;
    const vrecorder::DiscState state = vrecorder::DiscStore::open(disc_).disc().state();
    ASSERT_EQ(state.closedSessions, 2);
    EXPECT_GT(state.tracks.back().start, 1'151'924u);

    const Outcome listed = run("ls");
    ASSERT_EQ(listed.exitCode, 0) << listed.output;
    EXPECT_TRUE(Has(listed, "  first/\n") && Has(listed, "  second/\n")) << listed.output;
    const Outcome large = run("ls first");
    EXPECT_TRUE(Has(large, "  2400000000  ")) << large.output;
    const Outcome disc = run("disc");
    EXPECT_EQ(disc.exitCode, 0) << disc.output;
    EXPECT_FALSE(Has(disc, "????")) << disc.output;
}

}  // namespace
}  // namespace tavrin::test

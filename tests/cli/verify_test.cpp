// tavrin-cli burn --verify, burn-iso --verify, save-iso --verify and verify, against
// virtual recorders that record at once: the read-back passes on every kind of disc
// with the digest of the session's blocks, a block the drive returns altered is
// found and named, a READ error fails with the drive's words, a folder's changed,
// missing and extra files are listed, an image is compared block by block.
#include <fmt/format.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>

#include "recorders/virtual/disc_store.h"
#include "tests/cli/cli_fixture.h"

namespace tavrin::test {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kBlock = 2048;
constexpr std::size_t kBigFileBytes = 3 * 1024 * 1024 + 5;
constexpr const char* kBigPath = "/data/nested/deeper/big.bin";

// File contents that differ from file to file and from block to block.
std::string Pattern(std::size_t size, unsigned seed) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(seed + i * 13 + i / kBlock);
    return bytes;
}

void MakeFile(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The number after `key` in the output, up to the end of its line.
std::string After(const Outcome& r, const std::string& key) {
    const std::size_t at = r.output.find(key);
    if (at == std::string::npos) return {};
    const std::size_t from = at + key.size();
    return r.output.substr(from, r.output.find_first_of(",\n", from) - from);
}

class CliVerify : public CliTest {
protected:
    void SetUp() override {
        CliTest::SetUp();
        disc_ = root_ / "disc";
    }

    void useRecorder(const std::string& media, const std::string& extra = {}) const {
        std::ofstream(root_ / "recorders.ini") << "[recorder one]\ntype = virtual\ndisc = " << disc_.string()
                                               << "\nmedia = " << media << "\n" << extra << "\n";
    }
    void freshDisc(const std::string& media, const std::string& extra = {}) const {
        fs::remove_all(disc_);
        fs::remove_all(disc_.string() + ".recorder");
        useRecorder(media, extra);
    }
    Outcome run(const std::string& arguments, const std::string& environment = {}) const {
        return RunShell("cd " + Quoted(root_) + " && exec env TAVRIN_WAIT_SCALE=0.01 " + environment + " " +
                        program(root_ / "recorders.ini") + " " + arguments);
    }

    // tree/data: nested folders, sizes around the block, one file beyond the cache.
    void makeTree() const {
        const fs::path t = root_ / "tree" / "data";
        MakeFile(t / "one.bin", Pattern(1, 1));
        MakeFile(t / "b2048.bin", Pattern(2048, 2));
        MakeFile(t / "nested/b2049.bin", Pattern(2049, 3));
        MakeFile(t / "nested/deeper/big.bin", Pattern(kBigFileBytes, 4));
        MakeFile(t / "empty.txt", "");
    }
    // `blocks` blocks of the disc from `start`, as the disc holds them.
    std::string discBlocks(uint64_t start, uint64_t blocks) const {
        std::string bytes(blocks * kBlock, '\0');
        const auto read = vrecorder::DiscStore::open(disc_).read(
            static_cast<uint32_t>(start), std::span(reinterpret_cast<uint8_t*>(bytes.data()), bytes.size()));
        EXPECT_EQ(read, vrecorder::DiscResult::Ok);
        return bytes;
    }
    // The first block of big.bin on the disc (of a session at block 0), found by its bytes.
    uint64_t bigFileBlock() const {
        const std::size_t at = discBlocks(0, 1500).find(Pattern(kBigFileBytes, 4).substr(0, 4 * kBlock));
        EXPECT_NE(at, std::string::npos);
        EXPECT_EQ(at % kBlock, 0u);
        return at / kBlock;
    }
    // sha256sum of `blocks` blocks of the disc from `start`.
    std::string sessionSha256(uint64_t start, uint64_t blocks) const {
        MakeFile(root_ / "session.bin", discBlocks(start, blocks));
        const Outcome sum = RunShell("sha256sum " + Quoted(root_ / "session.bin"));
        return sum.output.substr(0, 64);
    }

    fs::path disc_;
};

// Each kind of recordable disc: the session reads back with the digest of exactly
// its blocks, padding included, and the progress is shown.
TEST_F(CliVerify, BurnAndVerifyPassesOnEachMediaKind) {
    makeTree();
    for (const char* media : {"cd-r", "cd-rw", "dvd-r", "dvd-rw", "dvd+r", "dvd+rw", "dvd-ram"}) {
        freshDisc(media);
        const Outcome burned = run("burn --verify tree/data");
        ASSERT_EQ(burned.exitCode, 0) << media << ": " << burned.output;
        EXPECT_TRUE(Has(burned, "\nburned\n")) << burned.output;
        EXPECT_TRUE(Has(burned, "progress: verifying ")) << burned.output;
        const std::string blocks = After(burned, "\nblocks: ");
        EXPECT_TRUE(Has(burned, "verified: " + blocks + " blocks, sha256 ")) << media << ": " << burned.output;
        EXPECT_EQ(After(burned, " blocks, sha256 "), sessionSha256(0, std::stoull(blocks))) << media;
    }
}

// A second session starts beyond block 0: its own blocks are read back.
TEST_F(CliVerify, ASecondSessionIsReadBackFromItsStart) {
    makeTree();
    freshDisc("cd-r");
    ASSERT_EQ(run("burn tree/data").exitCode, 0);
    MakeFile(root_ / "more" / "extra" / "x.bin", Pattern(70000, 9));
    const Outcome burned = run("burn --verify --import more/extra");
    ASSERT_EQ(burned.exitCode, 0) << burned.output;
    const std::string start = After(burned, "session start: ");
    const std::string blocks = After(burned, "\nblocks: ");
    ASSERT_NE(start, "0");
    EXPECT_EQ(After(burned, " blocks, sha256 "), sessionSha256(std::stoull(start), std::stoull(blocks)));
}

// The drive returns one block of a file altered: the verify fails at that block and
// names the file; the session itself is on the disc.
TEST_F(CliVerify, AnAlteredBlockIsFoundAndNamed) {
    makeTree();
    freshDisc("dvd+r");
    ASSERT_EQ(run("burn tree/data").exitCode, 0);
    const uint64_t block = bigFileBlock() + 300;  // the layout is the same on every blank disc

    for (const char* media : {"dvd+r", "cd-r"}) {
        freshDisc(media, fmt::format("altered_read_block = {}", block));
        const Outcome burned = run("burn --verify tree/data");
        EXPECT_EQ(burned.exitCode, 1) << media << ": " << burned.output;
        EXPECT_TRUE(Has(burned, "\nburned\n")) << burned.output;
        EXPECT_TRUE(Has(burned, fmt::format("tavrin-cli: verify failed at block {} (file {})\n", block, kBigPath)))
            << media << ": " << burned.output;
        EXPECT_FALSE(Has(burned, "verified: ")) << burned.output;
    }
}

// A READ that fails: the verify fails at the block with the drive's words.
TEST_F(CliVerify, AReadErrorFailsWithTheDrivesText) {
    makeTree();
    freshDisc("dvd+r");
    ASSERT_EQ(run("burn tree/data").exitCode, 0);
    const uint64_t block = bigFileBlock() + 17;
    freshDisc("dvd+r", fmt::format("read_error_block = {}", block));
    const Outcome burned = run("burn --verify tree/data");
    EXPECT_EQ(burned.exitCode, 1) << burned.output;
    EXPECT_TRUE(Has(burned, fmt::format("tavrin-cli: verify failed at block {} (file /data/nested/deeper/big.bin): ",
                                        block)))
        << burned.output;
    EXPECT_TRUE(Has(burned, "UNRECOVERED READ ERROR")) << burned.output;
}

// burn-iso --verify reads the image back from block 0; verify --image compares the
// session with an image file block by block.
TEST_F(CliVerify, BurnIsoAndVerifyImage) {
    makeTree();
    ASSERT_EQ(run("save-iso -o image.iso tree/data").exitCode, 0);
    freshDisc("dvd+r");
    const Outcome burned = run("burn-iso --verify image.iso");
    ASSERT_EQ(burned.exitCode, 0) << burned.output;
    const uint64_t blocks = fs::file_size(root_ / "image.iso") / kBlock;
    EXPECT_TRUE(Has(burned, fmt::format("verified: {} blocks, sha256 ", blocks))) << burned.output;
    const Outcome sum = RunShell("sha256sum " + Quoted(root_ / "image.iso"));
    EXPECT_EQ(After(burned, " blocks, sha256 "), sum.output.substr(0, 64));

    const Outcome same = run("verify --image image.iso");
    EXPECT_EQ(same.exitCode, 0) << same.output;
    EXPECT_TRUE(Has(same, fmt::format("verified: {} blocks from block 0 equal to image.iso\n", blocks))) << same.output;

    // Another image: two runs of blocks of big.bin differ.
    std::string other = ReadAll(root_ / "image.iso");
    const uint64_t big = bigFileBlock();
    other[(big + 3) * kBlock + 9] ^= 1;
    other[(big + 4) * kBlock] ^= 1;
    other[(big + 40) * kBlock] ^= 1;
    MakeFile(root_ / "other.iso", other);
    const Outcome differs = run("verify --image other.iso");
    EXPECT_EQ(differs.exitCode, 1) << differs.output;
    EXPECT_TRUE(Has(differs, fmt::format("different: blocks {}-{} (file /data/nested/deeper/big.bin)\n", big + 3,
                                         big + 4)))
        << differs.output;
    EXPECT_TRUE(Has(differs, fmt::format("different: block {} (file /data/nested/deeper/big.bin)\n", big + 40)))
        << differs.output;
    EXPECT_TRUE(Has(differs, fmt::format("tavrin-cli: verify failed at block {} (file /data/nested/deeper/big.bin)\n",
                                         big + 3)))
        << differs.output;
}

// verify DIR: the session's files against the folder's, by bytes; a changed, a
// missing and an extra file are listed and the exit status is 1.
TEST_F(CliVerify, VerifyAFolderFindsChangedMissingAndExtraFiles) {
    makeTree();
    freshDisc("cd-rw");
    ASSERT_EQ(run("burn tree/data").exitCode, 0);
    const Outcome equal = run("verify tree");
    EXPECT_EQ(equal.exitCode, 0) << equal.output;
    EXPECT_TRUE(Has(equal, "verified: 5 files equal to tree\n")) << equal.output;
    EXPECT_TRUE(Has(equal, "progress: verifying ")) << equal.output;
    const Outcome folder = run("verify data/nested=tree/data/nested");
    EXPECT_EQ(folder.exitCode, 0) << folder.output;
    EXPECT_TRUE(Has(folder, "verified: 2 files equal to tree/data/nested\n")) << folder.output;

    // The same size, one byte changed deep in the big file.
    std::string big = Pattern(kBigFileBytes, 4);
    big[2 * 1024 * 1024 + 77] ^= 1;
    MakeFile(root_ / "tree/data/nested/deeper/big.bin", big);
    MakeFile(root_ / "tree/data/b2048.bin", Pattern(2047, 2));
    fs::remove(root_ / "tree/data/one.bin");
    MakeFile(root_ / "tree/data/nested/new.txt", "new");
    fs::create_directories(root_ / "tree/data/newdir");
    const Outcome differs = run("verify tree");
    EXPECT_EQ(differs.exitCode, 1) << differs.output;
    EXPECT_TRUE(Has(differs, "missing: /data/one.bin\n")) << differs.output;
    EXPECT_TRUE(Has(differs, "extra: /data/nested/new.txt\n")) << differs.output;
    EXPECT_TRUE(Has(differs, "extra: /data/newdir/\n")) << differs.output;
    EXPECT_TRUE(Has(differs, "different: /data/nested/deeper/big.bin\n")) << differs.output;
    EXPECT_TRUE(Has(differs, "different: /data/b2048.bin\n")) << differs.output;
    EXPECT_TRUE(Has(differs, "tavrin-cli: 5 differences between the session and tree, see above\n")) << differs.output;
}

TEST_F(CliVerify, VerifyOfAnEarlierSessionAndBadArguments) {
    makeTree();
    freshDisc("cd-r");
    ASSERT_EQ(run("burn tree/data").exitCode, 0);
    MakeFile(root_ / "two" / "x.txt", "x");
    ASSERT_EQ(run("burn two").exitCode, 0);
    EXPECT_EQ(run("verify --session 1 tree").exitCode, 0);
    EXPECT_EQ(run("verify tree").exitCode, 1) << "the last session holds only two/";
    EXPECT_EQ(run("verify").exitCode, 2);
    EXPECT_EQ(run("verify tree --image x.iso").exitCode, 2);
    EXPECT_EQ(run("verify no-such-folder").exitCode, 2);
    EXPECT_EQ(run("burn --test --verify tree/data").exitCode, 2);
}

// save-iso --verify reads the image back from the disk; the test seam changes a
// block of it between the write and the read-back.
TEST_F(CliVerify, SaveIsoVerifyPassesAndFailsWhenTheImageIsAltered) {
    makeTree();
    for (const char* mode : {"", "--quick "}) {
        const Outcome saved = run(std::string("save-iso --verify ") + mode + "-o image.iso tree/data");
        ASSERT_EQ(saved.exitCode, 0) << mode << saved.output;
        const Outcome sum = RunShell("sha256sum " + Quoted(root_ / "image.iso"));
        EXPECT_TRUE(Has(saved, fmt::format("verified: {} blocks, sha256 {}\n",
                                           fs::file_size(root_ / "image.iso") / kBlock, sum.output.substr(0, 64))))
            << mode << saved.output;
    }
    const std::string image = ReadAll(root_ / "image.iso");
    const std::size_t at = image.find(Pattern(kBigFileBytes, 4).substr(0, 4 * kBlock));
    ASSERT_NE(at, std::string::npos);
    const uint64_t block = at / kBlock + 1000;
    for (const char* mode : {"", "--quick "}) {
        const Outcome altered = run(std::string("save-iso --verify ") + mode + "-o image.iso tree/data",
                                    fmt::format("TAVRIN_TEST_ALTER_IMAGE_BLOCK={}", block));
        EXPECT_EQ(altered.exitCode, 1) << mode << altered.output;
        EXPECT_TRUE(Has(altered, fmt::format("tavrin-cli: verify failed at block {} (file {})\n", block, kBigPath)))
            << mode << altered.output;
    }
}

}  // namespace
}  // namespace tavrin::test

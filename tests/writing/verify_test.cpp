// The digest a writer keeps and the read-back of an image file against it: the
// known SHA-256 values, the prefixes, the first differing block found and named, a
// file that ends early or goes on, and an abort.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/writing/session_digest.h"
#include "engine/writing/verify.h"

namespace tavrin::writing {
namespace {

namespace fs = std::filesystem;

// Offsets below are counted in these 2048-byte blocks, so block * kBlock + 100 is byte 100 of that
// block.
constexpr std::size_t kBlock = 2048;

// The span points into `text` and is valid only while that string lives; each call here passes a
// temporary that lasts to the end of its full expression, which covers the Update using it.
std::span<const uint8_t> Bytes(const std::string& text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// Blocks whose bytes differ from block to block.
std::vector<uint8_t> Blocks(std::size_t count) {
    std::vector<uint8_t> bytes(count * kBlock);
    // The i / kBlock term makes each block differ from the others: 2048 * 7 is a multiple of 256,
    // so the first byte of block b is b modulo 256 (block 1 starts with 1, block 2 with 2).
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + i / kBlock);
    return bytes;
}

TEST(Sha256, KnownDigests) {
    Sha256Stream empty;
    // The two expected values are the standard SHA-256 digests of empty input and of "abc", here
    // fed in two Updates to show that splitting the input does not change the result.
    EXPECT_EQ(HexOf(empty.Digest()), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    Sha256Stream abc;
    abc.Update(Bytes("ab"));
    Sha256Stream copy = abc;
    abc.Update(Bytes("c"));
    EXPECT_EQ(HexOf(abc.Digest()), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(HexOf(abc.Digest()), HexOf(abc.Digest())) << "taking the digest does not end the stream";
    copy.Update(Bytes("c"));
    EXPECT_EQ(copy.Digest(), abc.Digest()) << "a copy goes on from the same state";
}

// The digest is of the bytes in order, however the writer cut them into runs; each
// block's prefix is the digest of every block up to it.
TEST(BlockDigest, DigestAndPrefixesOfTheBlocksSent) {
    const std::vector<uint8_t> bytes = Blocks(40);
    BlockDigest inRuns;
    // An uneven cut of 31 blocks and then 9 must give the same digest and prefixes as a single Add
    // of all 40.
    inRuns.Add(std::span(bytes).first(31 * kBlock));
    inRuns.Add(std::span(bytes).subspan(31 * kBlock));
    BlockDigest oneRun;
    oneRun.Add(bytes);
    const WrittenSession a = inRuns.Result(100);
    const WrittenSession b = oneRun.Result(100);
    EXPECT_EQ(a.start, 100u);
    EXPECT_EQ(a.blocks, 40u);
    EXPECT_EQ(a.sha256, b.sha256);
    EXPECT_EQ(a.prefixes, b.prefixes);
    Sha256Stream whole;
    whole.Update(bytes);
    EXPECT_EQ(a.sha256, whole.Digest());
    ASSERT_EQ(a.prefixes.size(), 40u);
    Sha256Stream firstSix;
    firstSix.Update(std::span(bytes).first(6 * kBlock));
    // prefixes[5] belongs to the sixth block, so it matches the digest of the first six blocks.
    EXPECT_EQ(a.prefixes[5], FingerprintOf(firstSix.Digest()));
    EXPECT_EQ(a.prefixes.back(), FingerprintOf(a.sha256)) << "one chunk: its digest is the whole one";
    ASSERT_EQ(a.chunks.size(), 1u);
    EXPECT_EQ(a.chunks[0], a.sha256);

    // Chunks of 16 blocks: each digested on its own, the prefixes start again in each.
    BlockDigest chunked(16);
    chunked.Add(bytes);
    const WrittenSession c = chunked.Result(0);
    EXPECT_EQ(c.sha256, a.sha256);
    EXPECT_EQ(c.chunkBlocks, 16u);
    ASSERT_EQ(c.chunks.size(), 3u);
    Sha256Stream second;
    second.Update(std::span(bytes).subspan(16 * kBlock, 16 * kBlock));
    EXPECT_EQ(c.chunks[1], second.Digest());
    Sha256Stream last;
    last.Update(std::span(bytes).subspan(32 * kBlock));
    EXPECT_EQ(c.chunks[2], last.Digest()) << "the last chunk is shorter";
    Sha256Stream twoOfThird;
    twoOfThird.Update(std::span(bytes).subspan(32 * kBlock, 2 * kBlock));
    EXPECT_EQ(c.prefixes[33], FingerprintOf(twoOfThird.Digest()));
    EXPECT_EQ(c.prefixes[5], a.prefixes[5]);
}

TEST(VerifyText, NamesTheBlockAndWhatItHolds) {
    EXPECT_EQ(VerifyFailureText(42, "file /A/B.TXT"), "verify failed at block 42 (file /A/B.TXT)");
    EXPECT_EQ(VerifyFailureText(7, ""), "verify failed at block 7");
    EXPECT_EQ(VerifyFailureText(7, "padding", "MEDIUM ERROR"), "verify failed at block 7 (padding): MEDIUM ERROR");
}

class ImageReadBack : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes running in parallel from sharing one image file.
        folder_ = fs::temp_directory_path() / ("tavrin-verify-" + std::to_string(::getpid()));
        fs::create_directories(folder_);
        file_ = (folder_ / "image.iso").string();
    }
    void TearDown() override { fs::remove_all(folder_); }

    // The image written as a writer would, with its digest.
    WrittenSession Write(const std::vector<uint8_t>& bytes) {
        // The temporary stream is flushed and closed at the end of this statement, so the whole
        // image is on disk before Verify reads it.
        std::ofstream(file_, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        BlockDigest digest(16);  // chunks of 16 blocks: a request boundary every 32 KB
        digest.Add(bytes);
        return digest.Result(0);
    }
    // Flips the lowest bit of one byte in place. The file is opened for reading and writing, so
    // its size stays the same, and the write position is set again after get() has moved it.
    void Change(std::size_t offset) {
        std::fstream f(file_, std::ios::binary | std::ios::in | std::ios::out);
        f.seekg(static_cast<std::streamoff>(offset));
        const char c = static_cast<char>(f.get() ^ 0x01);
        f.seekp(static_cast<std::streamoff>(offset));
        f.put(c);
    }
    VerifyOutcome Verify(const WrittenSession& written) {
        VerifyOptions options;
        // Blocks from 50 on belong to /BIG.BIN; earlier blocks have no owner, so their failure
        // text has no parenthesis.
        options.owner = [](uint64_t block) { return block >= 50 ? "file /BIG.BIN" : ""; };
        return VerifyImageFile(file_, written, options, state_);
    }

    fs::path folder_;
    std::string file_;
    VerifyState state_;
};

TEST_F(ImageReadBack, AnUntouchedImagePasses) {
    const WrittenSession written = Write(Blocks(100));
    const VerifyOutcome outcome = Verify(written);
    EXPECT_TRUE(outcome.passed) << outcome.text;
    EXPECT_EQ(outcome.blocks, 100u);
    EXPECT_EQ(outcome.sha256, written.sha256);
    EXPECT_TRUE(outcome.text.empty());
    // Both counters are in bytes: 100 blocks of 2048 give 204800.
    EXPECT_EQ(state_.BytesVerified.load(), 100 * 2048);
    EXPECT_EQ(state_.TotalBytes.load(), 100 * 2048);
}

// The first block that differs, wherever it lies in a request, and the later ones
// are not looked at.
TEST_F(ImageReadBack, TheFirstDifferingBlockIsFoundAndNamed) {
    // With chunks of 16, these are the first and last block of chunk 0, the first block of chunk
    // 1, a block past the owner threshold, and the last block of the short final chunk (96-99).
    for (const std::size_t block : {0, 15, 16, 57, 99}) {
        const WrittenSession written = Write(Blocks(100));
        Change(block * kBlock + 100);
        // A second difference at block 95 must not move the reported block. It is left out for
        // block 99, because block 95 would then be the first difference.
        if (block < 90) Change(95 * kBlock);
        const VerifyOutcome outcome = Verify(written);
        EXPECT_FALSE(outcome.passed);
        ASSERT_TRUE(outcome.block.has_value());
        EXPECT_EQ(*outcome.block, block);
        EXPECT_EQ(outcome.blocks, block) << "the blocks before it are equal";
        const std::string owner = block >= 50 ? " (file /BIG.BIN)" : "";
        EXPECT_EQ(outcome.text, "verify failed at block " + std::to_string(block) + owner);
    }
}

TEST_F(ImageReadBack, AnImageThatEndsEarlyOrGoesOnFails) {
    const WrittenSession written = Write(Blocks(40));
    // 30 blocks and 5 bytes: the file ends partway through block 30, ten blocks short of the 40
    // written.
    fs::resize_file(file_, 30 * kBlock + 5);
    VerifyOutcome outcome = Verify(written);
    EXPECT_FALSE(outcome.passed);
    EXPECT_NE(outcome.text.find("verify failed at block "), std::string::npos) << outcome.text;
    EXPECT_NE(outcome.text.find("the image file ends before this block"), std::string::npos) << outcome.text;

    // The same 40 blocks are written again, so `written` still matches them; the returned digest
    // is dropped, and growing the file to 41 blocks leaves block 40 as extra data.
    Write(Blocks(40));
    fs::resize_file(file_, 41 * kBlock);
    outcome = Verify(written);
    EXPECT_FALSE(outcome.passed);
    EXPECT_EQ(outcome.text, "verify failed at block 40: the image file goes on after the blocks written");
}

TEST_F(ImageReadBack, AnAbortStopsTheReadBack) {
    const WrittenSession written = Write(Blocks(100));
    // The abort is requested before the read-back starts, so Verify stops and reports the abort
    // text rather than a result.
    state_.AbortRequested = true;
    const VerifyOutcome outcome = Verify(written);
    EXPECT_FALSE(outcome.passed);
    EXPECT_TRUE(outcome.aborted);
    EXPECT_EQ(outcome.text, "OPERATION ABORTED BY USER");
}

TEST(BackgroundVerify, RunsTheJobAndReportsOnce) {
    BackgroundVerify verify;
    std::atomic<int> reports{0};
    ASSERT_TRUE(verify.Start(
        [](VerifyState& state) {
            state.TotalBytes = 10;
            state.BytesVerified = 10;
            VerifyOutcome outcome;
            outcome.passed = true;
            return outcome;
        },
        [&reports](const VerifyOutcome& outcome) { reports += outcome.passed ? 1 : 100; }));
    verify.WaitDone();
    EXPECT_FALSE(verify.InProgress());
    EXPECT_EQ(reports.load(), 1);
    // The counters the job set in its VerifyState are still readable through State() after
    // WaitDone.
    EXPECT_EQ(verify.State().BytesVerified.load(), 10);
}

}  // namespace
}  // namespace tavrin::writing

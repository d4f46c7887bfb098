// The read-back of a disc session against a recording drive: the READ (10)s it
// sends, a drive that takes no transfer as large as a chunk, a block that cannot be
// read, and a drive that is not ready for a moment after its session was closed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "engine/writing/session_digest.h"
#include "engine/writing/verify.h"
#include "tests/drive/recording_drive.h"

namespace tavrin::test {
namespace {

using writing::BlockDigest;
using writing::VerifyOptions;
using writing::VerifyOutcome;
using writing::VerifyState;
using writing::WrittenSession;

constexpr uint8_t kRead10 = 0x28;
constexpr uint32_t kBlock = 2048;
constexpr uint8_t kFill = 0x5A;  // every block of the recording drive's disc

uint32_t LbaOf(const RecordedRequest& r) {
    return uint32_t{r.cdb[2]} << 24 | uint32_t{r.cdb[3]} << 16 | uint32_t{r.cdb[4]} << 8 | r.cdb[5];
}
uint32_t BlocksOf(const RecordedRequest& r) { return uint32_t{r.cdb[7]} << 8 | r.cdb[8]; }

class DiscReadBack : public RecordingDriveTest {
protected:
    void SetUp() override {
        RecordingDriveTest::SetUp();
        drive().answer.assign(std::size_t{writing::kVerifyBlocksPerRead} * kBlock, kFill);
    }
    // A session of `blocks` blocks at `start` as the drive returns them.
    static WrittenSession Session(uint32_t start, uint64_t blocks) {
        BlockDigest digest;
        digest.Add(std::vector<uint8_t>(blocks * kBlock, kFill));
        return digest.Result(start);
    }
    VerifyOutcome Verify(const WrittenSession& session) {
        VerifyOptions options;
        options.sleep = [this](int ms) { slept_ += ms; };
        options.owner = [](uint64_t block) { return block >= 1200 ? "file /LATE.BIN" : ""; };
        return writing::VerifyDisc(device_, session, options, state_);
    }
    std::vector<RecordedRequest> reads() const { return drive().sentWith(kRead10); }

    VerifyState state_;
    int slept_ = 0;
};

// Every block once, in requests of a chunk, from the session's start.
TEST_F(DiscReadBack, ReadsEveryBlockInChunks) {
    const VerifyOutcome outcome = Verify(Session(1000, 600));
    EXPECT_TRUE(outcome.passed) << outcome.text;
    EXPECT_EQ(outcome.blocks, 600u);
    EXPECT_EQ(outcome.sha256, Session(1000, 600).sha256);
    const auto sent = reads();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(LbaOf(sent[0]), 1000u);
    EXPECT_EQ(BlocksOf(sent[0]), 256u);
    EXPECT_EQ(LbaOf(sent[2]), 1512u);
    EXPECT_EQ(BlocksOf(sent[2]), 88u);
    EXPECT_EQ(sent[2].bufferLength, 88u * kBlock);
}

// A drive (or a kernel queue) that takes at most 31 blocks per transfer: the first
// large READ fails, its blocks read alone, and the later chunks go in small READs.
TEST_F(DiscReadBack, ATransferTooLargeForTheDriveIsMadeSmaller) {
    drive().on([](const RecordedRequest& r) { return r.opcode() == kRead10 && BlocksOf(r) > 31; },
               DriveAnswer::Error());
    const VerifyOutcome outcome = Verify(Session(0, 600));
    EXPECT_TRUE(outcome.passed) << outcome.text;
    const auto sent = reads();
    const auto large = std::count_if(sent.begin(), sent.end(), [](const auto& r) { return BlocksOf(r) > 31; });
    EXPECT_EQ(large, 1) << "only the first chunk was asked for whole";
    uint64_t covered = 0;
    for (const auto& r : sent) covered += BlocksOf(r) <= 31 ? BlocksOf(r) : 0;
    EXPECT_EQ(covered, 600u) << "every block read once in the small READs";
}

// The first block that cannot be read, with the drive's words.
TEST_F(DiscReadBack, AnUnreadableBlockFailsWithTheDrivesText) {
    drive().on([](const RecordedRequest& r) { return r.opcode() == kRead10 && LbaOf(r) <= 1300 &&
                                                     LbaOf(r) + BlocksOf(r) > 1300; },
               DriveAnswer::Sense(0x03, 0x11, 0x00));
    const VerifyOutcome outcome = Verify(Session(1000, 600));
    EXPECT_FALSE(outcome.passed);
    ASSERT_TRUE(outcome.block.has_value());
    EXPECT_EQ(*outcome.block, 1300u);
    EXPECT_EQ(outcome.owner, "file /LATE.BIN");
    EXPECT_FALSE(outcome.driveText.empty());
    EXPECT_EQ(outcome.text, "verify failed at block 1300 (file /LATE.BIN): " + outcome.driveText);
    EXPECT_NE(outcome.driveText.find("UNRECOVERED READ ERROR"), std::string::npos) << outcome.driveText;
}

// NOT READY for a moment (the session just closed): asked again after a wait.
TEST_F(DiscReadBack, ADriveNotReadyYetIsWaitedFor) {
    drive().on(kRead10, DriveAnswer::Sense(0x02, 0x04, 0x08), 3);
    const VerifyOutcome outcome = Verify(Session(0, 100));
    EXPECT_TRUE(outcome.passed) << outcome.text;
    EXPECT_GT(slept_, 0);
}

// Other data than was written: the block is found in the chunk that differs.
TEST_F(DiscReadBack, TheFirstDifferingBlockOfAChunk) {
    BlockDigest digest;
    std::vector<uint8_t> written(600 * kBlock, kFill);
    written[std::size_t{300} * kBlock + 7] = 0;  // what the drive returns differs at block 300
    digest.Add(written);
    const VerifyOutcome outcome = Verify(digest.Result(1000));
    EXPECT_FALSE(outcome.passed);
    ASSERT_TRUE(outcome.block.has_value());
    EXPECT_EQ(*outcome.block, 1300u);
    EXPECT_EQ(outcome.text, "verify failed at block 1300 (file /LATE.BIN)");
    EXPECT_EQ(outcome.blocks, 300u);
}

}  // namespace
}  // namespace tavrin::test

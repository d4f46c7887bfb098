/*
 * Drives the virtual recorder through each fault a Faults value can switch on, and checks the
 * status and sense data it reports and what stays on the disc. Each test fills a Faults, passes it
 * to start() with a media kind (and sometimes a time scale), then issues commands through the
 * fixture's helpers. advance() moves the model's clock, so time-based faults can expire. Several
 * tests then open the disc folder with DiscStore directly, to tell what the model answers apart
 * from what it recorded.
 */
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/recorders/recorder_fixture.h"

namespace tavrin::vrecorder::test {
namespace {

using std::chrono::milliseconds;

class Fault : public RecorderTest {};

TEST_F(Fault, NotReadyForTheFirstCommands) {
    Faults f;
    // The count is of commands, not time. INQUIRY must not use it up, or only one of the two TEST
    // UNIT READY calls below would fail.
    f.notReadyCommands = 2;
    start(MediaKind::CdR, f);
    EXPECT_TRUE(in({0x12, 0, 0, 0, 36, 0}).good()) << "INQUIRY is always answered";
    for (int i = 0; i < 2; ++i) {
        const Reply r = testUnitReady();
        EXPECT_EQ(r.asc(), 0x04);
        EXPECT_EQ(r.ascq(), 0x01);
    }
    EXPECT_TRUE(testUnitReady().good());
}

TEST_F(Fault, NotReadyForAWhileAfterALoad) {
    Faults f;
    // Measured from the load done in start(): at 499 ms the drive is still not ready, and at
    // exactly 500 ms it is ready, so the window ends at its length.
    f.notReadyAfterLoad = milliseconds(500);
    start(MediaKind::CdR, f);
    EXPECT_EQ(testUnitReady().ascq(), 0x01);
    advance(milliseconds(499));
    EXPECT_EQ(testUnitReady().ascq(), 0x01);
    advance(milliseconds(1));
    EXPECT_TRUE(testUnitReady().good());
}

TEST_F(Fault, BusyForTheFirstWrites) {
    Faults f;
    f.busyWrites = 1;
    start(MediaKind::CdR, f);
    const Reply busy = write(0, 1);
    // Busy is a status, not sense data, and the WRITE is dropped, not queued: the word at offset
    // 12 of the track information stays 0, and resending the same blocks then succeeds.
    EXPECT_EQ(busy.result.status, kStatusBusy);
    EXPECT_EQ(be32At(trackInfo(0xFF).data, 12), 0u) << "nothing written";
    EXPECT_TRUE(write(0, 1).good());
}

TEST_F(Fault, LongWriteInProgressWhileTheBufferIsFull) {
    Faults f;
    f.longWriteWhenBufferFull = true;
    // At scale 1.0 the buffer drains at the real write speed. The 5 s advance gets the drive past
    // any start-up wait before the first WRITE.
    start(MediaKind::CdR, f, 1.0);
    advance(milliseconds(5000));
    // 2 MiB / 2048 = 1024 blocks, sent as four 256-block WRITEs with no time passing, so nothing
    // drains; the next 16 blocks no longer fit.
    const uint32_t blocks = 2 * 1024 * 1024 / 2048;
    for (uint32_t lba = 0; lba < blocks; lba += 256) ASSERT_TRUE(write(lba, 256).good());
    const Reply full = write(blocks, 16);
    EXPECT_EQ(full.key(), kSenseNotReady);
    EXPECT_EQ(full.asc(), 0x04);
    EXPECT_EQ(full.ascq(), 0x08);
    // 100 ms of draining at the write speed frees room for 16 blocks, so the same WRITE is then
    // taken.
    advance(milliseconds(100));
    EXPECT_TRUE(write(blocks, 16).good()) << "drained at the write speed";
}

TEST_F(Fault, MediumErrorsOnChosenBlocks) {
    Faults f;
    // Block 5 fails inside the WRITE of blocks 0..7, so blocks 0..4 stay recorded and the count
    // reads 5. A READ of 2..4 misses block 1 and succeeds, while 0..1 covers it.
    f.writeErrorBlock = 5;
    f.readErrorBlock = 1;
    start(MediaKind::DvdPlusR, f);
    const Reply w = write(0, 8);
    EXPECT_EQ(w.key(), kSenseMediumError);
    EXPECT_EQ(w.asc(), 0x0C);
    EXPECT_EQ(be32At(trackInfo(0xFF).data, 12), 5u) << "blocks before the fault stay written";
    EXPECT_TRUE(read(2, 3).good());
    const Reply r = read(0, 2);
    EXPECT_EQ(r.key(), kSenseMediumError);
    EXPECT_EQ(r.asc(), 0x11);
}

// The altered block reads back with its first byte inverted, in whatever READ
// covers it; the disc itself keeps what was written.
TEST_F(Fault, AlteredDataReadFromAChosenBlock) {
    Faults f;
    f.alteredReadBlock = 3;
    start(MediaKind::DvdPlusR, f);
    ASSERT_TRUE(write(0, 8, 0x5A).good());
    // Block 3 is the 4th block of the first READ, the only block of the second and the 2nd of the
    // third, so the fault must follow the block, not its place in the transfer.
    for (const auto& [from, count] : {std::pair<uint32_t, uint16_t>{0, 8}, {3, 1}, {2, 4}}) {
        const Reply r = read(from, count);
        ASSERT_TRUE(r.good());
        ASSERT_EQ(r.data.size(), std::size_t{count} * 2048);
        for (std::size_t i = 0; i < r.data.size(); ++i) {
            // Byte i lies in block from + i / 2048. For example, from 2 and i = 2048 is block 3's
            // byte 0, expected 0xA5 (0x5A inverted); i = 2049 is not altered.
            const bool altered = from + i / 2048 == 3 && i % 2048 == 0;
            ASSERT_EQ(r.data[i], altered ? 0xA5 : 0x5A) << "READ from " << from << ", byte " << i;
        }
    }
    // A READ that starts past block 3 is untouched by the fault.
    EXPECT_TRUE(read(4, 4).good());
    std::vector<uint8_t> kept(2048);
    // Read through DiscStore, around the model's READ path where the alteration happens.
    ASSERT_EQ(DiscStore::open(discFolder()).read(3, kept), DiscResult::Ok);
    EXPECT_EQ(kept[0], 0x5A) << "the disc holds the block as written";
}

// A READ takes the time its bytes take at the read speed, scaled.
TEST_F(Fault, ReadsTakeTheirTimeAtTheReadSpeed) {
    // Scale 0.5 gives a READ a nonzero duration; reopening at scale 0 must bring the same READ's
    // duration down to zero.
    start(MediaKind::DvdPlusR, {}, 0.5);
    advance(milliseconds(5000));
    ASSERT_TRUE(write(0, 32).good());
    const Reply r = read(0, 32);
    ASSERT_TRUE(r.good());
    EXPECT_GT(r.result.duration.count(), 0);
    reopen({}, 0);
    EXPECT_EQ(read(0, 32).result.duration.count(), 0) << "time_scale 0 reads at once";
}

TEST_F(Fault, RefusedOpcode) {
    Faults f;
    // Only this one opcode is refused; profile() is still answered.
    f.refusedOpcode = 0x51;
    start(MediaKind::CdR, f);
    const Reply r = discInfo();
    EXPECT_EQ(r.key(), kSenseIllegalRequest);
    EXPECT_EQ(r.asc(), 0x20);
    EXPECT_TRUE(profile().good());
}

TEST_F(Fault, UnitAttentionOnceAfterADiscChange) {
    Faults f;
    // The load in start() counts as a disc change: the first TEST UNIT READY reports it, the next
    // one is good, and a new load raises it again.
    f.unitAttentionOnDiscChange = true;
    start(MediaKind::CdR, f);
    Reply r = testUnitReady();
    EXPECT_EQ(r.key(), kSenseUnitAttention);
    EXPECT_EQ(r.asc(), 0x28);
    EXPECT_TRUE(testUnitReady().good());
    DiscStore::create(discFolder(1), MediaKind::DvdR);
    loadDiscIntoRecorder(recorderFolder(), discFolder(1));
    EXPECT_EQ(testUnitReady().key(), kSenseUnitAttention);
    // The profile now follows the newly loaded DVD-R disc.
    EXPECT_EQ(be16At(profile().data, 6), 0x0011);
}

TEST_F(Fault, CommandThatNeverCompletes) {
    Faults f;
    f.hangOpcode = 0x35;
    start(MediaKind::CdR, f);
    // The hang shows in result.hang, not in a status or sense data.
    const Reply r = none({0x35, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_TRUE(r.result.hang);
    EXPECT_TRUE(testUnitReady().good()) << "the model itself goes on";
}

TEST_F(Fault, DiscRemovedInTheMiddleOfAWrite) {
    Faults f;
    // Block 40 lies inside the second WRITE (32..63): blocks 0..31 succeed, 32..39 reach the disc
    // before it goes, so the track records 40 blocks.
    f.removeDiscAtBlock = 40;
    start(MediaKind::CdR, f);
    ASSERT_TRUE(write(0, 32).good());
    const Reply r = write(32, 32);
    EXPECT_EQ(r.key(), kSenseNotReady);
    EXPECT_EQ(r.asc(), 0x3A);
    // The missing medium is still reported to later commands.
    EXPECT_EQ(testUnitReady().asc(), 0x3A);
    // The disc keeps what reached it, as an incomplete track.
    const DiscStore kept = DiscStore::open(discFolder());
    ASSERT_FALSE(kept.disc().tracks().empty());
    EXPECT_EQ(kept.disc().tracks().front().recorded, 40u);
}

// A write held at its block: unanswered and unrecorded while the marker is there,
// the earlier blocks on the disc, every other command answered; once the marker is
// gone the same WRITE goes through, and later ones are not held again.
TEST_F(Fault, WriteHeldWhileItsMarkerIsThere) {
    Faults f;
    f.holdWriteAtBlock = 40;
    start(MediaKind::CdR, f);
    const std::filesystem::path marker = recorderFolder() / kWriteHeldFile;
    ASSERT_TRUE(write(0, 32).good());
    // The marker appears only once a WRITE reaches the hold block; the WRITE of 0..31 stops short
    // of 40.
    EXPECT_FALSE(std::filesystem::exists(marker));
    for (int round = 0; round < 3; ++round) {
        // Sent again each round: a held WRITE is neither recorded nor failed, and its status stays
        // good.
        const Reply held = write(32, 32);
        EXPECT_TRUE(held.result.held) << round;
        EXPECT_EQ(held.result.status, kStatusGood);
    }
    ASSERT_TRUE(std::filesystem::exists(marker));
    std::ifstream text(marker);
    std::string first;
    text >> first;
    // The marker holds the held WRITE's starting block, 32, not the hold block 40.
    EXPECT_EQ(first, "32") << "the held WRITE's first block";
    // Unlike a disc removal, none of blocks 32..39 is recorded while held.
    EXPECT_EQ(be32At(trackInfo(0xFF).data, 12), 32u) << "the earlier WRITE only";
    EXPECT_EQ(DiscStore::open(discFolder()).disc().tracks().front().recorded, 32u);
    EXPECT_TRUE(testUnitReady().good()) << "the model itself goes on";

    // Removing the marker releases the hold: the retried WRITE records 32..63, then 64..95
    // follows, for 96 blocks.
    std::filesystem::remove(marker);
    const Reply released = write(32, 32);
    EXPECT_TRUE(released.good());
    EXPECT_FALSE(released.result.held);
    EXPECT_TRUE(write(64, 32).good());
    EXPECT_EQ(be32At(trackInfo(0xFF).data, 12), 96u);
    EXPECT_FALSE(std::filesystem::exists(marker)) << "not held a second time";
}

}  // namespace
}  // namespace tavrin::vrecorder::test

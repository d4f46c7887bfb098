// iSCSI recorders through the manager library, against tgt's MMC "cd" unit on a
// blank DVD+R backing file.

#include <fstream>
#include <iterator>

#include "tests/recorders/aspi_fixture.h"
#include "tests/support/tgt_target.h"

namespace tavrin::test {
namespace {

// ScanAndInquiry uses kTgt.adapter as the host adapter id, so the iSCSI recorder is expected on
// adapter 1, target 0, LUN 0.
constexpr DeviceAddress kTgt{1, 0, 0};  // adapter 0 is the (empty) virtual bus
// Each image the test builds must be a whole number of these blocks, and every transfer below is
// sized in them.
constexpr int kBlock = 2048;
// Each WRITE (10) and READ (10) moves at most 31 blocks, which is 63,488 bytes.
constexpr uint16_t kWriteBlocks = 31;
// Passed to run for the transfer, cache and close commands, which may take longer than a plain
// inquiry.
constexpr int kTimeoutMs = 30000;

// Reads the whole file as raw bytes. If the file cannot be opened, the stream is already failed
// and the result is empty.
std::vector<uint8_t> readFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Builds a 10-byte CDB with the LBA big-endian in bytes 2-5 and the block count big-endian in
// bytes 7-8. For example, lba 0x12345 with 31 blocks gives {op, 0, 0x00, 0x01, 0x23, 0x45, 0,
// 0x00, 0x1F, 0}.
std::vector<uint8_t> readWrite10(uint8_t opcode, uint32_t lba, uint16_t blocks) {
    return {opcode, 0, static_cast<uint8_t>(lba >> 24), static_cast<uint8_t>(lba >> 16),
            static_cast<uint8_t>(lba >> 8), static_cast<uint8_t>(lba), 0,
            static_cast<uint8_t>(blocks >> 8), static_cast<uint8_t>(blocks), 0};
}

// This is an INQUIRY CDB whose allocation length in byte 4 is 36, matching the 36-byte buffers it
// is run with.
const std::vector<uint8_t> kInquiry{0x12, 0, 0, 0, 36, 0};

class TgtRecorder : public ManagerLibrary {
protected:
    // A missing tgt install fails the test, while an unusable environment or no free port only
    // skips it. The recorder config is loaded last, so its url names the port the target was
    // actually started on.
    void SetUp() override {
        ManagerLibrary::SetUp();
        if (HasFatalFailure()) return;
        if (const auto missing = TgtTarget::NotInstalled()) GTEST_FAIL() << *missing;
        if (const auto why = TgtTarget::Unavailable()) GTEST_SKIP() << *why;
        if (!tgt_.PickPort(3400)) GTEST_SKIP() << "no free port in 3400-3499";
        tools_ = TgtTarget::ToolsFolder();
        tgtDir_ = root_ / "tgt";
        ASSERT_TRUE(startTarget());
        load("[recorder tgt]\ntype = iscsi\nurl = " + tgt_.Url() + "\n");
    }
    // The library's transport is shut down before tgt stops, and the base class tears down last.
    void TearDown() override {
        ShutdownTransport();
        stopTarget();
        ManagerLibrary::TearDown();
    }

    // Returns the result so callers can ASSERT on it. The EXPECT adds the path of tgt's log to the
    // failure.
    bool startTarget() {
        const bool ok = tgt_.Start(tgtDir_);
        EXPECT_TRUE(ok) << "tgt did not start; see " << tgt_.Log();
        return ok;
    }
    void stopTarget() { EXPECT_TRUE(tgt_.Stop()); }

    // Only the SRB status is kept. The 36 bytes of inquiry data are discarded.
    uint8_t inquiryStatus() {
        std::vector<uint8_t> data(36, 0);
        return run(kTgt, kInquiry, aspi::SRB_DIR_IN, data).SRB_Status;
    }

    TgtTarget tgt_;
    std::string tools_;
    std::filesystem::path tgtDir_;
};

TEST_F(TgtRecorder, ScanAndInquiry) {
    // By ASPI convention, the high byte is the status (SS_COMP) and the low byte is the adapter
    // count: the empty virtual bus plus the iSCSI adapter.
    EXPECT_EQ(GetASPI32SupportInfo(), 0x0102u);
    aspi::SRB_HAInquiry ha{};
    ha.SRB_Cmd = aspi::SC_HA_INQUIRY;
    ha.SRB_HaId = kTgt.adapter;
    ASSERT_EQ(SendASPI32Command(&ha), aspi::SS_COMP);
    EXPECT_STREQ(reinterpret_cast<const char*>(ha.HA_Identifier), "ISCSI 1");

    aspi::SRB_GDEVBlock dev{};
    dev.SRB_Cmd = aspi::SC_GET_DEV_TYPE;
    dev.SRB_HaId = kTgt.adapter;
    EXPECT_EQ(SendASPI32Command(&dev), aspi::SS_COMP);
    EXPECT_EQ(dev.SRB_DeviceType, aspi::DTYPE_CDROM);

    std::vector<uint8_t> data(36, 0);
    const auto r = run(kTgt, kInquiry, aspi::SRB_DIR_IN, data);
    ASSERT_EQ(r.SRB_Status, aspi::SS_COMP) << device_.LastError;
    // The peripheral device type is in the low five bits of inquiry byte 0.
    EXPECT_EQ(data[0] & 0x1F, aspi::DTYPE_CDROM);
}

TEST_F(TgtRecorder, ImageWrittenToBlankDvdPlusRReadsBack) {
    const auto tree = root_ / "tree";
    std::filesystem::create_directories(tree / "docs");
    std::ofstream(tree / "readme.txt") << "a disc written through the recorder library\n";
    {
        std::ofstream big(tree / "docs" / "numbers.bin", std::ios::binary);
        for (uint32_t i = 0; i < 150000; ++i) big.put(static_cast<char>(i * 31 + i / 4096));
    }
    const auto image = root_ / "image.iso";
    const std::string make = "genisoimage -quiet -J -r -o " + image.string() + " " + tree.string();
    ASSERT_EQ(std::system(make.c_str()), 0) << make;
    const auto bytes = readFile(image);
    // genisoimage writes whole 2048-byte sectors, so the division below leaves nothing over.
    ASSERT_EQ(bytes.size() % kBlock, 0u);
    const uint32_t blocks = static_cast<uint32_t>(bytes.size() / kBlock);

    // The image is written in runs of at most 31 blocks. For example, 100 blocks go out at LBAs 0,
    // 31, 62 and 93 with counts 31, 31, 31 and 7.
    for (uint32_t lba = 0; lba < blocks; lba += kWriteBlocks) {
        // min shortens the last run. The count is at most 31, so it fits the 16-bit transfer
        // length.
        const uint16_t n = static_cast<uint16_t>(std::min<uint32_t>(kWriteBlocks, blocks - lba));
        std::vector<uint8_t> chunk(bytes.begin() + lba * kBlock, bytes.begin() + (lba + n) * kBlock);
        const auto w = run(kTgt, readWrite10(0x2A, lba, n), aspi::SRB_DIR_OUT, chunk, kTimeoutMs);
        ASSERT_EQ(w.SRB_Status, aspi::SS_COMP) << "WRITE (10) at " << lba << ": " << device_.LastError;
    }
    std::vector<uint8_t> none;
    // Opcode 0x35 is SYNCHRONIZE CACHE (10), sent with no data phase.
    ASSERT_EQ(run(kTgt, {0x35, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0, none, kTimeoutMs).SRB_Status, aspi::SS_COMP)
        << device_.LastError;
    // Opcode 0x5B is CLOSE TRACK/SESSION. A value of 2 in byte 2 selects closing the session.
    ASSERT_EQ(run(kTgt, {0x5B, 0, 2, 0, 0, 0, 0, 0, 0, 0}, 0, none, kTimeoutMs).SRB_Status, aspi::SS_COMP)
        << "close session: " << device_.LastError;

    std::vector<uint8_t> back;
    // The disc is read back in the same runs as the writes and appended in LBA order, so back
    // lines up byte for byte with bytes.
    for (uint32_t lba = 0; lba < blocks; lba += kWriteBlocks) {
        const uint16_t n = static_cast<uint16_t>(std::min<uint32_t>(kWriteBlocks, blocks - lba));
        std::vector<uint8_t> chunk(n * kBlock, 0);
        const auto r = run(kTgt, readWrite10(0x28, lba, n), aspi::SRB_DIR_IN, chunk, kTimeoutMs);
        ASSERT_EQ(r.SRB_Status, aspi::SS_COMP) << "READ (10) at " << lba << ": " << device_.LastError;
        back.insert(back.end(), chunk.begin(), chunk.end());
    }
    EXPECT_TRUE(back == bytes) << "read back differs from the image";

    // This checks that the written data reached disc.img, the backing file tgt serves from
    // tgtDir_.
    const std::string cmp = "cmp " + image.string() + " " + (tgtDir_ / "disc.img").string();
    EXPECT_EQ(std::system(cmp.c_str()), 0) << "backing file differs from the image";
    const auto backFile = root_ / "back.iso";
    std::ofstream(backFile, std::ios::binary).write(reinterpret_cast<const char*>(back.data()),
                                                    static_cast<std::streamsize>(back.size()));
    // verify-iso from the tgt tools folder checks the read-back image against the source tree. Its
    // output goes to verify.log so a failure can be inspected.
    const std::string verify = tools_ + "/verify-iso " + backFile.string() + " --tree " + tree.string() + " > " +
                               (root_ / "verify.log").string() + " 2>&1";
    EXPECT_EQ(std::system(verify.c_str()), 0) << "verify-iso rejected the disc; see " << (root_ / "verify.log");
}

TEST_F(TgtRecorder, StoppedTargetFailsClearlyAndIsReachedAgainAfterRestart) {
    ASSERT_EQ(inquiryStatus(), aspi::SS_COMP) << device_.LastError;
    // With tgt stopped, a TEST UNIT READY (opcode 0x00) must come back as an error within the
    // default timeout.
    stopTarget();

    std::vector<uint8_t> none;
    const auto r = run(kTgt, {0x00, 0, 0, 0, 0, 0}, 0, none);
    EXPECT_EQ(r.SRB_Status, aspi::SS_ERR);
    EXPECT_EQ(r.SRB_HaStat, aspi::HASTAT_SEL_TO) << "a selection time-out, not a hang";
    aspi::SRB_GDEVBlock dev{};
    dev.SRB_Cmd = aspi::SC_GET_DEV_TYPE;
    dev.SRB_HaId = kTgt.adapter;
    // While the target is down, the adapter reports no device rather than a stale device type.
    EXPECT_EQ(SendASPI32Command(&dev), aspi::SS_NO_DEVICE);

    // The target restarts in the same folder and on the same port. The INQUIRY that follows runs
    // without reloading the config, so the existing recorder must reconnect.
    ASSERT_TRUE(startTarget());
    EXPECT_EQ(inquiryStatus(), aspi::SS_COMP) << device_.LastError;
}

}  // namespace
}  // namespace tavrin::test

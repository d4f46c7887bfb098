/*
 * Checks how the built-in transport turns fake /dev/srN drives into its drive table.
 * SPTIDevicePath maps a drive-letter index to a device path, and DecodeIdLun unpacks a packed
 * kernel address. SPTIInitialize probes each path once with INQUIRY and files the answering drives
 * at their letter index, starting at 3 for D:. Drives with a kernel address get the adapters of
 * the distinct buses. Drives without one share one extra adapter after those.
 */
#include <gtest/gtest.h>

#include "spti_fake_drives.h"

namespace tavrin::testing {
namespace {

using platform::ScsiAddress;

const SPTIDrive& entry(std::size_t index) { return SPTIDrives().drives.at(index); }

TEST(SPTIDevicePath, DriveLettersDThroughZAreTheOpticalDrives) {
    // The path is /dev/sr(index − 3), so only 3..25 (D: to Z:) map to a path: index 25 gives sr22,
    // and indices 2 and 26 give an empty string.
    EXPECT_EQ(SPTIDevicePath(2), "");
    EXPECT_EQ(SPTIDevicePath(3), "/dev/sr0");
    EXPECT_EQ(SPTIDevicePath(25), "/dev/sr22");
    EXPECT_EQ(SPTIDevicePath(26), "");
}

TEST(DecodeIdLun, UnpacksHostChannelLunAndId) {
    // Bytes from high to low are host, channel, lun and id, so 0x01020304 yields host 1, channel
    // 2, lun 3 and id 4.
    const auto a = platform::DecodeIdLun(0x01020304);
    EXPECT_EQ(a.host, 1);
    EXPECT_EQ(a.channel, 2);
    EXPECT_EQ(a.lun, 3);
    EXPECT_EQ(a.id, 4);
}

using SPTIDriveTableTest = FakeDriveTest;

TEST_F(SPTIDriveTableTest, DrivesWithoutAddressSitOnAnExtraAdapterAfterTheRealOnes) {
    addDrive(0, ScsiAddress{.host = 1, .channel = 0, .id = 3, .lun = 0});
    addDrive(1, std::nullopt);
    addDrive(4, std::nullopt);

    // The return value counts the drives that answered the probe, here three.
    EXPECT_EQ(SPTIInitialize(), 3);
    const auto& table = SPTIDrives();
    // Host 1, channel 0 becomes adapter 0, and the extra adapter for the two unaddressed drives is
    // 1.
    EXPECT_EQ(table.adapterCount, 2);
    // The support info is 0x0100 | adapterCount, here 0x0102.
    EXPECT_EQ(SPTIGetSupportInfo(), 0x0102u);

    struct Expected { std::size_t index; uint8_t adapter, target; };
    // sr0 (index 3) keeps its id 3 as target on adapter 0. sr1 and sr4 (indices 4 and 7) take
    // targets 0 and 1 on adapter 1 in probe order.
    for (const auto& e : {Expected{3, 0, 3}, Expected{4, 1, 0}, Expected{7, 1, 1}}) {
        SCOPED_TRACE(e.index);
        EXPECT_EQ(entry(e.index).present, 1);
        EXPECT_EQ(entry(e.index).adapter, e.adapter);
        EXPECT_EQ(entry(e.index).target, e.target);
        EXPECT_EQ(entry(e.index).lun, 0);
        EXPECT_EQ(entry(e.index).driveIndex, e.index);
        EXPECT_EQ(entry(e.index).handle, nullptr);
    }
    EXPECT_EQ(entry(5).present, 0);
    const auto expectedInquiry = InquiryNamed("DRIVE4");
    EXPECT_TRUE(std::equal(entry(7).inquiry.begin(), entry(7).inquiry.end(), expectedInquiry.begin()));

    // Probing leaves no handle open and asks a standard INQUIRY of 96 bytes.
    EXPECT_EQ(drive(0).openHandles, 0);
    ASSERT_EQ(drive(0).received.size(), 1u);
    // INQUIRY is opcode 12h with allocation length 60h, which is the 96 bytes read in.
    EXPECT_EQ(drive(0).received[0].cdb, (std::vector<uint8_t>{0x12, 0, 0, 0, 0x60, 0}));
    EXPECT_EQ(drive(0).received[0].direction, platform::DataDirection::In);
    EXPECT_EQ(drive(0).received[0].length, 96u);
    EXPECT_EQ(drive(0).received[0].timeoutMs, 120000u);

    // A second initialization finds the table already built and adds nothing.
    EXPECT_EQ(SPTIInitialize(), 0) << "already initialized";
}

// Host 0 and host 4 channel 1 become adapters 0 and 1 with no gap for hosts 1 to 3, and the LUN 2
// is kept.
TEST_F(SPTIDriveTableTest, AdaptersAreTheDistinctBusesWithoutGaps) {
    addDrive(0, ScsiAddress{.host = 0, .channel = 0, .id = 1, .lun = 0});
    addDrive(2, ScsiAddress{.host = 4, .channel = 1, .id = 0, .lun = 2});
    EXPECT_EQ(SPTIInitialize(), 2);
    EXPECT_EQ(SPTIDrives().adapterCount, 2);
    EXPECT_EQ(entry(5).adapter, 1);
    EXPECT_EQ(entry(5).target, 0);
    EXPECT_EQ(entry(5).lun, 2);
}

struct ProbeFailure {
    const char* name;
    bool opens;
    bool inquiryFails;
};

class SPTIProbeFailure : public FakeDriveTest, public ::testing::WithParamInterface<ProbeFailure> {};

TEST_P(SPTIProbeFailure, DriveIsLeftOutAndCannotBeAddressed) {
    auto& failing = addDrive(0, ScsiAddress{.host = 0, .channel = 0, .id = 0, .lun = 0});
    failing.opens = GetParam().opens;
    failing.inquiryFails = GetParam().inquiryFails;
    addDrive(1, ScsiAddress{.host = 0, .channel = 0, .id = 1, .lun = 0});

    EXPECT_EQ(SPTIInitialize(), 1);
    EXPECT_EQ(entry(3).present, 0);
    EXPECT_EQ(entry(4).present, 1);
    // Either failure leaves no handle open: the open never succeeded or the probe closed it.
    EXPECT_EQ(failing.openHandles, 0);

    // The failed drive's own address 0:0:0 is then reported as SS_NO_DEVICE, both as the result
    // and in SRB_Status.
    auto srb = ExecRequest(0, 0, 0, TEST_UNIT_READY);
    EXPECT_EQ(SPTISendCommand(&srb), aspi::SS_NO_DEVICE);
    EXPECT_EQ(srb.SRB_Status, aspi::SS_NO_DEVICE);
}

INSTANTIATE_TEST_SUITE_P(Cases, SPTIProbeFailure,
                         ::testing::Values(ProbeFailure{"InquiryFails", true, true},
                                           ProbeFailure{"OpenFails", false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tavrin::testing

// The built-in transport against drives that behave as the kernel makes them:
// host numbers past 9 and 127, two buses on one host, unplugged drives, a queue
// that takes less than the engine's 62 KB writes, a drive the user may only read,
// time-outs and short reads. Each failure must end the command at once with its
// cause, never look like a busy drive.
#include <gtest/gtest.h>

#include <vector>

#include "engine/device/scsi_device.h"
#include "spti_fake_drives.h"

namespace tavrin::testing {
namespace {

using platform::ScsiAddress;

const SPTIDrive& entry(std::size_t index) { return SPTIDrives().drives.at(index); }

// Drives /dev/sr0.. at the kernel's addresses; each must become reachable at
// adapters numbered 0..n-1 in drive-letter order.
struct HostCase {
    const char* name;
    std::vector<ScsiAddress> kernel;
    std::vector<uint8_t> adapters;  // per drive
    uint8_t adapterCount;
};

class SPTIHostNumbers : public FakeDriveTest, public ::testing::WithParamInterface<HostCase> {};

TEST_P(SPTIHostNumbers, AdaptersAreNumberedInProbeOrderAndEveryDriveAnswersAtItsAddress) {
    const auto& c = GetParam();
    for (std::size_t i = 0; i < c.kernel.size(); ++i) addDrive(static_cast<int>(i), c.kernel[i]);
    ASSERT_EQ(SPTIInitialize(), c.kernel.size());
    EXPECT_EQ(SPTIDrives().adapterCount, c.adapterCount);
    EXPECT_EQ(SPTIGetSupportInfo(), 0x0100u | c.adapterCount);

    for (std::size_t i = 0; i < c.kernel.size(); ++i) {
        SCOPED_TRACE(i);
        const auto& d = entry(3 + i);
        EXPECT_EQ(d.adapter, c.adapters[i]);
        EXPECT_EQ(d.host, c.kernel[i].host);
        EXPECT_EQ(d.channel, c.kernel[i].channel);
        EXPECT_EQ(SPTIDriveIndex(c.adapters[i], c.kernel[i].id, c.kernel[i].lun), 3 + i);

        drive(static_cast<int>(i)).received.clear();
        auto srb = ExecRequest(c.adapters[i], c.kernel[i].id, c.kernel[i].lun, TEST_UNIT_READY);
        EXPECT_EQ(SPTISendCommand(&srb), aspi::SS_COMP);
        EXPECT_EQ(drive(static_cast<int>(i)).received.size(), 1u) << "the command reached its own drive";
    }
}

ScsiAddress At(uint8_t host, uint8_t channel = 0, uint8_t id = 0, uint8_t lun = 0) {
    return ScsiAddress{.host = host, .channel = channel, .id = id, .lun = lun};
}

INSTANTIATE_TEST_SUITE_P(
    Kernel, SPTIHostNumbers,
    ::testing::Values(
        HostCase{"SataPortsAndUsbBurners", {At(0), At(9), At(10), At(12), At(127)}, {0, 1, 2, 3, 4}, 5},
        HostCase{"HostsPast127", {At(200), At(128, 0, 1)}, {0, 1}, 2},
        HostCase{"DescendingHosts", {At(12), At(3)}, {0, 1}, 2},
        // Two drives differing only by channel no longer collide.
        HostCase{"ChannelsOfOneHost", {At(4, 0, 0), At(4, 1, 0)}, {0, 1}, 2},
        HostCase{"TwoTargetsOfOneBus", {At(10, 0, 0), At(10, 0, 1)}, {0, 0}, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// One drive at host 10, behind the whole engine path: the device object decodes
// what the transport puts in the request block.
class SPTIKernelFaults : public FakeDriveTest {
protected:
    void SetUp() override {
        FakeDriveTest::SetUp();
        addDrive(0, At(10, 0, 0, 0));
    }
    void start() {
        ASSERT_TRUE(InitializeASPI(true));
        ASSERT_EQ(TransportName(), "KTASPI32");
        device_.Selected = DeviceAddress{0, 0, 0};
        drive(0).received.clear();
    }
    // A 62 KB WRITE (10) of 31 blocks, as the writer sends them.
    aspi::SRB_ExecSCSICmd write() {
        data_.assign(31 * 2048, 0x5A);
        return ExecRequest(0, 0, 0, {0x2A, 0, 0, 0, 0, 0, 0, 0, 31, 0}, aspi::SRB_DIR_OUT, data_.data(),
                           static_cast<uint32_t>(data_.size()));
    }

    TSCSIDevice device_;
    std::vector<uint8_t> data_;
};

struct FaultCase {
    const char* name;
    void (*arrange)(FakeDrive&);
    uint8_t hostStatus;
    const char* cause;  // what the user must read
    bool reachesDrive;  // false: refused before the system is asked
};

class SPTIFault : public SPTIKernelFaults, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(SPTIFault, EndsTheCommandAtOnceWithItsCauseNotAsABusyDrive) {
    const auto& c = GetParam();
    start();
    c.arrange(drive(0));  // after start-up: the drive was there when probed
    auto srb = write();
    device_.ExecuteCommand(srb, 1000);

    EXPECT_EQ(srb.SRB_Status, aspi::SS_ERR);
    EXPECT_EQ(srb.SRB_HaStat, c.hostStatus);
    EXPECT_TRUE(device_.TransportFailed);
    EXPECT_FALSE(device_.TargetBusy);
    EXPECT_NE(device_.LastError.find(c.cause), std::string::npos) << device_.LastError;
    EXPECT_EQ(drive(0).received.empty(), !c.reachesDrive);
}

INSTANTIATE_TEST_SUITE_P(
    Kernel, SPTIFault,
    ::testing::Values(
        FaultCase{"Unplugged", [](FakeDrive& d) { d.unplugged = true; }, aspi::HASTAT_SEL_TO,
                  "SELECTION TIMEOUT: the drive was disconnected (/dev/sr0)", true},
        // A USB bridge's queue limit, read from the system: refused before sending.
        FaultCase{"QueueLimit32K", [](FakeDrive& d) { d.maxTransfer = 32 * 1024; }, aspi::HASTAT_TRANSPORT_ERROR,
                  "TRANSPORT ERROR: the drive's queue carries at most 32 KB per transfer, this one is 62 KB "
                  "(max_sectors_kb of /dev/sr0)",
                  false},
        // The limit unknown: the kernel's EIO is named with the transfer's size.
        FaultCase{"QueueLimitUnreported",
                  [](FakeDrive& d) {
                      d.maxTransfer = 32 * 1024;
                      d.reportsLimit = false;
                  },
                  aspi::HASTAT_TRANSPORT_ERROR, "TRANSPORT ERROR: the drive rejected a 62 KB transfer (/dev/sr0", true},
        FaultCase{"ReadOnlyDescriptor", [](FakeDrive& d) { d.opensReadOnly = true; }, aspi::HASTAT_TRANSPORT_ERROR,
                  "cannot open /dev/sr0 for writing: Permission denied (errno 13); add the user to the cdrom group",
                  false},
        FaultCase{"CommandTimeOut", [](FakeDrive& d) { d.answer = {.ioctlOk = true, .hostStatus = 0x03}; },
                  aspi::HASTAT_COMMAND_TIMEOUT, "the drive did not answer in time", true},
        FaultCase{"DriverTimeOut", [](FakeDrive& d) { d.answer = {.ioctlOk = true, .driverStatus = 0x06}; },
                  aspi::HASTAT_COMMAND_TIMEOUT, "the drive did not answer in time", true},
        FaultCase{"NoConnect", [](FakeDrive& d) { d.answer = {.ioctlOk = true, .hostStatus = 0x01}; },
                  aspi::HASTAT_SEL_TO, "the drive was disconnected", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SPTIKernelFaults, UnplugAfterStartUpEndsEveryLaterCommandWithTheSameCause) {
    start();
    auto first = write();
    device_.ExecuteCommand(first, 1000);
    ASSERT_EQ(first.SRB_Status, aspi::SS_COMP);
    drive(0).unplugged = true;
    for (int i = 0; i < 2; ++i) {
        auto srb = ExecRequest(0, 0, 0, TEST_UNIT_READY);
        device_.ExecuteCommand(srb, 1000);
        EXPECT_TRUE(device_.TransportFailed);
        EXPECT_EQ(device_.LastError, "SELECTION TIMEOUT: the drive was disconnected (/dev/sr0)");
    }
    // A good answer afterwards clears the cause.
    drive(0).unplugged = false;
    auto srb = ExecRequest(0, 0, 0, TEST_UNIT_READY);
    device_.ExecuteCommand(srb, 1000);
    EXPECT_EQ(srb.SRB_Status, aspi::SS_COMP);
    EXPECT_FALSE(device_.TransportFailed);
    EXPECT_EQ(SPTIFailureText(0, 0, 0), "");
}

TEST_F(SPTIKernelFaults, ReadOnlyDriveIsOfferedForReadingAndTheReasonIsKept) {
    drive(0).opensReadOnly = true;
    addDrive(1, At(11));
    drive(1).opens = false;
    start();

    EXPECT_EQ(entry(3).present, 1);
    EXPECT_TRUE(entry(3).readOnly);
    EXPECT_EQ(entry(4).present, 0);
    EXPECT_EQ(SPTIOpenProblems(),
              (std::vector<std::string>{
                  "cannot open /dev/sr0 for writing: Permission denied (errno 13); add the user to the cdrom "
                  "group and log in again; the drive is offered for reading only",
                  "cannot open /dev/sr1 for writing: Permission denied (errno 13); add the user to the cdrom "
                  "group and log in again; the drive is left out"}));

    std::vector<uint8_t> block(2048, 0xEE);
    auto read = ExecRequest(0, 0, 0, {0x28, 0, 0, 0, 0, 16, 0, 0, 1, 0}, aspi::SRB_DIR_IN, block.data(), 2048);
    device_.ExecuteCommand(read, 1000);
    EXPECT_EQ(read.SRB_Status, aspi::SS_COMP);
    EXPECT_EQ(drive(0).received.size(), 1u);
}

TEST_F(SPTIKernelFaults, ShortReadIsAnErrorAndLeavesNoStaleBytes) {
    drive(0).answer = {.ioctlOk = true, .residual = 1024};
    start();
    std::vector<uint8_t> block(2048, 0xEE);
    auto read = ExecRequest(0, 0, 0, {0x28, 0, 0, 0, 0, 16, 0, 0, 1, 0}, aspi::SRB_DIR_IN, block.data(), 2048);
    device_.ExecuteCommand(read, 1000);
    EXPECT_EQ(read.SRB_Status, aspi::SS_ERR);
    EXPECT_EQ(read.SRB_HaStat, aspi::HASTAT_DO_DU);
    EXPECT_EQ(device_.LastError, "DATA OVERRUN: the drive returned 1024 of 2048 bytes (/dev/sr0)");
    EXPECT_TRUE(std::all_of(block.begin() + 1024, block.end(), [](uint8_t b) { return b == 0; }));

    // An answer shorter than its allocation length is ordinary for other commands.
    std::vector<uint8_t> info(2048, 0xEE);
    auto discInfo = ExecRequest(0, 0, 0, {0x51, 0, 0, 0, 0, 0, 0, 0x08, 0, 0}, aspi::SRB_DIR_IN, info.data(), 2048);
    device_.ExecuteCommand(discInfo, 1000);
    EXPECT_EQ(discInfo.SRB_Status, aspi::SS_COMP);
    EXPECT_TRUE(std::all_of(info.begin() + 1024, info.end(), [](uint8_t b) { return b == 0; }));
}

TEST_F(SPTIKernelFaults, ReserveTrackGoesWithoutADataPhase) {
    start();
    std::vector<uint8_t> buffer(8, 0xEE);
    auto srb = ExecRequest(0, 0, 0, {0x53, 0, 0, 0, 0, 0, 0, 0x10, 0, 0}, aspi::SRB_DIR_IN, buffer.data(), 8);
    device_.ExecuteCommand(srb, 1000);
    EXPECT_EQ(srb.SRB_Status, aspi::SS_COMP);
    ASSERT_EQ(drive(0).received.size(), 1u);
    EXPECT_EQ(drive(0).received[0].direction, platform::DataDirection::None);
    EXPECT_EQ(drive(0).received[0].length, 0u);
}

TEST_F(FakeDriveTest, LunBitsOfTheCdbAreNotSentToTheDrive) {
    addDrive(0, At(10, 0, 0, 1));
    ASSERT_TRUE(InitializeASPI(true));
    drive(0).received.clear();
    TSCSIDevice device;
    device.Selected = DeviceAddress{0, 0, 1};
    auto srb = ExecRequest(0, 0, 1, {0x5B, 0x01, 0x02, 0, 0, 0, 0, 0, 0, 0});
    device.ExecuteCommand(srb, 1000);
    ASSERT_EQ(drive(0).received.size(), 1u);
    EXPECT_EQ(drive(0).received[0].cdb[1], 0x01);
}

}  // namespace
}  // namespace tavrin::testing

/*
 * Tests SPTISendCommand, the SPTI pass-through implementation of the ASPI request interface,
 * against fake drives from spti_fake_drives.h. The fixture registers two drives, runs
 * SPTIInitialize, which must find both, and then forgets the probe's commands. Each test therefore
 * sees only what its own requests put on the drive at host 1, target 2. The tests cover adapter
 * and device-type queries, inquiry answered from start-up data, and how a pass-through result
 * becomes SRB status, adapter status and sense. They also cover how CDB, direction, timeout and
 * sense room reach the drive, handle lifetime, the tray-lock claim, and requests refused before
 * sending.
 */
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "spti_fake_drives.h"

namespace tavrin::testing {
namespace {

using platform::DataDirection;
using platform::ScsiAddress;

// The drive under test at host 1, target 2 (/dev/sr1), after another at host 0
// (/dev/sr0): adapter 1 of two.
class SPTICommands : public FakeDriveTest {
protected:
    void SetUp() override {
        FakeDriveTest::SetUp();
        addDrive(0, ScsiAddress{.host = 0, .channel = 0, .id = 5, .lun = 0});
        addDrive(1, ScsiAddress{.host = 1, .channel = 0, .id = 2, .lun = 0});
        ASSERT_EQ(SPTIInitialize(), 2);
        // Initialization sends its own probe commands to the drive; clearing them lets tests count
        // only theirs.
        drive(1).received.clear();
    }
    FakeDrive& theDrive() { return drive(1); }
};

TEST_F(SPTICommands, HostAdapterInquiryDescribesThePassThroughAdapter) {
    aspi::SRB_HAInquiry srb;
    // 0xCC everywhere marks bytes the answer leaves alone, such as the last three of HA_Unique.
    std::memset(&srb, 0xCC, sizeof srb);
    srb.SRB_Cmd = aspi::SC_HA_INQUIRY;
    srb.SRB_HaId = 1;
    EXPECT_EQ(SPTISendCommand(&srb), aspi::SS_COMP);

    EXPECT_EQ(srb.SRB_Status, aspi::SS_COMP);
    // HA_Count is the number of adapters, not this adapter's index.
    EXPECT_EQ(srb.HA_Count, 2);
    EXPECT_EQ(srb.HA_SCSI_ID, 7);
    // The 16-byte manager name is padded with spaces, not terminated with a NUL.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(srb.HA_ManagerId), 16), "KTASPI32 SG_IO  ");
    // The remaining ten bytes are zero.
    const std::array<uint8_t, 16> identifier{'S', 'P', 'T', 'I', ' ', '1'};
    EXPECT_EQ(0, std::memcmp(srb.HA_Identifier, identifier.data(), 16));
    // Alignment mask 7, 8 targets, 00FF0000h bytes per transfer; bytes 13-15 untouched.
    const std::array<uint8_t, 16> unique{0x07, 0, 0, 8, 0x00, 0x00, 0xFF, 0x00, 0, 0, 0, 0, 0, 0xCC, 0xCC, 0xCC};
    EXPECT_EQ(0, std::memcmp(srb.HA_Unique, unique.data(), 16));
}

TEST_F(SPTICommands, HostAdapterInquiryBeyondTheLastAdapterIsInvalid) {
    aspi::SRB_HAInquiry srb{};
    srb.SRB_Cmd = aspi::SC_HA_INQUIRY;
    // The adapters are 0 and 1, so 2 is one past the last. The count is still filled in, while
    // HA_SCSI_ID stays zero.
    srb.SRB_HaId = 2;
    EXPECT_EQ(SPTISendCommand(&srb), aspi::SS_INVALID_HA);
    EXPECT_EQ(srb.SRB_Status, aspi::SS_INVALID_HA);
    EXPECT_EQ(srb.HA_Count, 2);
    EXPECT_EQ(srb.HA_SCSI_ID, 0);
}

struct DeviceTypeCase {
    uint8_t adapter, target, lun;
    uint8_t status, type;
};

class SPTIDeviceType : public SPTICommands, public ::testing::WithParamInterface<DeviceTypeCase> {};

// Only adapter 1, target 2, LUN 0 answers with type 0x05. A wrong adapter, target or LUN each
// gives SS_NO_DEVICE and type 0x1F.
TEST_P(SPTIDeviceType, OnlyTheDrivesAddressIsACdDevice) {
    const auto& c = GetParam();
    aspi::SRB_GDEVBlock srb{};
    srb.SRB_Cmd = aspi::SC_GET_DEV_TYPE;
    srb.SRB_HaId = c.adapter;
    srb.SRB_Target = c.target;
    srb.SRB_Lun = c.lun;
    EXPECT_EQ(SPTISendCommand(&srb), c.status);
    EXPECT_EQ(srb.SRB_Status, c.status);
    EXPECT_EQ(srb.SRB_DeviceType, c.type);
}

INSTANTIATE_TEST_SUITE_P(Addresses, SPTIDeviceType,
                         ::testing::Values(DeviceTypeCase{1, 2, 0, aspi::SS_COMP, 0x05},
                                           DeviceTypeCase{0, 2, 0, aspi::SS_NO_DEVICE, 0x1F},
                                           DeviceTypeCase{1, 3, 0, aspi::SS_NO_DEVICE, 0x1F},
                                           DeviceTypeCase{1, 2, 1, aspi::SS_NO_DEVICE, 0x1F}));

class SPTICachedInquiry : public SPTICommands, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(SPTICachedInquiry, AnswersFromStartUpWithoutAskingTheDrive) {
    const uint32_t length = GetParam();
    // The inquiry data the drive had at start-up. The drive's inquiry is changed afterwards, so
    // asking the drive again would be noticed.
    const auto atStartUp = InquiryNamed("DRIVE1");
    theDrive().inquiry = InquiryNamed("CHANGED");

    std::vector<uint8_t> buffer(128, 0xEE);
    auto srb = ExecRequest(1, 2, 0, {0x12, 0, 0, 0, 0x60, 0}, 0x48, buffer.data(), length);
    EXPECT_EQ(SPTISendCommand(&srb), aspi::SS_COMP);

    // At most 36 bytes are copied. A 20-byte request gets 20; a 96-byte one gets 36, with bytes 36
    // to 127 left at 0xEE; a zero length copies nothing.
    const std::size_t copied = std::min<std::size_t>(36, length);
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + copied, atStartUp.begin()));
    EXPECT_TRUE(std::all_of(buffer.begin() + copied, buffer.end(), [](uint8_t b) { return b == 0xEE; }));
    EXPECT_TRUE(theDrive().received.empty());
}

INSTANTIATE_TEST_SUITE_P(BufferLengths, SPTICachedInquiry, ::testing::Values(0u, 20u, 36u, 96u));

// answer is what the fake pass-through reports, sense the bytes it offers, and copied how many of
// them should land in SenseArea.
struct AnswerCase {
    const char* name;
    platform::PassThroughResult answer;
    std::vector<uint8_t> sense;
    uint8_t status;        // SRB_Status expected
    std::size_t copied;    // sense bytes expected in the request
    uint8_t hostStatus = aspi::HASTAT_OK;  // SRB_HaStat expected
};

class SPTIAnswer : public SPTICommands, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(SPTIAnswer, DecodesThePassThroughAnswer) {
    const auto& c = GetParam();
    theDrive().answer = c.answer;
    theDrive().sense = c.sense;

    auto srb = ExecRequest(1, 2, 0, TEST_UNIT_READY);
    // 0xEE, 0x5A and 0x77 mark untouched fields. The adapter status is always rewritten, the
    // target status is left alone on success and otherwise set to the pass-through status, and
    // sense past copied stays 0xEE.
    std::memset(srb.SenseArea, 0xEE, sizeof srb.SenseArea);
    srb.SRB_HaStat = 0x5A;
    srb.SRB_TargStat = 0x77;
    EXPECT_EQ(SPTISendCommand(&srb), c.status);
    EXPECT_EQ(srb.SRB_Status, c.status);
    EXPECT_EQ(srb.SRB_HaStat, c.hostStatus);
    EXPECT_EQ(srb.SRB_TargStat, c.status == aspi::SS_COMP ? 0x77 : c.answer.status);
    for (std::size_t i = 0; i < sizeof srb.SenseArea; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(srb.SenseArea[i], i < c.copied ? c.sense[i] : 0xEE);
    }
}

// Distinct bytes 0x70, 0x71 and so on, so a copy from the wrong offset shows.
std::vector<uint8_t> senseBytes(std::size_t n) {
    std::vector<uint8_t> s(n);
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<uint8_t>(0x70 + i);
    return s;
}

// Eight bytes of sense with good SCSI status still fail the request. An adapter host status of
// 0x03 fails it with HASTAT_COMMAND_TIMEOUT, and a failed ioctl with HASTAT_TRANSPORT_ERROR.
INSTANTIATE_TEST_SUITE_P(
    Answers, SPTIAnswer,
    ::testing::Values(
        AnswerCase{"Good", {.ioctlOk = true}, {}, aspi::SS_COMP, 0},
        AnswerCase{"GoodWithFullSenseRoom", {.ioctlOk = true, .senseLength = 32}, senseBytes(32), aspi::SS_COMP, 0},
        AnswerCase{"CheckCondition", {.ioctlOk = true, .status = 2, .driverStatus = 0x08, .senseLength = 14},
                   senseBytes(14), aspi::SS_ERR, 14},
        AnswerCase{"SenseWithGoodStatus", {.ioctlOk = true, .senseLength = 8}, senseBytes(8), aspi::SS_ERR, 8},
        AnswerCase{"Busy", {.ioctlOk = true, .status = 8}, {}, aspi::SS_ERR, 0},
        // The command never ran on the drive: the adapter status says so.
        AnswerCase{"IoctlFailed", {}, {}, aspi::SS_ERR, 0, aspi::HASTAT_TRANSPORT_ERROR},
        AnswerCase{"AdapterTimeOutWithGoodStatus", {.ioctlOk = true, .hostStatus = 0x03}, {}, aspi::SS_ERR, 0,
                   aspi::HASTAT_COMMAND_TIMEOUT},
        // A driver claiming more sense than it had room for: only the room is copied.
        AnswerCase{"SenseLengthBeyondTheRoom", {.ioctlOk = true, .status = 2, .senseLength = 200},
                   senseBytes(33), aspi::SS_ERR, 14}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SPTICommands, CommandReachesTheDriveAsTheRequestDescribesIt) {
    std::vector<uint8_t> data(2048, 0x11);
    auto srb = ExecRequest(1, 2, 0, {0x2A, 0, 0, 0, 0x10, 0, 0, 0, 1, 0}, 0x50, data.data(), 2048);
    srb.CDBByte[12] = 0x99;  // beyond SRB_CDBLen: not sent
    EXPECT_EQ(SPTISendCommand(&srb), aspi::SS_COMP);

    ASSERT_EQ(theDrive().received.size(), 1u);
    // Only the first SRB_CDBLen bytes are sent. Flags 0x50 mean data out, and this WRITE gets a
    // 120000 ms timeout and 14 bytes of sense room.
    EXPECT_EQ(theDrive().received[0].cdb, (std::vector<uint8_t>{0x2A, 0, 0, 0, 0x10, 0, 0, 0, 1, 0}));
    EXPECT_EQ(theDrive().received[0].direction, DataDirection::Out);
    EXPECT_EQ(theDrive().received[0].length, 2048u);
    EXPECT_EQ(theDrive().received[0].timeoutMs, 120000u);
    EXPECT_EQ(theDrive().received[0].senseRoom, 14u);
}

struct DirectionCase {
    uint8_t flags;
    DataDirection direction;
};

class SPTIDirection : public SPTICommands, public ::testing::WithParamInterface<DirectionCase> {};

TEST_P(SPTIDirection, FollowsTheRequestFlags) {
    std::array<uint8_t, 8> data{};
    auto srb = ExecRequest(1, 2, 0, {0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0}, GetParam().flags, data.data(), 8);
    SPTISendCommand(&srb);
    ASSERT_EQ(theDrive().received.size(), 1u);
    EXPECT_EQ(theDrive().received[0].direction, GetParam().direction);
}

// 0x48 reads into the buffer, 0x50 writes from it, and 0x40 alone leaves the direction
// unspecified.
INSTANTIATE_TEST_SUITE_P(Flags, SPTIDirection,
                         ::testing::Values(DirectionCase{0x48, DataDirection::In},
                                           DirectionCase{0x50, DataDirection::Out},
                                           DirectionCase{0x40, DataDirection::Unspecified}));

TEST_F(SPTICommands, HandleStaysOpenBetweenCommandsUntilShutdown) {
    for (int i = 0; i < 3; ++i) {
        auto srb = ExecRequest(1, 2, 0, TEST_UNIT_READY);
        EXPECT_EQ(SPTISendCommand(&srb), aspi::SS_COMP);
    }
    // By default the handle opened for the first command is reused for all three and closed only
    // by SPTIShutdown.
    EXPECT_EQ(theDrive().opened, 2) << "once to probe, once for the commands";
    EXPECT_EQ(theDrive().openHandles, 1);
    SPTIShutdown();
    EXPECT_EQ(theDrive().openHandles, 0);
}

TEST_F(SPTICommands, HandleIsClosedAfterEveryCommandWhileNotKeptOpen) {
    auto first = ExecRequest(1, 2, 0, TEST_UNIT_READY);
    SPTISendCommand(&first);
    ASSERT_EQ(theDrive().openHandles, 1);

    // With keep-open off, the handle still open from the first command serves the second and is
    // then closed, and the third opens a new one. The probe, first and third commands make the 3
    // opens.
    SetKeepHandleOpen(false);
    for (int i = 0; i < 2; ++i) {
        auto srb = ExecRequest(1, 2, 0, TEST_UNIT_READY);
        EXPECT_EQ(SPTISendCommand(&srb), aspi::SS_COMP);
        EXPECT_EQ(theDrive().openHandles, 0);
    }
    EXPECT_EQ(theDrive().opened, 3);
    EXPECT_EQ(theDrive().received.size(), 3u);
}

// A job locks the tray when it begins and unlocks it when it ends. With the built-in
// transport the lock claims the drive for the process: its handle stays open (the
// kernel's lock goes with it) while every command is still sent.
TEST_F(SPTICommands, TrayLockClaimsTheDriveForTheJobUntilItIsUnlocked) {
    // Keep-open is off, so the handle that stays open below is held by the lock alone.
    SetKeepHandleOpen(false);
    std::vector<uint8_t> data(2048);
    // Byte 4 set to 1 locks the tray; set to 0 it unlocks it.
    auto lock = ExecRequest(1, 2, 0, {0x1E, 0, 0, 0, 0x01, 0});
    ASSERT_EQ(SPTISendCommand(&lock), aspi::SS_COMP);
    EXPECT_NE(theDrive().claimHolder, nullptr);
    auto write = ExecRequest(1, 2, 0, {0x2A, 0, 0, 0, 0x10, 0, 0, 0, 1, 0}, 0x50, data.data(), 2048);
    EXPECT_EQ(SPTISendCommand(&write), aspi::SS_COMP);
    EXPECT_EQ(theDrive().openHandles, 1) << "closing would drop the claim mid-job";

    auto unlock = ExecRequest(1, 2, 0, {0x1E, 0, 0, 0, 0x00, 0});
    ASSERT_EQ(SPTISendCommand(&unlock), aspi::SS_COMP);
    EXPECT_EQ(theDrive().claimHolder, nullptr);
    EXPECT_EQ(theDrive().openHandles, 0);
    // The lock, the write and the unlock all reached the drive.
    EXPECT_EQ(theDrive().received.size(), 3u);
}

// While another process's job holds the drive, its lock and every command that would
// change the disc are answered RESERVATION CONFLICT without reaching the drive;
// reading still works. A lock the drive refuses claims nothing.
TEST_F(SPTICommands, DriveClaimedByAnotherProcessRefusesLockAndWrites) {
    int otherProcess = 0;
    // A holder other than this process's own claim.
    theDrive().claimHolder = &otherProcess;
    std::vector<uint8_t> data(2048);
    struct Case {
        std::vector<uint8_t> cdb;
        uint8_t flags;
        bool refused;
    };
    for (const Case& c : {Case{{0x1E, 0, 0, 0, 0x01, 0}, 0, true},
                          Case{{0x2A, 0, 0, 0, 0x10, 0, 0, 0, 1, 0}, 0x50, true},
                          Case{{0xA1, 0x11, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0, true},
                          Case{{0x5B, 0, 2, 0, 0, 0, 0, 0, 0, 0}, 0, true},
                          Case{{0x28, 0, 0, 0, 0x10, 0, 0, 0, 1, 0}, 0x48, false},
                          Case{{0x51, 0, 0, 0, 0, 0, 0, 0, 34, 0}, 0x48, false}}) {
        theDrive().received.clear();
        // The buffer length is 34 only for the cases with data flags; the rest send no data.
        auto srb = ExecRequest(1, 2, 0, c.cdb, c.flags, data.data(), c.flags != 0 ? 34 : 0);
        const uint8_t status = SPTISendCommand(&srb);
        if (c.refused) {
            // A refused request gets SS_ERR with target status RESERVATION CONFLICT and never
            // reaches the drive.
            EXPECT_EQ(status, aspi::SS_ERR) << int(c.cdb[0]);
            EXPECT_EQ(srb.SRB_TargStat, aspi::STATUS_RESCONF) << int(c.cdb[0]);
            EXPECT_TRUE(theDrive().received.empty()) << int(c.cdb[0]);
        } else {
            EXPECT_EQ(status, aspi::SS_COMP) << int(c.cdb[0]);
        }
    }
    // Refused locks leave the other process's claim in place.
    EXPECT_EQ(theDrive().claimHolder, &otherProcess);

    theDrive().claimHolder = nullptr;
    theDrive().answer = {.ioctlOk = true, .status = 2};  // the drive refuses the lock
    auto lock = ExecRequest(1, 2, 0, {0x1E, 0, 0, 0, 0x01, 0});
    EXPECT_EQ(SPTISendCommand(&lock), aspi::SS_ERR);
    // The claim is taken only when the drive accepts the lock.
    EXPECT_EQ(theDrive().claimHolder, nullptr);
}

TEST_F(SPTICommands, DriveThatCannotBeOpenedAnymoreFails) {
    // Once opening fails, the command fails with SS_ERR before anything is sent.
    theDrive().opens = false;
    auto srb = ExecRequest(1, 2, 0, TEST_UNIT_READY);
    EXPECT_EQ(SPTISendCommand(&srb), aspi::SS_ERR);
    EXPECT_TRUE(theDrive().received.empty());
}

struct BadRequest {
    const char* name;
    uint8_t command;
    uint8_t cdbLength;
    bool nullBuffer;
    uint8_t returned;
    uint8_t status;
};

class SPTIBadRequest : public SPTICommands, public ::testing::WithParamInterface<BadRequest> {};

TEST_P(SPTIBadRequest, IsRefusedWithoutReachingTheDrive) {
    const auto& c = GetParam();
    std::array<uint8_t, 16> data{};
    auto srb = ExecRequest(1, 2, 0, {0x28, 0, 0, 0, 0, 0, 0, 0, 1, 0}, 0x48, c.nullBuffer ? nullptr : data.data(), 16);
    srb.SRB_Cmd = c.command;
    srb.SRB_CDBLen = c.cdbLength;
    // 0x55 shows the status was written in every case. GET_DISK_INFO sets it to SS_PENDING while
    // the call returns SS_ERR.
    srb.SRB_Status = 0x55;
    EXPECT_EQ(SPTISendCommand(&srb), c.returned);
    EXPECT_EQ(srb.SRB_Status, c.status);
    EXPECT_TRUE(theDrive().received.empty());
}

// The CDB field holds 16 bytes, so 17 is too long and 0 is empty. Flags 0x48 with a null buffer
// leave the data nowhere to go.
INSTANTIATE_TEST_SUITE_P(
    Requests, SPTIBadRequest,
    ::testing::Values(BadRequest{"UnknownCommand", 0x05, 10, false, aspi::SS_ERR, aspi::SS_ERR},
                      BadRequest{"DiskInfoStaysPending", aspi::SC_GET_DISK_INFO, 10, false, aspi::SS_ERR,
                                 aspi::SS_PENDING},
                      BadRequest{"CdbLongerThanTheCdbField", aspi::SC_EXEC_SCSI_CMD, 17, false, aspi::SS_ERR,
                                 aspi::SS_ERR},
                      BadRequest{"EmptyCdb", aspi::SC_EXEC_SCSI_CMD, 0, false, aspi::SS_ERR, aspi::SS_ERR},
                      BadRequest{"DataWithoutBuffer", aspi::SC_EXEC_SCSI_CMD, 10, true, aspi::SS_ERR,
                                 aspi::SS_ERR}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SPTICommands, NullRequestIsAnError) { EXPECT_EQ(SPTISendCommand(nullptr), aspi::SS_ERR); }

TEST_F(SPTICommands, CommandForAnotherAddressFindsNoDevice) {
    // Target 5 on adapter 1 has no registered drive.
    auto srb = ExecRequest(1, 5, 0, TEST_UNIT_READY);
    EXPECT_EQ(SPTISendCommand(&srb), aspi::SS_NO_DEVICE);
    EXPECT_TRUE(theDrive().received.empty());
}

}  // namespace
}  // namespace tavrin::testing

#include "engine/device/spti.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "engine/device/aspi.h"
#include "engine/device/transport.h"

namespace tavrin {
namespace {

using platform::DataDirection;
using platform::PassThroughCommand;

// Drive-letter indexes that can stand for an optical drive: C: and the 27th
// index would be /dev/sr(-1) and /dev/sr23, which do not map.
constexpr std::size_t FIRST_DRIVE = 3;
constexpr std::size_t LAST_DRIVE = 25;
constexpr std::size_t FIRST_PROBED = 2;
constexpr std::size_t LAST_PROBED = 26;

constexpr unsigned PASS_THROUGH_TIMEOUT_MS = 120000;
constexpr std::size_t PROBE_BUFFER_LEN = 1025;
constexpr uint32_t PROBE_INQUIRY_LEN = 96;
constexpr std::size_t PROBE_SENSE_LEN = 24;
// The answer room behind a pass-through request: 80 bytes with the sense at 48.
constexpr std::size_t SENSE_ROOM = 32;
constexpr uint8_t OP_INQUIRY = 0x12;
constexpr std::size_t INQUIRY_ANSWER_LEN = 36;
// CDB byte 1 bits 7-5 held the LUN in SCSI-2; MMC drives read them as reserved.
constexpr std::size_t CDB_LUN_BYTE = 1;
constexpr uint8_t CDB_LUN_BITS = 0xE0;

// Commands that change the disc or the drive's writing state: refused on a drive
// the system opened for reading only, before the kernel's filter refuses them.
constexpr uint8_t WRITING_COMMANDS[] = {
    0x04,  // FORMAT UNIT
    0x2A,  // WRITE (10)
    0x2E,  // WRITE AND VERIFY (10)
    0x35,  // SYNCHRONIZE CACHE
    0x53,  // RESERVE TRACK
    0x54,  // SEND OPC INFORMATION
    0x55,  // MODE SELECT (10)
    0x5B,  // CLOSE TRACK/SESSION
    0x5D,  // SEND CUE SHEET
    0xA1,  // BLANK
    0xAA,  // WRITE (12)
};

// Reads whose data is the disc's: a short answer would leave stale bytes in the
// caller's buffer where the disc's were expected.
constexpr uint8_t DISC_READS[] = {0x28, 0xA8, 0xBE};  // READ (10), READ (12), READ CD

// PREVENT ALLOW MEDIUM REMOVAL: a job locks the tray when it begins and unlocks it
// when it ends; the built-in transport takes the job's claim on the drive with it.
constexpr uint8_t OP_PREVENT_ALLOW = 0x1E;
constexpr std::size_t PREVENT_BYTE = 4;
constexpr uint8_t PREVENT_BITS = 0x03;

// Commands MMC gives no data phase, whatever buffer the request names: a drive
// or bridge may reject a transfer it does not expect.
constexpr uint8_t NO_DATA_COMMANDS[] = {0x53};  // RESERVE TRACK

bool OneOf(uint8_t op, std::span<const uint8_t> ops) { return std::find(ops.begin(), ops.end(), op) != ops.end(); }

constexpr uint8_t HA_SCSI_ID = 7;
constexpr std::string_view HA_MANAGER_ID = "KTASPI32 SG_IO  ";
static_assert(HA_MANAGER_ID.size() == 16);
constexpr std::string_view HA_IDENTIFIER_PREFIX = "SPTI ";
// HA_Unique: buffer alignment mask, maximum targets, maximum transfer length.
constexpr std::size_t HA_UNIQUE_CLEARED = 13;
constexpr std::size_t HA_UNIQUE_ALIGNMENT = 0;
constexpr std::size_t HA_UNIQUE_MAX_TARGETS = 3;
constexpr std::size_t HA_UNIQUE_MAX_TRANSFER = 4;
constexpr uint32_t HA_MAX_TRANSFER = 0x00FF0000;

// The built-in transport's process-wide state. The system is declared first so
// that it outlives the handles it opened.
struct SPTIState {
    std::shared_ptr<platform::PassThroughSystem> system = std::make_shared<platform::LinuxPassThrough>();
    SPTIDriveTable table;
    bool initialized = false;
    uint8_t syntheticTargets = 0;
};

SPTIState& state() {
    static SPTIState s;
    return s;
}

std::string ErrorName(int error) { return fmt::format("{} (errno {})", std::strerror(error), error); }

std::string OpenProblem(const std::string& path, int error, bool readOnly) {
    std::string text = fmt::format("cannot open {} for writing: {}", path, ErrorName(error));
    if (error == EACCES || error == EPERM) text += "; add the user to the cdrom group and log in again";
    if (error == EBUSY) text += "; the drive is in use or its disc is mounted: unmount it";
    text += readOnly ? "; the drive is offered for reading only" : "; the drive is left out";
    return text;
}

bool probe(SPTIState& s, std::size_t index) {
    auto& drive = s.table.drives[index];
    auto opened = s.system->open(SPTIDevicePath(index));
    drive.openError = opened.error;
    drive.readOnly = opened.readOnly;
    auto& device = opened.device;
    if (!device) return false;
    std::array<uint8_t, PROBE_BUFFER_LEN> buffer{};
    std::array<uint8_t, PROBE_SENSE_LEN> sense{};
    const std::array<uint8_t, 6> cdb{OP_INQUIRY, 0, 0, 0, PROBE_INQUIRY_LEN, 0};
    // The drive answered when the request came back; its status is not examined.
    const auto answer = device->execute(PassThroughCommand{
        .cdb = cdb,
        .direction = DataDirection::In,
        .data = buffer.data(),
        .length = PROBE_INQUIRY_LEN,
        .timeoutMs = PASS_THROUGH_TIMEOUT_MS,
        .sense = sense,
    });
    if (!answer.ioctlOk) {
        device->close();
        return false;
    }
    std::copy_n(buffer.begin(), SPTI_INQUIRY_LEN, drive.inquiry.begin());
    drive.present = 1;
    if (const auto address = device->address()) {
        drive.host = address->host;
        drive.channel = address->channel;
        drive.target = address->id;
        drive.lun = address->lun;
    } else {
        drive.adapter = 0;
        drive.target = s.syntheticTargets++;
        drive.lun = SPTI_NO_ADDRESS_LUN;
    }
    drive.driveIndex = static_cast<uint8_t>(index);
    drive.handle.reset();
    device->close();
    return true;
}

// One adapter per distinct host and channel, numbered in drive-letter order;
// drives without a SCSI address sit on one extra adapter after the real ones,
// with targets 0, 1, 2 ... in drive-letter order.
uint8_t numberAdapters(SPTIDriveTable& table) {
    std::vector<std::pair<uint8_t, uint8_t>> buses;
    for (auto& drive : table.drives) {
        if (!drive.present || drive.lun == SPTI_NO_ADDRESS_LUN) continue;
        const std::pair bus{drive.host, drive.channel};
        auto it = std::find(buses.begin(), buses.end(), bus);
        if (it == buses.end()) it = buses.insert(buses.end(), bus);
        drive.adapter = static_cast<uint8_t>(it - buses.begin());
    }
    const auto real = static_cast<uint8_t>(buses.size());
    bool synthetic = false;
    for (auto& drive : table.drives) {
        if (!drive.present || drive.lun != SPTI_NO_ADDRESS_LUN) continue;
        drive.lun = 0;
        drive.adapter = real;
        synthetic = true;
    }
    return static_cast<uint8_t>(real + (synthetic ? 1 : 0));
}

SPTIDrive* findDrive(SPTIState& s, uint8_t adapter, uint8_t target, uint8_t lun) {
    for (std::size_t i = FIRST_PROBED; i <= LAST_PROBED; ++i) {
        auto& drive = s.table.drives[i];
        if (drive.present && drive.adapter == adapter && drive.target == target && drive.lun == lun) return &drive;
    }
    return nullptr;
}

uint8_t haInquiry(const SPTIState& s, aspi::SRB_HAInquiry& srb) {
    const uint8_t count = s.table.adapterCount;
    srb.HA_Count = count;
    if (srb.SRB_HaId >= count) return aspi::SS_INVALID_HA;
    srb.HA_SCSI_ID = HA_SCSI_ID;
    std::memcpy(srb.HA_ManagerId, HA_MANAGER_ID.data(), sizeof srb.HA_ManagerId);
    const std::string identifier = std::string(HA_IDENTIFIER_PREFIX) + std::to_string(srb.SRB_HaId);
    std::memset(srb.HA_Identifier, 0, sizeof srb.HA_Identifier);
    std::memcpy(srb.HA_Identifier, identifier.data(), std::min(identifier.size(), sizeof srb.HA_Identifier));
    std::memset(srb.HA_Unique, 0, HA_UNIQUE_CLEARED);
    srb.HA_Unique[HA_UNIQUE_ALIGNMENT] = 0x07;
    srb.HA_Unique[HA_UNIQUE_MAX_TARGETS] = 8;
    for (std::size_t i = 0; i < 4; ++i) {
        srb.HA_Unique[HA_UNIQUE_MAX_TRANSFER + i] = static_cast<uint8_t>(HA_MAX_TRANSFER >> (8 * i));
    }
    return aspi::SS_COMP;
}

uint8_t getDeviceType(SPTIState& s, aspi::SRB_GDEVBlock& srb) {
    if (findDrive(s, srb.SRB_HaId, srb.SRB_Target, srb.SRB_Lun)) {
        srb.SRB_DeviceType = aspi::DTYPE_CDROM;
        return aspi::SS_COMP;
    }
    srb.SRB_DeviceType = aspi::DTYPE_UNKNOWN;
    return aspi::SS_NO_DEVICE;
}

DataDirection directionOf(uint8_t flags) {
    if (flags & aspi::SRB_DIR_IN) return DataDirection::In;
    if (flags & aspi::SRB_DIR_OUT) return DataDirection::Out;
    return DataDirection::Unspecified;
}

// The drive is not asked again: INQUIRY is answered from what it said at start-up.
uint8_t cachedInquiry(const SPTIState& s, const SPTIDrive& drive, aspi::SRB_ExecSCSICmd& srb) {
    if (srb.SRB_HaId >= s.table.adapterCount) return aspi::SS_INVALID_HA;
    const std::size_t n = std::min<std::size_t>(INQUIRY_ANSWER_LEN, srb.SRB_BufLen);
    if (n == 0) return aspi::SS_COMP;
    uint8_t* const buffer = srb.SRB_BufPointer;
    if (!buffer) return aspi::SS_ERR;
    std::copy_n(drive.inquiry.begin(), n, buffer);
    return aspi::SS_COMP;
}

struct TransportFailure {
    uint8_t hostStatus;
    std::string cause;
};

TransportFailure IoctlFailure(int error, const std::string& path, uint32_t length, bool readOnly) {
    switch (error) {
        case ENODEV:
        case ENXIO:
        case ENOENT: return {aspi::HASTAT_SEL_TO, "the drive was disconnected (" + path + ")"};
        case ETIMEDOUT: return {aspi::HASTAT_COMMAND_TIMEOUT, "the drive did not answer in time (" + path + ")"};
        case EPERM:
        case EACCES:
            return {aspi::HASTAT_TRANSPORT_ERROR,
                    fmt::format("permission denied on {}{}", path,
                                readOnly ? ": the drive was opened read-only" : "")};
        case EIO:
            if (length > 0)
                return {aspi::HASTAT_TRANSPORT_ERROR,
                        fmt::format("the drive rejected a {} KB transfer ({}: {})", length / 1024, path,
                                    ErrorName(error))};
            break;
        default: break;
    }
    return {aspi::HASTAT_TRANSPORT_ERROR, fmt::format("{}: {}", path, ErrorName(error))};
}

// A command that came back without running on the drive, or null when it ran.
std::optional<TransportFailure> FailureOf(const platform::PassThroughResult& answer, const std::string& path,
                                          uint32_t length, bool readOnly) {
    if (!answer.ioctlOk) return IoctlFailure(answer.error, path, length, readOnly);
    if (answer.delivered()) return std::nullopt;
    switch (answer.hostStatus) {
        case platform::HOST_NO_CONNECT:
        case platform::HOST_BAD_TARGET: return TransportFailure{aspi::HASTAT_SEL_TO, "the drive was disconnected (" + path + ")"};
        case platform::HOST_TIME_OUT:
            return TransportFailure{aspi::HASTAT_COMMAND_TIMEOUT, "the drive did not answer in time (" + path + ")"};
        case platform::HOST_RESET: return TransportFailure{aspi::HASTAT_BUS_RESET, "the drive was reset (" + path + ")"};
        default: break;
    }
    if (answer.hostStatus == 0 && (answer.driverStatus & 0x0F) == platform::DRIVER_TIMEOUT)
        return TransportFailure{aspi::HASTAT_COMMAND_TIMEOUT, "the drive did not answer in time (" + path + ")"};
    return TransportFailure{aspi::HASTAT_TRANSPORT_ERROR,
                            fmt::format("{}: host status {:#04x}, driver status {:#04x}", path, answer.hostStatus,
                                        answer.driverStatus)};
}

uint8_t Refuse(SPTIDrive& drive, aspi::SRB_ExecSCSICmd& srb, TransportFailure failure) {
    drive.failure = std::move(failure.cause);
    srb.SRB_HaStat = failure.hostStatus;
    srb.SRB_TargStat = aspi::STATUS_GOOD;
    return aspi::SS_ERR;
}

// Answered as a drive reserved by another initiator answers: the engine tells the
// user that another program is using the recorder.
uint8_t InUseElsewhere(aspi::SRB_ExecSCSICmd& srb) {
    srb.SRB_HaStat = aspi::HASTAT_OK;
    srb.SRB_TargStat = aspi::STATUS_RESCONF;
    return aspi::SS_ERR;
}

bool Prevents(const aspi::SRB_ExecSCSICmd& srb) {
    return srb.SRB_CDBLen > PREVENT_BYTE && (srb.CDBByte[PREVENT_BYTE] & PREVENT_BITS) != 0;
}

// A job's tray lock claims the drive for this process until the tray is unlocked;
// without the claim, a command that would change the disc or the drive's recording
// state is refused while another process holds it. False: refused.
bool Admitted(SPTIDrive& drive, const aspi::SRB_ExecSCSICmd& srb) {
    if (drive.claimed) return true;
    const uint8_t op = srb.CDBByte[0];
    if (op == OP_PREVENT_ALLOW && Prevents(srb)) return drive.claimed = drive.handle->claim();
    if (!OneOf(op, WRITING_COMMANDS)) return true;
    if (!drive.handle->claim()) return false;
    drive.handle->release();
    return true;
}

// The claim ends with the tray's unlock, and with a lock the drive did not take.
void SettleClaim(SPTIDrive& drive, const aspi::SRB_ExecSCSICmd& srb, bool done) {
    if (!drive.claimed || srb.CDBByte[0] != OP_PREVENT_ALLOW || (Prevents(srb) && done)) return;
    drive.handle->release();
    drive.claimed = false;
}

bool ensureOpen(SPTIState& s, SPTIDrive& drive) {
    if (drive.handle) return true;
    auto opened = s.system->open(SPTIDevicePath(drive.driveIndex));
    drive.openError = opened.error;
    drive.readOnly = opened.readOnly;
    drive.handle = std::move(opened.device);
    return drive.handle != nullptr;
}

uint8_t passThrough(SPTIState& s, SPTIDrive& drive, aspi::SRB_ExecSCSICmd& srb) {
    drive.failure.clear();
    const std::string path = SPTIDevicePath(drive.driveIndex);
    if (!ensureOpen(s, drive))
        return Refuse(drive, srb, {aspi::HASTAT_SEL_TO, fmt::format("cannot open {}: {}", path, ErrorName(drive.openError))});
    const uint8_t op = srb.CDBByte[0];
    if (drive.readOnly && OneOf(op, WRITING_COMMANDS))
        return Refuse(drive, srb, {aspi::HASTAT_TRANSPORT_ERROR, OpenProblem(path, drive.openError, true)});
    if (!Admitted(drive, srb)) return InUseElsewhere(srb);
    const uint32_t limit = drive.handle->maxTransferBytes();
    if (limit != 0 && srb.SRB_BufLen > limit)
        return Refuse(drive, srb, {aspi::HASTAT_TRANSPORT_ERROR,
                                   fmt::format("the drive's queue carries at most {} KB per transfer, this one is {} KB "
                                               "(max_sectors_kb of {})",
                                               limit / 1024, srb.SRB_BufLen / 1024, path)});
    std::array<uint8_t, aspi::CDB_MAX_LEN> cdb{};
    std::copy_n(srb.CDBByte, srb.SRB_CDBLen, cdb.begin());
    if (srb.SRB_CDBLen > CDB_LUN_BYTE) cdb[CDB_LUN_BYTE] &= static_cast<uint8_t>(~CDB_LUN_BITS);
    std::array<uint8_t, SENSE_ROOM> sense{};
    const std::size_t senseRoom = std::min<std::size_t>(srb.SRB_SenseLen, SENSE_ROOM);
    const bool noData = OneOf(op, NO_DATA_COMMANDS);
    const auto direction = noData ? DataDirection::None : directionOf(srb.SRB_Flags);
    const auto answer = drive.handle->execute(PassThroughCommand{
        .cdb = std::span<const uint8_t>(cdb.data(), srb.SRB_CDBLen),
        .direction = direction,
        .data = noData ? nullptr : srb.SRB_BufPointer,
        .length = noData ? 0 : srb.SRB_BufLen,
        .timeoutMs = PASS_THROUGH_TIMEOUT_MS,  // whatever the request's own time-out
        .sense = std::span<uint8_t>(sense.data(), senseRoom),
    });
    const auto failure = FailureOf(answer, path, srb.SRB_BufLen, drive.readOnly);
    SettleClaim(drive, srb, !failure && answer.status == aspi::STATUS_GOOD);
    if (failure) return Refuse(drive, srb, *failure);
    srb.SRB_HaStat = aspi::HASTAT_OK;
    // What the drive did not send is zeroed, never left as stale bytes.
    const uint32_t residual = std::min(answer.residual, srb.SRB_BufLen);
    if (direction == DataDirection::In && residual > 0)
        std::fill_n(srb.SRB_BufPointer + (srb.SRB_BufLen - residual), residual, uint8_t{0});
    // 32 returned sense bytes with good status also counts as success: some
    // drivers report the whole sense room without having written sense.
    const bool good = answer.status == aspi::STATUS_GOOD &&
                      (answer.senseLength == 0 || answer.senseLength == SENSE_ROOM);
    if (good && direction == DataDirection::In && residual > 0 && OneOf(op, DISC_READS))
        return Refuse(drive, srb, {aspi::HASTAT_DO_DU, fmt::format("the drive returned {} of {} bytes ({})",
                                                                   srb.SRB_BufLen - residual, srb.SRB_BufLen, path)});
    if (good) return aspi::SS_COMP;
    const std::size_t copied = std::min({std::size_t{answer.senseLength}, senseRoom, aspi::SENSE_AREA_LEN});
    std::copy_n(sense.begin(), copied, srb.SenseArea);
    srb.SRB_TargStat = answer.status;
    return aspi::SS_ERR;
}

void closeAfterCommand(SPTIDrive& drive) {
    // A claimed drive keeps its handle: closing it would drop the claim mid-job.
    if (KeepHandleOpen() || !drive.handle || drive.claimed) return;
    // Linux frees the descriptor even when close reports an error, so the handle
    // is gone either way; keeping it would leave the drive unusable.
    drive.handle->close();
    drive.handle.reset();
}

uint8_t execScsi(SPTIState& s, aspi::SRB_ExecSCSICmd& srb) {
    if (srb.SRB_CDBLen == 0 || srb.SRB_CDBLen > aspi::CDB_MAX_LEN) return aspi::SS_ERR;
    if (srb.SRB_BufLen != 0 && srb.SRB_BufPointer == nullptr) return aspi::SS_ERR;
    SPTIDrive* const drive = findDrive(s, srb.SRB_HaId, srb.SRB_Target, srb.SRB_Lun);
    if (!drive) return aspi::SS_NO_DEVICE;
    if (srb.CDBByte[0] == OP_INQUIRY) return cachedInquiry(s, *drive, srb);
    const uint8_t status = passThrough(s, *drive, srb);
    closeAfterCommand(*drive);
    return status;
}

}  // namespace

std::string SPTIDevicePath(std::size_t driveIndex) {
    if (driveIndex < FIRST_DRIVE || driveIndex > LAST_DRIVE) return {};
    return "/dev/sr" + std::to_string(driveIndex - FIRST_DRIVE);
}

uint8_t SPTIInitialize() {
    auto& s = state();
    if (s.initialized) return 0;
    s.syntheticTargets = 0;
    s.table = SPTIDriveTable{};
    uint8_t found = 0;
    for (std::size_t i = FIRST_PROBED; i <= LAST_PROBED; ++i) {
        const std::string path = SPTIDevicePath(i);
        if (path.empty() || !s.system->isBlockDevice(path)) continue;
        if (probe(s, i)) ++found;
    }
    s.table.adapterCount = numberAdapters(s.table);
    s.initialized = true;
    return found;
}

void SPTIShutdown() {
    auto& s = state();
    if (!s.initialized) return;
    for (auto& drive : s.table.drives) {
        if (drive.handle) drive.handle->close();
    }
    s.table = SPTIDriveTable{};
    s.initialized = false;
}

bool SPTIInitialized() { return state().initialized; }

uint32_t SPTIGetSupportInfo() {
    const uint8_t count = state().table.adapterCount;
    if (count == 0) return uint32_t{aspi::SS_NO_ADAPTERS} << 8;
    return (uint32_t{aspi::SS_COMP} << 8) | count;
}

uint32_t SPTISendCommand(void* request) {
    if (!request) return aspi::SS_ERR;
    auto& s = state();
    auto* const header = static_cast<aspi::SRB_Header*>(request);
    switch (header->SRB_Cmd) {
        case aspi::SC_HA_INQUIRY: {
            auto* const srb = static_cast<aspi::SRB_HAInquiry*>(request);
            srb->SRB_Status = haInquiry(s, *srb);
            return srb->SRB_Status;
        }
        case aspi::SC_GET_DEV_TYPE: {
            auto* const srb = static_cast<aspi::SRB_GDEVBlock*>(request);
            srb->SRB_Status = getDeviceType(s, *srb);
            return srb->SRB_Status;
        }
        case aspi::SC_EXEC_SCSI_CMD: {
            auto* const srb = static_cast<aspi::SRB_ExecSCSICmd*>(request);
            srb->SRB_Status = execScsi(s, *srb);
            return srb->SRB_Status;
        }
        case aspi::SC_GET_DISK_INFO:
            header->SRB_Status = aspi::SS_PENDING;
            return aspi::SS_ERR;
        default:
            header->SRB_Status = aspi::SS_ERR;
            return aspi::SS_ERR;
    }
}

const SPTIDriveTable& SPTIDrives() { return state().table; }

std::size_t SPTIDriveIndex(uint8_t adapter, uint8_t target, uint8_t lun) {
    const SPTIDrive* const drive = findDrive(state(), adapter, target, lun);
    return drive ? drive->driveIndex : 0;
}

std::string SPTIFailureText(uint8_t adapter, uint8_t target, uint8_t lun) {
    const SPTIDrive* const drive = findDrive(state(), adapter, target, lun);
    return drive ? drive->failure : std::string();
}

std::vector<std::string> SPTIOpenProblems() {
    std::vector<std::string> problems;
    const auto& table = state().table;
    for (std::size_t i = FIRST_DRIVE; i <= LAST_DRIVE; ++i) {
        const auto& drive = table.drives[i];
        if (drive.openError != 0) problems.push_back(OpenProblem(SPTIDevicePath(i), drive.openError, drive.present && drive.readOnly));
    }
    return problems;
}

void UsePassThroughSystem(std::shared_ptr<platform::PassThroughSystem> system) {
    SPTIShutdown();
    auto& s = state();
    s.system = system ? std::move(system) : std::make_shared<platform::LinuxPassThrough>();
}

std::shared_ptr<platform::PassThroughSystem> PassThroughSystemInUse() { return state().system; }

}  // namespace tavrin

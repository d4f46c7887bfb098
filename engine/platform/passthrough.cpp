/*
 * Implements the Linux side of the pass-through interface. LinuxPassThrough::open opens a device
 * node read-write, falls back to read-only, and hands the descriptor to a LinuxDevice that owns
 * it. LinuxDevice sends each command as one SG_IO request and copies the kernel's status fields
 * into a PassThroughResult. Its claims are an advisory flock on the same descriptor. The queue
 * limit is read from sysfs once, when the device is built. PassThroughResult::delivered and
 * DecodeIdLun interpret what the kernel hands back.
 */
#include "engine/platform/passthrough.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/sysmacros.h>
#include <scsi/scsi.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavrin::platform {
namespace {

// The driver-status bit that only reports returned sense data; delivered() masks it out, so a
// command that came back with sense still counts as run.
constexpr uint8_t DRIVER_SENSE_FLAG = 0x08;

// A zero length means no transfer whatever the direction, so the header never points at a buffer
// for it.
int sgDirection(DataDirection direction, uint32_t length) {
    if (length == 0) return SG_DXFER_NONE;
    switch (direction) {
        case DataDirection::In: return SG_DXFER_FROM_DEV;
        case DataDirection::Out: return SG_DXFER_TO_DEV;
        case DataDirection::Unspecified: return SG_DXFER_TO_FROM_DEV;
        case DataDirection::None: break;
    }
    return SG_DXFER_NONE;
}

// The queue limit of the block device behind a descriptor, from sysfs.
uint32_t QueueLimitBytes(int fd) {
    // Returns 0 when the descriptor is no block device or the sysfs file is absent or unreadable;
    // device 11:0 reads /sys/dev/block/11:0/queue/max_sectors_kb, and 120 there gives 122880
    // bytes.
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISBLK(st.st_mode)) return 0;
    const std::string path = "/sys/dev/block/" + std::to_string(major(st.st_rdev)) + ":" +
                             std::to_string(minor(st.st_rdev)) + "/queue/max_sectors_kb";
    std::ifstream file(path);
    uint32_t kilobytes = 0;
    if (!(file >> kilobytes)) return 0;
    return kilobytes * 1024;
}

class LinuxDevice final : public PassThroughDevice {
public:
    // The limit is read once here, so maxTransferBytes never goes back to sysfs.
    explicit LinuxDevice(int fd) : fd_(fd), maxTransfer_(QueueLimitBytes(fd)) {}
    ~LinuxDevice() override { close(); }
    LinuxDevice(const LinuxDevice&) = delete;
    LinuxDevice& operator=(const LinuxDevice&) = delete;

    PassThroughResult execute(const PassThroughCommand& command) override {
        PassThroughResult result;
        // A closed device, an empty CDB or one too long for the one-byte cmd_len returns the
        // default result: ioctlOk false, error 0.
        if (fd_ < 0 || command.cdb.empty() || command.cdb.size() > 255) return result;
        sg_io_hdr_t io{};
        io.interface_id = 'S';
        io.dxfer_direction = sgDirection(command.direction, command.length);
        io.cmd_len = static_cast<unsigned char>(command.cdb.size());
        // mx_sb_len is one byte, so at most 255 sense bytes are asked for even from a larger span.
        io.mx_sb_len = static_cast<unsigned char>(std::min<std::size_t>(command.sense.size(), 255));
        // Zeroed whenever the direction is none, so neither length 0 nor DataDirection::None
        // passes the data pointer.
        io.dxfer_len = io.dxfer_direction == SG_DXFER_NONE ? 0 : command.length;
        io.dxferp = io.dxfer_len ? command.data : nullptr;
        // SG_IO does not write through cmdp; the cast only satisfies the C header.
        io.cmdp = const_cast<unsigned char*>(command.cdb.data());
        io.sbp = command.sense.data();
        io.timeout = command.timeoutMs;
        int rc;
        // A signal interrupting the ioctl makes it start again rather than fail with EINTR.
        do {
            rc = ::ioctl(fd_, SG_IO, &io);
        } while (rc < 0 && errno == EINTR);
        if (rc < 0) {
            result.error = errno;
            return result;
        }
        result.ioctlOk = true;
        result.status = io.status;
        result.hostStatus = static_cast<uint8_t>(io.host_status);
        result.driverStatus = static_cast<uint8_t>(io.driver_status);
        // Capped at mx_sb_len, so senseLength never exceeds the caller's sense span.
        result.senseLength = std::min<uint8_t>(io.sb_len_wr, io.mx_sb_len);
        // A negative resid counts as 0 and one above dxfer_len is capped, so residual never
        // exceeds the bytes requested.
        result.residual = io.resid > 0 ? std::min<uint32_t>(static_cast<uint32_t>(io.resid), io.dxfer_len) : 0;
        return result;
    }

    std::optional<ScsiAddress> address() override {
        struct {
            int devId;
            int hostUniqueId;
        } idlun{};
        // Only the first int, the packed address, is decoded.
        if (fd_ < 0 || ::ioctl(fd_, SCSI_IOCTL_GET_IDLUN, &idlun) < 0) return std::nullopt;
        return DecodeIdLun(static_cast<uint32_t>(idlun.devId));
    }

    uint32_t maxTransferBytes() override { return maxTransfer_; }

    // LOCK_NB makes the claim fail at once when another open file description holds the lock,
    // instead of waiting for it.
    bool claim() override {
        int rc;
        do {
            rc = ::flock(fd_, LOCK_EX | LOCK_NB);
        } while (rc < 0 && errno == EINTR);
        return rc == 0;
    }

    void release() override { ::flock(fd_, LOCK_UN); }

    bool close() override {
        if (fd_ < 0) return true;
        // Linux releases the descriptor even when close reports an error.
        const int rc = ::close(fd_);
        // Cleared whatever close returned, so a later close, including the destructor's, returns
        // true without closing again.
        fd_ = -1;
        return rc == 0;
    }

private:
    int fd_;
    const uint32_t maxTransfer_;
};

}  // namespace

// The SCSI status byte is not looked at: a CHECK CONDITION with sense still counts as delivered;
// the caller reads status and sense.
bool PassThroughResult::delivered() const {
    return ioctlOk && hostStatus == 0 && (driverStatus & ~DRIVER_SENSE_FLAG) == 0;
}

// Each cast keeps the low byte of its shift: 0x01020304 gives host 1, channel 2, lun 3, id 4.
ScsiAddress DecodeIdLun(uint32_t packed) {
    return ScsiAddress{
        .host = static_cast<uint8_t>(packed >> 24),
        .channel = static_cast<uint8_t>(packed >> 16),
        .id = static_cast<uint8_t>(packed),
        .lun = static_cast<uint8_t>(packed >> 8),
    };
}

OpenedDevice LinuxPassThrough::open(const std::string& path) {
    OpenedDevice opened;
    // O_CLOEXEC keeps the descriptor out of programs started with exec.
    int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // The read-write refusal is the one the user must hear about, even when
        // the drive still opens for reading.
        opened.error = errno;
        fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        // When both opens fail, error holds the read-write errno, readOnly stays false and device
        // stays null.
        opened.readOnly = fd >= 0;
    }
    if (fd >= 0) opened.device = std::make_unique<LinuxDevice>(fd);
    return opened;
}

// stat follows symbolic links, so a link to a block device counts as one.
bool LinuxPassThrough::isBlockDevice(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISBLK(st.st_mode);
}

}  // namespace tavrin::platform

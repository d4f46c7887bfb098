// The system calls of the built-in pass-through transport: open an optical drive,
// send it one CDB through SG_IO, ask its SCSI address, close it. The transport only
// sees this narrow interface, so a test can stand in a table of drives for /dev/srN.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace tavrin::platform {

enum class DataDirection { None, In, Out, Unspecified };

struct PassThroughCommand {
    std::span<const uint8_t> cdb;
    DataDirection direction = DataDirection::None;
    uint8_t* data = nullptr;
    uint32_t length = 0;
    unsigned timeoutMs = 120000;
    std::span<uint8_t> sense;  // room for the sense bytes the drive returns
};

struct PassThroughResult {
    bool ioctlOk = false;      // the request reached the driver and came back
    uint8_t status = 0;        // SCSI status byte
    uint8_t hostStatus = 0;    // adapter trouble: time-out, lost connection, reset
    uint8_t driverStatus = 0;  // DRIVER_SENSE alone only says sense was returned
    uint8_t senseLength = 0;   // sense bytes returned (sb_len_wr)
    int error = 0;             // errno of a failed ioctl: unplugged, refused, too long
    uint32_t residual = 0;     // bytes of the transfer that did not happen

    // The command ran on the drive: a time-out or a lost connection can come back
    // with status 0, and must not pass for a good answer.
    bool delivered() const;
};

struct ScsiAddress {
    uint8_t host = 0;
    uint8_t channel = 0;
    uint8_t id = 0;
    uint8_t lun = 0;
};

// SCSI_IOCTL_GET_IDLUN packs the address as host << 24 | channel << 16 | lun << 8 | id.
ScsiAddress DecodeIdLun(uint32_t packed);

// Linux host status values (DID_*) and the driver's own time-out.
inline constexpr uint8_t HOST_NO_CONNECT = 0x01;
inline constexpr uint8_t HOST_TIME_OUT = 0x03;
inline constexpr uint8_t HOST_BAD_TARGET = 0x04;
inline constexpr uint8_t HOST_RESET = 0x08;
inline constexpr uint8_t DRIVER_TIMEOUT = 0x06;

// One open drive. Destroying it closes it.
class PassThroughDevice {
public:
    virtual ~PassThroughDevice() = default;
    virtual PassThroughResult execute(const PassThroughCommand& command) = 0;
    virtual std::optional<ScsiAddress> address() = 0;
    // The most bytes the drive's request queue carries in one command (its
    // max_sectors_kb); 0 when the system does not say.
    virtual uint32_t maxTransferBytes() { return 0; }
    // The claim of a job on the drive across processes: an exclusive lock on the
    // device node, as Linux burners take it, which the kernel drops when the handle
    // closes or the process dies. False when another handle holds it.
    virtual bool claim() = 0;
    virtual void release() = 0;
    // False when the system reported an error; the handle is released either way.
    virtual bool close() = 0;
};

struct OpenedDevice {
    std::unique_ptr<PassThroughDevice> device;  // null: the open failed
    int error = 0;          // errno of the read-write open when it failed or fell back
    bool readOnly = false;  // only a read-only open succeeded
};

class PassThroughSystem {
public:
    virtual ~PassThroughSystem() = default;
    // Read and write access, falling back to read only.
    virtual OpenedDevice open(const std::string& path) = 0;
    virtual bool isBlockDevice(const std::string& path) = 0;
};

// The real one: /dev/srN through SG_IO.
class LinuxPassThrough final : public PassThroughSystem {
public:
    OpenedDevice open(const std::string& path) override;
    bool isBlockDevice(const std::string& path) override;
};

}  // namespace tavrin::platform

// The built-in transport "KTASPI32": the two ASPI entry points implemented on top
// of SG_IO pass-through to the optical drives /dev/srN, one drive-letter index per
// drive (3 = D: is /dev/sr0 ... 25 = Z: is /dev/sr22).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/platform/passthrough.h"

namespace tavrin {

inline constexpr std::size_t SPTI_DRIVE_COUNT = 27;  // drive-letter indexes 0 (A:) to 26
inline constexpr std::size_t SPTI_INQUIRY_LEN = 40;
inline constexpr uint8_t SPTI_NO_ADDRESS_LUN = 0xFA;  // until the table is finished

struct SPTIDrive {
    // The kernel's address of the drive; adapters are numbered 0..n-1 over the
    // distinct host and channel pairs, since host numbers run past 9 and 127.
    uint8_t host = 0;
    uint8_t channel = 0;
    uint8_t adapter = 0;
    uint8_t target = 0;
    uint8_t lun = 0;
    uint8_t driveIndex = 0;
    uint8_t present = 0;
    std::unique_ptr<platform::PassThroughDevice> handle;  // null: closed
    bool readOnly = false;  // only a read-only open worked: the drive can be read, not written
    int openError = 0;      // errno of the refused read-write open
    bool claimed = false;   // this process's job holds the drive (its tray is locked)
    std::string failure;    // why the last command did not reach the drive; empty when it did
    std::array<uint8_t, SPTI_INQUIRY_LEN> inquiry{};
};

struct SPTIDriveTable {
    uint8_t adapterCount = 0;
    std::array<SPTIDrive, SPTI_DRIVE_COUNT> drives;
};

// The device path of a drive-letter index, or empty where no drive can be.
std::string SPTIDevicePath(std::size_t driveIndex);

// Number of drives found; 0 when already initialized.
uint8_t SPTIInitialize();
void SPTIShutdown();
bool SPTIInitialized();
uint32_t SPTIGetSupportInfo();
uint32_t SPTISendCommand(void* request);

const SPTIDriveTable& SPTIDrives();

// The drive-letter index of the drive at an adapter address, 0 when none is there.
std::size_t SPTIDriveIndex(uint8_t adapter, uint8_t target, uint8_t lun);

// Why the last command to the drive at an adapter address failed in the transport
// (disconnected, refused by the system, timed out), for the user; empty otherwise.
std::string SPTIFailureText(uint8_t adapter, uint8_t target, uint8_t lun);

// What kept a drive from opening read-write at start-up, one line per drive: the
// path, the system's reason and what to do about it.
std::vector<std::string> SPTIOpenProblems();

// The system calls behind the drives; null restores the real one. Shuts the
// built-in transport down first, so no handle outlives the system that opened it.
void UsePassThroughSystem(std::shared_ptr<platform::PassThroughSystem> system);
// The system calls behind the drives now, for callers that look at the drives
// themselves (the drive-letter search of the device list).
std::shared_ptr<platform::PassThroughSystem> PassThroughSystemInUse();

}  // namespace tavrin

// A table of optical drives standing in for /dev/srN behind the built-in
// transport. Each drive answers INQUIRY from its data and every other command
// with the answer set for it, and keeps what reached it.
#pragma once

#include <algorithm>
#include <cerrno>
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/platform/passthrough.h"

namespace tavrin::testing {

struct FakeDrive {
    std::array<uint8_t, 96> inquiry{};
    std::optional<platform::ScsiAddress> address;
    bool inquiryFails = false;  // the probe's request does not come back
    bool opens = true;
    // As the kernel does: the errno of a refused read-write open, and whether the
    // drive then opens read-only (its command filter refuses writing commands there).
    int openError = EACCES;
    bool opensReadOnly = false;
    bool unplugged = false;       // every command fails with ENODEV
    uint32_t maxTransfer = 0;     // the queue's limit in bytes, 0: none; EIO above it
    bool reportsLimit = true;     // the limit can be read (max_sectors_kb)

    platform::PassThroughResult answer{.ioctlOk = true};
    std::vector<uint8_t> sense;  // written into the sense room, as far as it fits

    struct Received {
        std::vector<uint8_t> cdb;
        platform::DataDirection direction;
        uint32_t length;
        unsigned timeoutMs;
        std::size_t senseRoom;
    };
    std::vector<Received> received;  // what reached the drive
    int openHandles = 0;
    int opened = 0;
    // The handle holding the drive's job claim (the kernel's flock), or any other
    // non-null value for another process.
    const void* claimHolder = nullptr;
};

using FakeDriveMap = std::map<std::string, FakeDrive>;

// Inquiry data whose vendor field names the drive, so tests can tell drives apart.
inline std::array<uint8_t, 96> InquiryNamed(const std::string& vendor) {
    std::array<uint8_t, 96> data{};
    data[0] = 0x05;
    data[4] = 91;
    std::fill(data.begin() + 8, data.end(), ' ');
    std::copy_n(vendor.begin(), std::min<std::size_t>(vendor.size(), 88), data.begin() + 8);
    return data;
}

class FakeDevice final : public platform::PassThroughDevice {
public:
    FakeDevice(std::shared_ptr<FakeDriveMap> drives, std::string path, bool readOnly)
        : drives_(std::move(drives)), path_(std::move(path)), readOnly_(readOnly) {
        ++drive().openHandles;
        ++drive().opened;
    }
    ~FakeDevice() override { close(); }

    platform::PassThroughResult execute(const platform::PassThroughCommand& command) override {
        auto& d = drive();
        d.received.push_back({std::vector<uint8_t>(command.cdb.begin(), command.cdb.end()), command.direction,
                              command.length, command.timeoutMs, command.sense.size()});
        if (d.unplugged) return {.error = ENODEV};
        if (d.maxTransfer != 0 && command.length > d.maxTransfer) return {.error = EIO};
        if (readOnly_ && !command.cdb.empty() && IsWritingCommand(command.cdb[0])) return {.error = EPERM};
        if (!command.cdb.empty() && command.cdb[0] == 0x12) {
            if (d.inquiryFails) return {};
            std::copy_n(d.inquiry.begin(), std::min<std::size_t>(command.length, d.inquiry.size()), command.data);
            return {.ioctlOk = true};
        }
        std::copy_n(d.sense.begin(), std::min(d.sense.size(), command.sense.size()), command.sense.begin());
        return d.answer;
    }

    std::optional<platform::ScsiAddress> address() override { return drive().address; }
    uint32_t maxTransferBytes() override { return drive().reportsLimit ? drive().maxTransfer : 0; }

    bool claim() override {
        if (drive().claimHolder != nullptr && drive().claimHolder != this) return false;
        drive().claimHolder = this;
        return true;
    }

    void release() override {
        if (drive().claimHolder == this) drive().claimHolder = nullptr;
    }

    bool close() override {
        if (closed_) return true;
        closed_ = true;
        release();
        --drive().openHandles;
        return true;
    }

private:
    FakeDrive& drive() { return drives_->at(path_); }

    std::shared_ptr<FakeDriveMap> drives_;
    static bool IsWritingCommand(uint8_t op) {
        constexpr std::array<uint8_t, 6> ops{0x2A, 0xAA, 0xA1, 0x04, 0x5B, 0x35};
        return std::find(ops.begin(), ops.end(), op) != ops.end();
    }

    std::string path_;
    bool readOnly_;
    bool closed_ = false;
};

class FakeDrives final : public platform::PassThroughSystem {
public:
    explicit FakeDrives(std::shared_ptr<FakeDriveMap> drives) : drives_(std::move(drives)) {}

    platform::OpenedDevice open(const std::string& path) override {
        const auto it = drives_->find(path);
        if (it == drives_->end()) return {.device = nullptr, .error = ENOENT};
        if (it->second.opensReadOnly)
            return {std::make_unique<FakeDevice>(drives_, path, true), it->second.openError, true};
        if (!it->second.opens) return {.device = nullptr, .error = it->second.openError};
        return {.device = std::make_unique<FakeDevice>(drives_, path, false)};
    }

    bool isBlockDevice(const std::string& path) override { return drives_->contains(path); }

private:
    std::shared_ptr<FakeDriveMap> drives_;
};

}  // namespace tavrin::testing

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>

#include "engine/device/aspi.h"
#include "engine/device/spti.h"
#include "engine/device/transport.h"

namespace tavrin::testing {

// Every test starts without a transport and with the fake drive table behind the
// built-in one.
class FakeDriveTest : public ::testing::Test {
protected:
    void SetUp() override {
        ShutdownTransport();
        SetKeepHandleOpen(true);
        UsePassThroughSystem(std::make_shared<FakeDrives>(drives_));
    }
    void TearDown() override {
        ShutdownTransport();
        SetKeepHandleOpen(true);
        UsePassThroughSystem(nullptr);
    }

    FakeDrive& drive(int n) { return (*drives_)["/dev/sr" + std::to_string(n)]; }
    FakeDrive& addDrive(int n, std::optional<platform::ScsiAddress> address) {
        auto& d = drive(n);
        d.inquiry = InquiryNamed("DRIVE" + std::to_string(n));
        d.address = address;
        return d;
    }

    std::shared_ptr<FakeDriveMap> drives_ = std::make_shared<FakeDriveMap>();
};

inline aspi::SRB_ExecSCSICmd ExecRequest(uint8_t adapter, uint8_t target, uint8_t lun,
                                         std::span<const uint8_t> cdb, uint8_t flags = 0x40,
                                         uint8_t* buffer = nullptr, uint32_t length = 0) {
    aspi::SRB_ExecSCSICmd srb;
    std::memset(&srb, 0, sizeof srb);
    srb.SRB_Cmd = aspi::SC_EXEC_SCSI_CMD;
    srb.SRB_HaId = adapter;
    srb.SRB_Target = target;
    srb.SRB_Lun = lun;
    srb.SRB_Flags = flags;
    srb.SRB_BufPointer = buffer;
    srb.SRB_BufLen = length;
    srb.SRB_SenseLen = aspi::SENSE_LEN;
    srb.SRB_CDBLen = static_cast<uint8_t>(cdb.size());
    std::copy(cdb.begin(), cdb.end(), srb.CDBByte);
    return srb;
}

inline aspi::SRB_ExecSCSICmd ExecRequest(uint8_t adapter, uint8_t target, uint8_t lun,
                                         std::initializer_list<uint8_t> cdb, uint8_t flags = 0x40,
                                         uint8_t* buffer = nullptr, uint32_t length = 0) {
    return ExecRequest(adapter, target, lun, std::span<const uint8_t>(cdb.begin(), cdb.size()), flags, buffer,
                       length);
}

inline const std::initializer_list<uint8_t> TEST_UNIT_READY = {0x00, 0, 0, 0, 0, 0};

}  // namespace tavrin::testing

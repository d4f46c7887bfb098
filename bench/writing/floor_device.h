// What both channel floors (tavrin_write_floor, tavrin_read_floor) do before their
// loop: start the transport, pick the recorder, wait until its disc is ready.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "engine/device/transport.h"
#include "engine/drive/device_selection.h"
#include "engine/drive/mmc_commands.h"

namespace tavrin::bench {

// The transport stays up for the program's run; released on every way out.
struct TransportRelease {
    ~TransportRelease() { ShutdownTransport(); }
};

// The list line a name stands for: a line, its address prefix, or nothing for the first.
inline std::string ListedDevice(const TSCSIDevice& device, const std::string& name) {
    for (const std::string& line : device.DeviceList) {
        if (name.empty() || line == name || line.starts_with(name + ",")) return line;
    }
    return {};
}

// A loaded disc first answers unit attention, and may be not ready for a moment.
inline bool WaitReady(TSCSIDevice& device) {
    constexpr int kReadyTries = 200;  // 2 s at most
    constexpr auto kRetryPause = std::chrono::milliseconds(10);
    constexpr int kTestUnitReadyTimeoutMs = 10000;
    for (int i = 0; i < kReadyTries; ++i) {
        if (drive::TestUnitReady(device, kTestUnitReadyTimeoutMs)) return true;
        std::this_thread::sleep_for(kRetryPause);
    }
    return false;
}

// Starts the transport and selects the recorder `wanted` names (empty: the first);
// its list line, or none after a line on standard error naming `program`.
inline std::optional<std::string> OpenFloorDevice(TSCSIDevice& device, const std::string& wanted,
                                                  const char* program) {
    if (!drive::InitializeDevices(device, false)) {
        fmt::print(stderr, "{}: cannot start a transport\n", program);
        return std::nullopt;
    }
    const std::string line = ListedDevice(device, wanted);
    if (line.empty()) {
        fmt::print(stderr, "{}: no such device: {}\n", program, wanted.empty() ? "(any)" : wanted);
        return std::nullopt;
    }
    drive::SelectDevice(device, line);
    if (!device.HasDevice() || !WaitReady(device)) {
        fmt::print(stderr, "{}: {} is not ready: {}\n", program, line, device.LastError);
        return std::nullopt;
    }
    fmt::print("transport: {}\ndevice: {}\n", TransportName(), line);
    return line;
}

}  // namespace tavrin::bench

/*
 * Opens the SCSI transport and selects a drive for a command. DeviceSession's constructor starts
 * the transport and warns about drives that could not be opened. It fails when no transport
 * starts, when the built-in transport was asked for but another took over, or when no device is
 * listed. TransportRelease shuts the transport down when it is destroyed. Select resolves the
 * user's device name through FindListedDevice, and ClaimRecorder takes the recorder for a job,
 * failing when another program holds it.
 */
#include "cli/device_session.h"

#include <charconv>
#include <cstddef>
#include <cstdio>
#include <string>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "cli/write_job.h"
#include "engine/device/spti.h"
#include "engine/device/transport.h"
#include "engine/drive/device_selection.h"

namespace tavrin::cli {
namespace {

constexpr const char* kBuiltInTransport = "KTASPI32";

// Puts each problem on its own indented line after the failure message.
std::string Reasons(const std::vector<std::string>& problems) {
    std::string text;
    for (const auto& problem : problems) text += "\n  " + problem;
    return text;
}

}  // namespace

DeviceSession::DeviceSession(const Options& options) {
    device_.CommandTimeoutScale = CommandTimeoutScale();
    if (options.verbose) {
        device_.DoDebug = true;
        device_.OnDebugMessage = [](TSCSIDevice&, const std::string& message, uint8_t) {
            fmt::print(stderr, "debug: {}\n", message);
        };
    }
    const bool started = drive::InitializeDevices(device_, options.builtIn);
    // A drive the user may not open is named with the system's reason, whether the
    // built-in transport then reads it only or another transport takes over.
    const auto problems = SPTIOpenProblems();
    if (!started)
        throw CommandFailure("cannot start a transport: no ASPI manager library and no optical drive" +
                             Reasons(problems));
    // Asked for by name, the built-in transport is not silently replaced by the
    // manager library when it finds no drive.
    if (options.builtIn && TransportName() != kBuiltInTransport)
        throw CommandFailure("the built-in transport found no optical drive (/dev/srN)" + Reasons(problems));
    // Once a transport is running, open problems are only warnings.
    for (const auto& problem : problems) fmt::print(stderr, "warning: {}\n", problem);
    fmt::print("transport: {}\n", TransportName());
    if (device_.DeviceList.empty()) throw CommandFailure("no CD/DVD device found");
}

DeviceSession::TransportRelease::~TransportRelease() { ShutdownTransport(); }

void DeviceSession::Select(const std::string& name) {
    const std::string line = FindListedDevice(device_, name);
    if (line.empty()) throw UsageError(fmt::format("no such device: {} (see tavrin-cli devices)", name));
    drive::SelectDevice(device_, line);
    // A name found in the list can still fail to select, and that is a failure rather than a usage
    // error.
    if (!device_.HasDevice()) throw CommandFailure(fmt::format("invalid device: {}", name));
    fmt::print("device: {}\n", line);
}

writing::RecorderClaim ClaimRecorder(TSCSIDevice& device) {
    writing::RecorderClaim claim(device);
    if (claim.InUseElsewhere()) throw CommandFailure(std::string(writing::kRecorderInUse));
    return claim;
}

std::string FindListedDevice(const TSCSIDevice& device, const std::string& name) {
    const auto& list = device.DeviceList;
    // With no name, the first listed line is used, or "" when the list is empty.
    if (name.empty()) return list.empty() ? std::string() : list.front();
    std::size_t index = 0;
    // Example: "1" picks list[1], and "12" on a shorter list gives "", which Select turns into a
    // UsageError. "1:0:0" is not all digits, so it is matched against the lines below.
    const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), index);
    if (error == std::errc() && end == name.data() + name.size()) return index < list.size() ? list[index] : "";
    for (const std::string& line : list) {
        // A line matches when it equals the name, or begins with the name followed by a comma.
        if (line == name || line.starts_with(name + ",")) return line;
    }
    return {};
}

}  // namespace tavrin::cli

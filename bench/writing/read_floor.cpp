// tavrin_read_floor: the channel's limit for reading back, and the verifier against
// it. Opens the transport and the recorder as tavrin-cli does, then
//   floor BLOCKS [PER]: reads BLOCKS blocks from block 0 with a plain loop of READ
//                       (10)s of PER blocks each (no digest, no second thread);
//   verify IMAGE:       runs the engine's read-back (writing::VerifyDisc) of the
//                       session at block 0 that holds IMAGE (burn-iso IMAGE) against
//                       the digest of IMAGE's blocks, made before the clock starts;
// and prints the rate of the reading alone (from the first READ to the last).
//
//   tavrin_read_floor floor BLOCKS [PER] [DEVICE]   PER: default the verifier's request
//   tavrin_read_floor verify IMAGE [DEVICE]    TAVRIN_VERIFY_THREADS=N: N hashing threads
// Exit status: 0 done, 1 the transport, the recorder, a read or the verify failed,
// 2 usage.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <sys/resource.h>

#include "engine/device/transport.h"
#include "engine/drive/device_selection.h"
#include "engine/drive/mmc_commands.h"
#include "engine/platform/file.h"
#include "engine/writing/session_digest.h"
#include "engine/writing/verify.h"

namespace {

using tavrin::TSCSIDevice;
using Clock = std::chrono::steady_clock;

constexpr int kFailed = 1;
constexpr int kUsage = 2;
constexpr uint32_t kBlockBytes = 2048;
constexpr int kReadyTries = 200;  // unit attention, becoming ready: 2 s at most
constexpr auto kRetryPause = std::chrono::milliseconds(10);
constexpr int kTestUnitReadyTimeoutMs = 10000;

// The processor time of the whole process so far (every thread, the recorder's too:
// the manager library runs in the process), user and system.
double ProcessorSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

struct Arguments {
    bool verify = false;
    uint64_t blocks = 0;
    uint32_t per = tavrin::writing::kVerifyBlocksPerRead;
    std::string image;
    std::string device;  // empty: the first listed
};

bool Number(const char* text, uint64_t& out) {
    char* end = nullptr;
    const unsigned long long n = std::strtoull(text, &end, 10);
    if (*text == '\0' || *end != '\0' || n == 0) return false;
    out = n;
    return true;
}

bool ParseArguments(int argc, char** argv, Arguments& out) {
    if (argc < 3) return false;
    const std::string mode = argv[1];
    if (mode == "verify") {
        if (argc > 4) return false;
        out.verify = true;
        out.image = argv[2];
        if (argc == 4) out.device = argv[3];
        return true;
    }
    if (mode != "floor" || argc > 5 || !Number(argv[2], out.blocks)) return false;
    if (argc >= 4) {
        uint64_t per = 0;
        if (!Number(argv[3], per) || per > 65535) return false;
        out.per = static_cast<uint32_t>(per);
    }
    if (argc == 5) out.device = argv[4];
    return true;
}

// The digest burn-iso keeps of IMAGE: its blocks, the last one completed with zeros.
bool ImageDigest(const std::string& name, tavrin::writing::WrittenSession& out) {
    auto file = tavrin::platform::File::openRead(name);
    if (!file) return false;
    tavrin::writing::BlockDigest digest;
    std::vector<uint8_t> chunk(1 << 20);
    for (;;) {
        const auto got = file->read(chunk);
        if (!got) return false;
        if (*got == 0) break;
        const std::size_t whole = (*got + kBlockBytes - 1) / kBlockBytes * kBlockBytes;
        std::fill(chunk.begin() + static_cast<std::ptrdiff_t>(*got), chunk.begin() + static_cast<std::ptrdiff_t>(whole),
                  uint8_t{0});
        digest.Add(std::span(chunk).first(whole));
        if (*got < chunk.size()) break;
    }
    out = digest.Result(0);
    return out.blocks > 0;
}

std::string ListedDevice(const TSCSIDevice& device, const std::string& name) {
    for (const std::string& line : device.DeviceList) {
        if (name.empty() || line == name || line.starts_with(name + ",")) return line;
    }
    return {};
}

struct TransportRelease {
    ~TransportRelease() { tavrin::ShutdownTransport(); }
};

bool WaitReady(TSCSIDevice& device) {
    for (int i = 0; i < kReadyTries; ++i) {
        if (tavrin::drive::TestUnitReady(device, kTestUnitReadyTimeoutMs)) return true;
        std::this_thread::sleep_for(kRetryPause);
    }
    return false;
}

int Verify(TSCSIDevice& device, const Arguments& args) {
    tavrin::writing::WrittenSession expected;
    if (!ImageDigest(args.image, expected)) {
        fmt::print(stderr, "tavrin_read_floor: cannot read {}\n", args.image);
        return kFailed;
    }
    tavrin::writing::VerifyState state;
    tavrin::writing::VerifyOptions options;
    // TAVRIN_VERIFY_THREADS=N: the hashing threads (default one per processor).
    if (const char* threads = std::getenv("TAVRIN_VERIFY_THREADS")) options.hashingThreads = std::atoi(threads);
    const double processor = ProcessorSeconds();
    const Clock::time_point start = Clock::now();
    const auto outcome = tavrin::writing::VerifyDisc(device, expected, options, state);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const double used = ProcessorSeconds() - processor;
    if (!outcome.passed) {
        fmt::print(stderr, "tavrin_read_floor: {}\n", outcome.text);
        return kFailed;
    }
    const double bytes = static_cast<double>(expected.blocks * kBlockBytes);
    fmt::print("verify: {} blocks, {:.1f} MB in {:.3f} s (processor {:.3f} s): {:.1f} MB/s, sha256 {}\n",
               expected.blocks, bytes / 1e6, seconds, used, bytes / 1e6 / seconds,
               tavrin::writing::HexOf(outcome.sha256));
    return 0;
}

int Run(const Arguments& args) {
    const TransportRelease release;
    TSCSIDevice device;
    if (!tavrin::drive::InitializeDevices(device, false)) {
        fmt::print(stderr, "tavrin_read_floor: cannot start a transport\n");
        return kFailed;
    }
    const std::string line = ListedDevice(device, args.device);
    if (line.empty()) {
        fmt::print(stderr, "tavrin_read_floor: no such device: {}\n", args.device.empty() ? "(any)" : args.device);
        return kFailed;
    }
    tavrin::drive::SelectDevice(device, line);
    if (!device.HasDevice() || !WaitReady(device)) {
        fmt::print(stderr, "tavrin_read_floor: {} is not ready: {}\n", line, device.LastError);
        return kFailed;
    }
    fmt::print("transport: {}\ndevice: {}\n", tavrin::TransportName(), line);

    if (args.verify) return Verify(device, args);
    std::vector<uint8_t> data(std::size_t{args.per} * kBlockBytes);
    const double processor = ProcessorSeconds();
    const Clock::time_point start = Clock::now();
    for (uint64_t block = 0; block < args.blocks; block += args.per) {
        const auto blocks = static_cast<uint16_t>(std::min<uint64_t>(args.per, args.blocks - block));
        if (!tavrin::drive::Read10(device, static_cast<uint32_t>(block), blocks, blocks * kBlockBytes, data)) {
            fmt::print(stderr, "tavrin_read_floor: READ (10) at block {} failed: {}\n", block, device.LastError);
            return kFailed;
        }
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const double used = ProcessorSeconds() - processor;
    const double bytes = static_cast<double>(args.blocks * kBlockBytes);
    fmt::print("floor: {} blocks, {} per READ, {:.1f} MB in {:.3f} s (processor {:.3f} s): {:.1f} MB/s\n",
               args.blocks, args.per, bytes / 1e6, seconds, used, bytes / 1e6 / seconds);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Arguments args;
    if (!ParseArguments(argc, argv, args)) {
        fmt::print(stderr, "usage: tavrin_read_floor floor BLOCKS [PER] [DEVICE] | verify IMAGE [DEVICE]\n");
        return kUsage;
    }
    return Run(args);
}

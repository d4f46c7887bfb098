#include "recorders/aspi/job_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <fmt/format.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

namespace tavrin::aspilib {
namespace {

constexpr uint8_t kPreventAllow = 0x1E;
constexpr std::size_t kPreventAt = 4;
constexpr uint8_t kPreventBit = 0x01;

// Commands that change the disc, or the drive's state for the write under way.
bool DisturbsAJob(uint8_t opcode) {
    switch (opcode) {
        case 0x04:  // FORMAT UNIT
        case 0x1B:  // START STOP UNIT: eject, load
        case 0x2A:  // WRITE (10)
        case 0x35:  // SYNCHRONIZE CACHE
        case 0x53:  // RESERVE TRACK
        case 0x54:  // SEND OPC INFORMATION
        case 0x55:  // MODE SELECT (10): the Write Parameters page
        case 0x5B:  // CLOSE TRACK/SESSION
        case 0xA1:  // BLANK
        case 0xB6:  // SET STREAMING
        case 0xBB:  // SET CD SPEED
        case 0xBF:  // SEND DVD STRUCTURE
            return true;
        default: return false;
    }
}

constexpr auto kProbeGrace = std::chrono::milliseconds(50);
constexpr auto kProbeRetry = std::chrono::milliseconds(5);

Outcome Conflict() {
    Outcome o;
    o.targetStatus = kStatusReservationConflict;
    return o;
}

}  // namespace

JobLock::~JobLock() {
    if (fd_ >= 0) ::close(fd_);
}

// Another program's recorder may hold the lock for a moment without a claim: it
// takes and drops it to see whether a command of its own may go (heldElsewhere). A
// claim waits that moment out rather than take it for a job of another program.
bool JobLock::claim() {
    for (auto waited = std::chrono::milliseconds(0);; waited += kProbeRetry) {
        if (tryLock()) return true;
        if (waited >= kProbeGrace) return false;
        std::this_thread::sleep_for(kProbeRetry);
    }
}

bool JobLock::tryLock() {
    if (fd_ < 0) fd_ = ::open(file_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    // Without a lock file there is nothing to share: the recorder is not held back.
    if (fd_ < 0) return true;
    return ::flock(fd_, LOCK_EX | LOCK_NB) == 0;
}

void JobLock::unlock() {
    if (fd_ >= 0) ::flock(fd_, LOCK_UN);
}

bool JobLock::heldElsewhere() {
    if (!tryLock()) return true;
    unlock();
    return false;
}

std::optional<Outcome> JobLock::admit(const Command& command) {
    if (command.cdb.empty()) return std::nullopt;
    const uint8_t opcode = command.cdb[0];
    if (opcode == kPreventAllow && command.cdb.size() > kPreventAt) {
        if ((command.cdb[kPreventAt] & kPreventBit) != 0) {
            if (held_) return std::nullopt;
            if (!claim()) return Conflict();
            held_ = true;
            return std::nullopt;
        }
        if (held_) {
            unlock();
            held_ = false;
            return std::nullopt;
        }
        return heldElsewhere() ? std::optional<Outcome>(Conflict()) : std::nullopt;
    }
    if (held_ || !DisturbsAJob(opcode)) return std::nullopt;
    return heldElsewhere() ? std::optional<Outcome>(Conflict()) : std::nullopt;
}

std::filesystem::path IscsiLockFile(const std::string& url) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const std::filesystem::path folder = runtime != nullptr && *runtime != '\0' ? runtime : "/tmp";
    // FNV-1a: the same name in every program that reaches this URL.
    uint64_t hash = 0xCBF29CE484222325ull;
    for (const char c : url) hash = (hash ^ static_cast<uint8_t>(c)) * 0x100000001B3ull;
    return folder / fmt::format("tavrin-iscsi-{:016x}.lock", hash);
}

}  // namespace tavrin::aspilib

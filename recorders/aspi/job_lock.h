// One job per recorder across processes. A job claims its recorder by locking the
// tray (PREVENT ALLOW MEDIUM REMOVAL, prevent) and lets go by unlocking it; the
// claim is an flock on a file of the recorder's own, so the kernel drops it when
// the process dies mid-job. While another process holds it, the claim and every
// command that would change the disc or the drive's recording state are answered
// RESERVATION CONFLICT, as a drive reserved by another initiator does.
#pragma once

#include <filesystem>
#include <optional>

#include "recorders/aspi/carrier.h"

namespace tavrin::aspilib {

inline constexpr uint8_t kStatusReservationConflict = 0x18;
// In a virtual recorder's own folder.
inline constexpr const char* kJobLockFileName = "in-use.lock";

class JobLock {
public:
    explicit JobLock(std::filesystem::path file) : file_(std::move(file)) {}
    ~JobLock();
    JobLock(const JobLock&) = delete;
    JobLock& operator=(const JobLock&) = delete;

    // The answer for a command refused because another process holds the
    // recorder; none when the command may go to the recorder.
    std::optional<Outcome> admit(const Command& command);

private:
    // The lock for a job: tryLock, with a moment's grace for another program's look at it.
    bool claim();
    bool tryLock();
    void unlock();
    // Whether another process holds the lock now.
    bool heldElsewhere();

    std::filesystem::path file_;
    int fd_ = -1;
    bool held_ = false;
};

// The lock file of an iSCSI recorder: one per URL, in the user's runtime folder.
std::filesystem::path IscsiLockFile(const std::string& url);

}  // namespace tavrin::aspilib

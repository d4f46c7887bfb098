// What the writer threads share with the job that started them and with the
// progress display: the control flags, the counters, and the waits they make.
#pragma once

#include <atomic>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>

#include "engine/drive/wait_ready.h"
#include "engine/writing/dvd_preparation.h"
#include "engine/writing/session_digest.h"

namespace tavrin::writing {

// Read by the user-interface thread without a lock, hence atomics.
struct WriterState {
    std::atomic<bool> AbortRequested{false};
    std::atomic<bool> WriteInProgress{false};
    std::atomic<int64_t> BytesWritten{0};
    // While a new DVD+RW is formatted before the write: how far, 0 to 100 as the
    // drive tells it; -1 otherwise.
    std::atomic<int> FormatPercent{-1};
    // The digest of the blocks sent, when the job keeps one (WriterOptions::digest):
    // set before the writer starts, added to by the writer thread only, read once it
    // has ended.
    std::unique_ptr<BlockDigest> Digest;
};

using LocalTimeFn = std::function<std::tm()>;

// The waits and limits of a write. Tests shorten them; the defaults are the drive's.
struct WriterOptions {
    // Every wait of the writers and of their drive polls.
    drive::SleepFn sleep = drive::SleepMs;
    // WRITE (10) attempts while the drive stays busy or not ready, and the most
    // time (of the drive's own, before any scaling of the waits) spent retrying
    // one WRITE: a drive that takes no data for a minute is not merely busy.
    int busyTries = 10000;
    int noProgressMs = 60000;
    // A rewritable disc written in place that holds a volume may be overwritten.
    bool overwrite = false;
    // One-second rounds to wait for a DVD-R family drive to finish its lead-out:
    // as long as the flush itself may take. A drive that never answers again (the
    // disc was pulled) must not hold the writer for ever.
    int leadOutRounds = 1800;
    // The time stamp the DVD preparation sends.
    LocalTimeFn localTime = CurrentLocalTime;
    // Keep the SHA-256 of every block sent (DiscWriter::Written), for a verify after
    // the write; it costs the writer the hashing, so only when asked.
    bool digest = false;
};

}  // namespace tavrin::writing

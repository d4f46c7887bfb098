// What an earlier job left on a sequential disc: a write that failed, was aborted
// or was killed leaves an open track in an incomplete session. A new session laid
// out behind it would be invisible to readers, whose lead-in still names the old
// session only; so the open track and its session are closed first, and what was
// written becomes a readable, if unfinished, session.
#pragma once

#include <optional>
#include <string>

#include "engine/device/scsi_device.h"
#include "engine/drive/wait_ready.h"

namespace tavrin::drive {

// A DVD-R track an earlier write reserved and never wrote (its first WRITE failed,
// went unanswered or was aborted). The next session goes into it, as drives
// allow, when it fits: closed, it would stand as an empty session ahead of the new
// one, and readers that take the disc's first session for its start would find
// no volume there.
struct ReservedTrack {
    uint8_t number = 0;
    uint32_t start = 0;
    uint32_t size = 0;
};
std::optional<ReservedTrack> EmptyReservedTrack(TSCSIDevice& device, uint8_t media);

// Nothing when the disc can take a new session where readers will find it (the
// leftovers closed, or none, or an empty reserved track kept for the session);
// else what is on the disc and what to do. A closed disc is refused here too,
// before a layout is made for it. `closeReserved`: an empty reserved track is
// closed like any other leftover (the session does not fit in it).
std::optional<std::string> SettleLeftovers(TSCSIDevice& device, const SleepFn& sleep, bool closeReserved = false);

}  // namespace tavrin::drive

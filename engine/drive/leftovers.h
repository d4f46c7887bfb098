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

// Nothing when the disc can take a new session where readers will find it (the
// leftovers closed, or none); else what is on the disc and what to do. A closed
// disc is refused here too, before a layout is made for it.
std::optional<std::string> SettleLeftovers(TSCSIDevice& device, const SleepFn& sleep);

}  // namespace tavrin::drive

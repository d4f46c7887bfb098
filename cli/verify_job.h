// A read-back run to its end from the command line: "verifying ..." progress lines
// while it runs, and Ctrl-C as a stop.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "engine/compilation/burner.h"
#include "engine/drive/wait_ready.h"
#include "engine/writing/disc_writer.h"
#include "engine/writing/verify.h"

namespace tavrin::cli {

// Runs `job` on a thread of its own and shows its progress until it ends; Ctrl-C
// asks it to stop (its state's AbortRequested). True when Ctrl-C was pressed.
bool RunVerifyJob(const std::function<void(writing::VerifyState&)>& job);

// "verified: N blocks, sha256 HEX" for a passed read-back; otherwise throws
// CommandFailure with its text, with the exit status of an interrupted program
// after Ctrl-C.
void ReportVerify(const writing::VerifyOutcome& outcome, bool interrupted);

// burn --verify and burn-iso --verify: the session the writer just sent, read back
// from the disc; `owner` names the block a difference is found at.
void VerifyWrittenSession(TvxCDBurner& burner, const writing::DiscWriter& writer,
                          std::function<std::string(uint64_t block)> owner, const drive::SleepFn& waits);

}  // namespace tavrin::cli

// What the disc and the drive must allow before the first WRITE of a session, and
// what the disc must show after it: a refusal text or nothing. A write that does
// not pass the after-check is a failure, whatever the drive answered to the WRITEs.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "engine/device/scsi_device.h"
#include "engine/drive/wait_ready.h"

namespace tavrin::writing {

// A test write on a medium or a drive that cannot simulate would record for real.
std::optional<std::string> TestWriteRefusal(TSCSIDevice& device, uint8_t media);

// A finalized disc takes no further session.
std::optional<std::string> ClosedDiscRefusal(TSCSIDevice& device, uint8_t media);

// The refusals judged before the disc's addresses are asked for.
std::optional<std::string> RefusalBeforeWriting(TSCSIDevice& device, uint8_t media, bool testWrite);

// A rewritable disc written in place (DVD+RW, DVD-RAM, DVD-RW in restricted
// overwrite) that holds a volume loses it to the new one: only with the user's word.
std::optional<std::string> OverwriteRefusal(TSCSIDevice& device, uint8_t media, bool allowed);

// How far the format of a new DVD+RW is, 0 to 100, as the drive reports it.
using FormatProgressFn = std::function<void(int percent)>;

// A DVD+RW that was never formatted takes no WRITE: it is formatted first, as
// drives expect, and waited for, its progress (from the drive's sense data) told
// to `progress` from 0 to 100. A text when that failed.
std::optional<std::string> FormatNewDVDPlusRW(TSCSIDevice& device, uint8_t media, const drive::SleepFn& sleep,
                                              const FormatProgressFn& progress = {});

// What both writers judge once the drive is set up, in this order: the refusals
// before writing, then overwriting, then a new DVD+RW formatted. The first text
// that stops the job; none when the disc may be written.
std::optional<std::string> DiscNotReadyForWriting(TSCSIDevice& device, uint8_t media, bool testWrite,
                                                  bool overwriteAllowed, const drive::SleepFn& sleep,
                                                  const FormatProgressFn& formatProgress = {});

// The drive refused the Write Parameters page that asks for a test write.
std::string TestWriteRefused(const TSCSIDevice& device);
// The drive refused to close the session.
std::string SessionNotClosed(const TSCSIDevice& device);

// The blocks the disc can still take from `start` on: the invisible track's free
// blocks on sequential media, the formatted size beyond `start` on random media.
std::optional<uint32_t> FreeBlocksFrom(TSCSIDevice& device, uint8_t media, uint32_t start);

// A session that does not fit would waste a write-once disc halfway.
std::optional<std::string> SpaceRefusal(uint64_t sessionBlocks, std::optional<uint32_t> freeBlocks);

// What the disc must show after the write.
struct ExpectedSession {
    uint8_t media = 0;
    uint32_t start = 0;
    uint64_t blocks = 0;
    bool closed = true;     // the session was to be closed
    bool finalized = false; // the disc was to take no further session
    bool testWrite = false; // nothing was to be recorded: the disc must be as it was
};
std::optional<std::string> WrittenSessionMissing(TSCSIDevice& device, ExpectedSession expected);

}  // namespace tavrin::writing

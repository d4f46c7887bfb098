// Where a new session goes on the disc in the drive.
#include <string>

#include "engine/drive/leftovers.h"
#include "engine/drive/media_info.h"
#include "engine/drive/media_types.h"
#include "engine/drive/next_writable.h"
#include "engine/iso/layout.h"

namespace tavrin::iso {

namespace {

constexpr std::string_view kNoNextWritable = ">>> ERROR GETTING NEXT WRITABLE ADDRESS";

}  // namespace

// Sets the current media type from the drive's code before anything else. Returns 0 when
// IsRandomAccess holds, else an empty reserved track's start, else the next writable address read
// from the drive. A failed read is logged and also gives 0.
uint32_t NextSessionStart(TvxCDBurner& burner, const drive::SleepFn& sleep) {
    const uint8_t code = drive::MediaTypeCode(burner);
    drive::SetCurrentMediaType(code);
    if (drive::IsRandomAccess(code)) return 0;
    if (const auto reserved = drive::EmptyReservedTrack(burner, code)) return reserved->start;
    const auto next = drive::ReadNextWritable(burner, burner.TestWrite, burner.UnderrunProtection, code, sleep);
    if (!next) {
        burner.DebugMsg(std::string(kNoNextWritable), kDebugTrace);
        return 0;
    }
    return *next;
}

}  // namespace tavrin::iso

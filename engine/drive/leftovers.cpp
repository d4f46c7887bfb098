/*
 * Prepares a sequential-write disc (CD, DVD-R family, DVD+R) for a new session by dealing with
 * what an earlier job left open. SettleLeftovers reads the disc state and reports a closed disc.
 * It keeps an empty reserved DVD-R track for reuse unless told to close it; otherwise it closes
 * the last session's open tracks and the session, then reads the state again to judge the result.
 * A returned string is the reason no session can be written; nullopt means writing may go on.
 */
#include "engine/drive/leftovers.h"

#include <fmt/format.h>

#include "engine/drive/media_info.h"
#include "engine/drive/media_types.h"
#include "engine/drive/mmc_commands.h"
#include "engine/drive/write_parameters.h"

namespace tavrin::drive {

namespace {

// These are disc status and last-session state codes as compared with the DiscState fields. Disc
// status 1 with session state 1 or 2 is what Unfinished treats as an earlier job's leftover.
constexpr uint8_t kDiscAppendable = 1;
constexpr uint8_t kDiscComplete = 2;
constexpr uint8_t kSessionIncomplete = 1;
constexpr uint8_t kSessionDamaged = 2;
// These are the milliseconds passed to WaitUntilReady after each close step.
constexpr int kCloseReadyMs = 240000;
constexpr int kClosePollMs = 5000;

// Only sequential write-once families take part. A DVD-RW in the restricted-overwrite profile is
// left out even when its media code passes.
bool Sequential(TSCSIDevice& device, uint8_t media) {
    if (IsRandomAccess(media) || !(IsCDFamily(media) || IsDVDRFamily(media) || media == media::kDVDPlusR))
        return false;
    return CurrentProfile(device) != kProfileDVDRWRestricted;
}

bool Unfinished(const DiscState& state) {
    return state.discStatus == kDiscAppendable &&
           (state.lastSessionState == kSessionIncomplete || state.lastSessionState == kSessionDamaged);
}

// Closes the open tracks of the last session, then the session, leaving the disc
// appendable.
void CloseLastSession(TSCSIDevice& device, const DiscState& state, uint8_t media, const SleepFn& sleep) {
    // A first track of 0 ends the loop at once. Otherwise every track from first to last is
    // visited (3 to 4 gives two steps), and only those with a valid next writable address are
    // closed.
    for (unsigned track = state.lastSessionFirstTrack; track != 0 && track <= state.lastSessionLastTrack; ++track) {
        const auto fields = ReadTrackFields(device, static_cast<uint8_t>(track));
        if (fields && fields->nextWritableValid) CloseTrackNumber(device, static_cast<uint16_t>(track));
        WaitUntilReady(device, kCloseReadyMs, kClosePollMs, sleep);
    }
    // Only the session: the disc stays open for the next one, a DVD-R's too.
    WriteParametersForAnotherSession(device, media);
    CloseTrackSession(device, false, false);
    WaitUntilReady(device, kCloseReadyMs, kClosePollMs, sleep);
}

}  // namespace

std::optional<ReservedTrack> EmptyReservedTrack(TSCSIDevice& device, uint8_t media) {
    if (!IsDVDRFamily(media)) return std::nullopt;
    const auto state = ReadDiscState(device);
    if (!state || !Unfinished(*state)) return std::nullopt;
    // The reservation is the session's one track, nothing written to it yet; the
    // invisible track behind it counts as the session's last.
    const unsigned first = state->lastSessionFirstTrack, last = state->lastSessionLastTrack;
    // The session must be one reserved track plus the invisible one. With first = 3, a last of 3
    // or 4 passes; a last of 5, or one below first, is rejected.
    if (first == 0 || last < first || last > first + 1) return std::nullopt;
    const auto track = ReadTrackFields(device, state->lastSessionFirstTrack);
    // A next writable address equal to the track start shows nothing was written into the
    // reservation.
    if (!track || !track->reserved || !track->nextWritableValid || track->nextWritable != track->start)
        return std::nullopt;
    return ReservedTrack{state->lastSessionFirstTrack, track->start, track->size};
}

std::optional<std::string> SettleLeftovers(TSCSIDevice& device, const SleepFn& sleep, bool closeReserved) {
    const uint8_t media = MediaTypeCode(device);
    if (!Sequential(device, media)) return std::nullopt;
    const auto state = ReadDiscState(device);
    if (state && state->discStatus == kDiscComplete)
        return std::string("the disc is closed: no further session can be written");
    if (!state || !Unfinished(*state)) return std::nullopt;
    // With closeReserved set, the reservation is closed like any other leftover.
    if (!closeReserved && EmptyReservedTrack(device, media)) {
        device.DebugMsg(">>> THE EMPTY TRACK AN EARLIER JOB RESERVED TAKES THE NEW SESSION", kDebugProgress);
        return std::nullopt;
    }
    device.DebugMsg(">>> CLOSING THE UNFINISHED SESSION OF AN EARLIER JOB", kDebugProgress);
    CloseLastSession(device, *state, media, sleep);
    const auto after = ReadDiscState(device);
    // A drive that closed the disc with the session leaves no room for another.
    if (after && after->discStatus == kDiscComplete)
        return fmt::format(
            "the disc held an unfinished session left by an earlier write (tracks {} to {}); the recorder closed "
            "the disc with it: no further session can be written",
            state->lastSessionFirstTrack, state->lastSessionLastTrack);
    // If the state cannot be read again, the could-not-close message below is returned.
    if (after && !Unfinished(*after)) return std::nullopt;
    return fmt::format(
        "the disc holds an unfinished session left by an earlier write (tracks {} to {}) that the recorder "
        "could not close: no session can be added where readers would find it; use another disc",
        state->lastSessionFirstTrack, state->lastSessionLastTrack);
}

}  // namespace tavrin::drive

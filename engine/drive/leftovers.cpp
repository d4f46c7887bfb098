#include "engine/drive/leftovers.h"

#include <fmt/format.h>

#include "engine/drive/media_info.h"
#include "engine/drive/media_types.h"
#include "engine/drive/mmc_commands.h"
#include "engine/drive/write_parameters.h"

namespace tavrin::drive {

namespace {

constexpr uint8_t kDiscAppendable = 1;
constexpr uint8_t kDiscComplete = 2;
constexpr uint8_t kSessionIncomplete = 1;
constexpr uint8_t kSessionDamaged = 2;
constexpr int kCloseReadyMs = 240000;
constexpr int kClosePollMs = 5000;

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
    for (unsigned track = state.lastSessionFirstTrack; track != 0 && track <= state.lastSessionLastTrack; ++track) {
        const auto fields = ReadTrackFields(device, static_cast<uint8_t>(track));
        if (fields && fields->nextWritableValid) CloseTrackNumber(device, static_cast<uint16_t>(track));
        WaitUntilReady(device, kCloseReadyMs, kClosePollMs, sleep);
    }
    const bool kept = device.FinalizeDisc;
    device.FinalizeDisc = false;
    WriteParameters(device, false, false, media);
    device.FinalizeDisc = kept;
    CloseTrackSession(device, false, false);
    WaitUntilReady(device, kCloseReadyMs, kClosePollMs, sleep);
}

}  // namespace

std::optional<std::string> SettleLeftovers(TSCSIDevice& device, const SleepFn& sleep) {
    const uint8_t media = MediaTypeCode(device);
    if (!Sequential(device, media)) return std::nullopt;
    const auto state = ReadDiscState(device);
    if (state && state->discStatus == kDiscComplete)
        return std::string("the disc is closed: no further session can be written");
    if (!state || !Unfinished(*state)) return std::nullopt;
    device.DebugMsg(">>> CLOSING THE UNFINISHED SESSION OF AN EARLIER JOB", kDebugProgress);
    CloseLastSession(device, *state, media, sleep);
    const auto after = ReadDiscState(device);
    if (after && !Unfinished(*after)) return std::nullopt;
    return fmt::format(
        "the disc holds an unfinished session left by an earlier write (tracks {} to {}) that the recorder "
        "could not close: no session can be added where readers would find it; use another disc",
        state->lastSessionFirstTrack, state->lastSessionLastTrack);
}

}  // namespace tavrin::drive

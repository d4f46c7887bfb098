#include "engine/writing/recorder_claim.h"

#include "engine/drive/mmc_commands.h"

namespace tavrin::writing {

RecorderClaim::RecorderClaim(TSCSIDevice& device) : device_(&device) {
    // Inside a claim of this program's own the recorder is held already.
    if (device.RecorderClaims.fetch_add(1) > 0) return;
    // A drive that cannot lock its tray is still used: only a holder elsewhere stops the job.
    if (drive::PreventAllowRemoval(device, false)) return;
    if (!device.ReservationConflict) return;
    device.RecorderClaims.fetch_sub(1);
    inUse_ = true;
    device_ = nullptr;
}

RecorderClaim::~RecorderClaim() {
    if (device_ != nullptr && device_->RecorderClaims.fetch_sub(1) == 1) drive::PreventAllowRemoval(*device_, true);
}

RecorderClaim::RecorderClaim(RecorderClaim&& other) noexcept : device_(other.device_), inUse_(other.inUse_) {
    other.device_ = nullptr;
}

}  // namespace tavrin::writing

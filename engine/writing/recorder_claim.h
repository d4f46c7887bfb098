// A recorder held for one job (a write, an erase or an import): the tray is locked
// while the job runs and unlocked when the claim ends, whatever became of the job.
// A manager library that shares its recorders between programs answers the lock
// with RESERVATION CONFLICT while another program holds the recorder. Claims nest:
// one made while another of this program is in force (the import of a burn, made
// inside the burn's own claim) sends nothing, and only the outermost unlocks.
#pragma once

#include <string_view>

#include "engine/device/scsi_device.h"

namespace tavrin::writing {

inline constexpr std::string_view kRecorderInUse = "the recorder is in use by another program";

class RecorderClaim {
public:
    explicit RecorderClaim(TSCSIDevice& device);
    ~RecorderClaim();
    RecorderClaim(RecorderClaim&& other) noexcept;
    RecorderClaim(const RecorderClaim&) = delete;
    RecorderClaim& operator=(const RecorderClaim&) = delete;
    RecorderClaim& operator=(RecorderClaim&&) = delete;

    // Another program holds the recorder: the job must not touch it.
    bool InUseElsewhere() const { return inUse_; }

private:
    TSCSIDevice* device_;  // not owned; null once moved from or refused
    bool inUse_ = false;
};

}  // namespace tavrin::writing

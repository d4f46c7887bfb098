/*
 * Builds what a DVD recorder is sent before a track: a 28-byte SET STREAMING descriptor, the local
 * time for the disc's time stamp, and a track reservation of the session plus one run-out block,
 * which ReservedRoom takes off again.
 */
#include "engine/writing/dvd_preparation.h"

#include "engine/drive/byte_order.h"
#include "engine/drive/mmc_commands.h"

namespace tavrin::writing {

namespace {

constexpr uint32_t kEndLba = 0x0023127F;
constexpr uint32_t kReadSizeKB = 0x0000ABBD;
constexpr uint32_t kWriteSizeKB = 0x0000058A;
constexpr uint32_t kOneSecondMs = 1000;

}  // namespace

std::array<uint8_t, kStreamingListBytes> StreamingDescriptor() {
    // Value-initialized, so the flags at offset 0 stay zero and only the six big-endian fields
    // below are set.
    std::array<uint8_t, kStreamingListBytes> list{};
    drive::WriteBE32(list, streaming::kStartLba, 0);
    drive::WriteBE32(list, streaming::kEndLba, kEndLba);
    drive::WriteBE32(list, streaming::kReadSize, kReadSizeKB);
    drive::WriteBE32(list, streaming::kReadTime, kOneSecondMs);
    drive::WriteBE32(list, streaming::kWriteSize, kWriteSizeKB);
    drive::WriteBE32(list, streaming::kWriteTime, kOneSecondMs);
    return list;
}

std::tm CurrentLocalTime() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local;
}

void PrepareDVDTrack(TSCSIDevice& device, uint32_t reservationBlocks, const std::tm& now) {
    auto list = StreamingDescriptor();
    drive::SetStreaming(device, list, kStreamingListBytes);
    drive::SendTimeStamp(device, now);
    if (reservationBlocks > 0) drive::ReserveTrack(device, reservationBlocks);
}

uint32_t ReservationBlocks(uint64_t sessionBlocks, bool testWrite) {
    // For 1000 session blocks a real write reserves 1001; a test write gives 0, which
    // PrepareDVDTrack then skips.
    return testWrite ? 0 : static_cast<uint32_t>(sessionBlocks + 1);
}

// A track of 1001 blocks leaves 1000; a size of 0 gives 0 instead of wrapping below zero.
uint32_t ReservedRoom(const drive::ReservedTrack& track) { return track.size > 0 ? track.size - 1 : 0; }

}  // namespace tavrin::writing

#include "engine/writing/disc_checks.h"

#include <fmt/format.h>

#include <algorithm>
#include <vector>

#include "engine/drive/capabilities.h"
#include "engine/drive/media_info.h"
#include "engine/drive/media_types.h"
#include "engine/drive/mmc_commands.h"
#include "engine/drive/sense_fields.h"
#include "engine/writing/erase.h"

namespace tavrin::writing {

namespace {

using namespace drive::media;

constexpr double kBlockBytes = 2048.0;
constexpr double kMegabyte = 1048576.0;

constexpr uint8_t kDiscAppendable = 1;
constexpr uint8_t kDiscComplete = 2;
constexpr uint8_t kSessionEmpty = 0;
constexpr uint8_t kSessionComplete = 3;
constexpr uint8_t kNeverFormatted = 0;
constexpr uint32_t kFirstVolumeDescriptorBlock = 16;
constexpr uint32_t kVolumeDescriptorBlockBytes = 2048;
// A DVD+RW formats in the background: the drive takes writes again within a minute.
constexpr int kFormatReadyMs = 120000;
constexpr int kFormatPollMs = 1000;
constexpr int kTestUnitReadyTimeoutMs = 5000;
// Fixed-format sense data: the progress indication of a drive that formats.
constexpr uint8_t kSenseBytes = 18;
constexpr std::size_t kSenseKeySpecific = 15;
constexpr uint8_t kSenseKeySpecificValid = 0x80;
constexpr double kProgressFull = 65536.0;

double Megabytes(uint64_t blocks) { return static_cast<double>(blocks) * kBlockBytes / kMegabyte; }

const char* MediaName(uint8_t media) {
    return media < drive::MediaTypeNames.size() ? drive::MediaTypeNames[media] : "this medium";
}

// DVD-RW in restricted overwrite shares its media code with the sequential one.
bool RestrictedOverwrite(TSCSIDevice& device, uint8_t media) {
    return media == kDVDRW && drive::CurrentProfile(device) == drive::kProfileDVDRWRestricted;
}

bool RandomAccess(TSCSIDevice& device, uint8_t media) {
    return drive::IsRandomAccess(media) || RestrictedOverwrite(device, media);
}

// DVD+R, DVD+RW, DVD-RAM and DVD-RW in restricted overwrite have no simulation mode.
bool MediumSimulates(TSCSIDevice& device, uint8_t media) {
    if (media == kDVDPlusR || media == kDVDPlusRW || media == kDVDRAM) return false;
    return !RestrictedOverwrite(device, media);
}

// The drive's progress indication, 0 to 99, while it reports "not ready" with one.
// REQUEST SENSE, since the sense data a failed command brings is too short for it.
std::optional<int> FormatPercent(TSCSIDevice& device) {
    auto& sense = drive::Buffers().sense;
    sense.fill(0);
    if (!drive::RequestSense(device, sense, kSenseBytes)) return std::nullopt;
    if (sense[drive::kSenseAscAt] != drive::kAscNotReady) return std::nullopt;
    if ((sense[kSenseKeySpecific] & kSenseKeySpecificValid) == 0) return std::nullopt;
    const unsigned done = unsigned{sense[kSenseKeySpecific + 1]} << 8 | sense[kSenseKeySpecific + 2];
    return static_cast<int>(done * 100 / kProgressFull);
}

// Polls until the drive takes commands again, telling its progress meanwhile.
void WaitForFormat(TSCSIDevice& device, const drive::SleepFn& sleep, const FormatProgressFn& progress) {
    for (int waited = 0; waited < kFormatReadyMs; waited += kFormatPollMs) {
        if (drive::TestUnitReady(device, kTestUnitReadyTimeoutMs)) break;
        if (drive::LastAsc(device) != drive::kAscNotReady) break;
        if (const auto percent = FormatPercent(device); percent && progress) progress(*percent);
        sleep(kFormatPollMs);
    }
    // A drive that takes TEST UNIT READY while its sense still tells the format.
    drive::WaitUntilReady(device, kFormatReadyMs, kFormatPollMs, sleep);
}

}  // namespace

std::optional<std::string> TestWriteRefusal(TSCSIDevice& device, uint8_t media) {
    if (!MediumSimulates(device, media))
        return fmt::format("a test write is not possible on {}: the medium has no simulation mode, nothing was written",
                           RestrictedOverwrite(device, media) ? "DVD-RW in restricted overwrite" : MediaName(media));
    if ((device.CapabilityFlags & drive::WriteTest) == 0)
        return std::string("the recorder cannot make test writes: nothing was written");
    return std::nullopt;
}

std::optional<std::string> ClosedDiscRefusal(TSCSIDevice& device, uint8_t media) {
    const auto state = drive::ReadDiscState(device);
    if (!state || state->discStatus != kDiscComplete) return std::nullopt;
    // Random-access media report themselves complete and are rewritten in place.
    if (RandomAccess(device, media)) return std::nullopt;
    return std::string("the disc is closed: no further session can be written");
}

std::optional<std::string> OverwriteRefusal(TSCSIDevice& device, uint8_t media, bool allowed) {
    if (allowed || !RandomAccess(device, media)) return std::nullopt;
    // The volume descriptors of an ISO 9660 (or UDF) volume start at block 16; a
    // block that cannot be read or reads as zeros holds no volume.
    std::vector<uint8_t> block(kVolumeDescriptorBlockBytes, 0);
    if (!drive::Read10(device, kFirstVolumeDescriptorBlock, 1, kVolumeDescriptorBlockBytes, block))
        return std::nullopt;
    if (std::all_of(block.begin(), block.end(), [](uint8_t b) { return b == 0; })) return std::nullopt;
    return fmt::format("the {} holds data that this write would replace: nothing was written; allow overwriting "
                       "to replace it",
                       RestrictedOverwrite(device, media) ? "DVD-RW" : MediaName(media));
}

std::optional<std::string> FormatNewDVDPlusRW(TSCSIDevice& device, uint8_t media, const drive::SleepFn& sleep,
                                              const FormatProgressFn& progress) {
    if (media != kDVDPlusRW) return std::nullopt;
    const auto state = drive::ReadDiscState(device);
    if (!state || state->backgroundFormat != kNeverFormatted) return std::nullopt;
    device.DebugMsg(">>> FORMATTING THE NEW DVD+RW", kDebugProgress);
    if (progress) progress(0);
    auto list = FormatParameterList(media);
    if (!drive::FormatUnit(device, kFormatUnitOptions, list))
        return fmt::format("the new DVD+RW could not be formatted{}: nothing was written",
                           device.LastError.empty() ? "" : " [" + device.LastError + "]");
    WaitForFormat(device, sleep, progress);
    const auto after = drive::ReadDiscState(device);
    if (after && after->backgroundFormat != kNeverFormatted) {
        if (progress) progress(100);
        return std::nullopt;
    }
    return std::string("the new DVD+RW did not become formatted: nothing was written");
}

std::optional<std::string> RefusalBeforeWriting(TSCSIDevice& device, uint8_t media, bool testWrite) {
    if (testWrite) {
        if (auto refusal = TestWriteRefusal(device, media)) return refusal;
    }
    return ClosedDiscRefusal(device, media);
}

std::string TestWriteRefused(const TSCSIDevice& device) {
    return fmt::format("the recorder refused the test write setting{}: nothing was written",
                       device.LastError.empty() ? "" : " [" + device.LastError + "]");
}

std::string SessionNotClosed(const TSCSIDevice& device) {
    return fmt::format("the session could not be closed{}: the disc holds an incomplete session that readers cannot see",
                       device.LastError.empty() ? "" : " [" + device.LastError + "]");
}

std::optional<uint32_t> FreeBlocksFrom(TSCSIDevice& device, uint8_t media, uint32_t start) {
    if (RandomAccess(device, media)) {
        uint32_t lastBlock = 0, blockLength = 0;
        if (!drive::ReadCapacity(device, lastBlock, blockLength)) return std::nullopt;
        const uint64_t size = uint64_t{lastBlock} + 1;
        return size > start ? static_cast<uint32_t>(size - start) : 0;
    }
    const auto track = drive::ReadTrackFields(device, drive::kInvisibleTrackNumber);
    if (!track) return std::nullopt;
    return track->freeBlocks;
}

std::optional<std::string> SpaceRefusal(uint64_t sessionBlocks, std::optional<uint32_t> freeBlocks) {
    // A drive that does not say leaves the judgement to its WRITE answers.
    if (!freeBlocks || sessionBlocks <= *freeBlocks) return std::nullopt;
    return fmt::format("the session needs {:.2f} MB, the disc has {:.2f} MB free: nothing was written",
                       Megabytes(sessionBlocks), Megabytes(*freeBlocks));
}

namespace {

std::optional<std::string> NewSessionMissing(TSCSIDevice& device, const ExpectedSession& expected) {
    // Random-access media have no sessions to show: the WRITEs and the flush are the check.
    if (RandomAccess(device, expected.media)) return std::nullopt;
    const auto state = drive::ReadDiscState(device);
    if (!state) return std::string("the disc could not be read back after the write: the session is not confirmed");
    // Left open on purpose: there is no complete session to look for.
    if (!expected.closed) return std::nullopt;
    if (expected.finalized && state->discStatus != kDiscComplete)
        return std::string("the disc was to be finalized but is still open: the session may not be readable");
    // A drive may close a disc that was to stay appendable (tgt's DVD+R does): the
    // session is readable all the same, so only the session itself is judged.
    if (state->discStatus != kDiscAppendable && state->discStatus != kDiscComplete)
        return std::string("the disc shows no recorded session after the write: the write failed");
    const bool complete = state->discStatus == kDiscComplete ? state->lastSessionState == kSessionComplete
                                                             : state->lastSessionState == kSessionEmpty;
    if (!complete)
        return std::string("the session was not closed: the disc holds an incomplete session that readers cannot see");
    // After a closed session the last one is the new empty session, headed by the
    // invisible track; the written track is the one before it.
    const int track = state->discStatus == kDiscComplete ? state->lastSessionLastTrack
                                                         : state->lastSessionFirstTrack - 1;
    const auto written = track > 0 ? drive::ReadTrackFields(device, static_cast<uint8_t>(track)) : std::nullopt;
    if (!written || written->start != expected.start || written->blank)
        return fmt::format("the new session is not on the disc at block {}: the write failed", expected.start);
    if (written->size < expected.blocks)
        return fmt::format("the new session holds {} of its {} blocks: the write failed", written->size,
                           expected.blocks);
    return std::nullopt;
}

// A test write must leave the disc's next writable address where it was.
std::optional<std::string> TestWriteRecorded(TSCSIDevice& device, uint8_t media, uint32_t nextBefore) {
    if (RandomAccess(device, media)) return std::nullopt;
    const auto track = drive::ReadTrackFields(device, drive::kInvisibleTrackNumber);
    if (track && track->nextWritableValid && track->nextWritable == nextBefore) return std::nullopt;
    return std::string("the test write changed the disc: the drive recorded for real");
}

}  // namespace

std::optional<std::string> WrittenSessionMissing(TSCSIDevice& device, ExpectedSession expected) {
    if (expected.testWrite) return TestWriteRecorded(device, expected.media, expected.start);
    // The DVD-R family's Write Parameters page always closes the disc after the session.
    if (drive::IsDVDRFamily(expected.media)) expected.closed = expected.finalized = true;
    return NewSessionMissing(device, expected);
}

std::optional<std::string> DiscNotReadyForWriting(TSCSIDevice& device, uint8_t media, bool testWrite,
                                                  bool overwriteAllowed, const drive::SleepFn& sleep,
                                                  const FormatProgressFn& formatProgress) {
    if (auto refusal = RefusalBeforeWriting(device, media, testWrite)) return refusal;
    if (auto refusal = OverwriteRefusal(device, media, overwriteAllowed)) return refusal;
    return FormatNewDVDPlusRW(device, media, sleep, formatProgress);
}

}  // namespace tavrin::writing

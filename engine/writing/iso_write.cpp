/*
 * Writes a prepared ISO image to the disc on a worker thread. Execute runs WriteImage, then
 * reports the reader's error text through DoWriteDone and clears WriteInProgress last. WriteImage
 * holds a recorder claim for the whole write, so the tray stays locked through PrepareDrive, the
 * block writing and Finish. A step that fails records its reason on the reader with StopWith and
 * returns, and the report carries that text.
 */
#include "engine/writing/iso_write.h"

#include "engine/device/messages.h"
#include "engine/device/transport.h"
#include "engine/drive/capabilities.h"
#include "engine/drive/leftovers.h"
#include "engine/drive/media_info.h"
#include "engine/drive/media_types.h"
#include "engine/drive/mmc_commands.h"
#include "engine/drive/next_writable.h"
#include "engine/drive/wait_ready.h"
#include "engine/drive/write_parameters.h"
#include "engine/iso/layout.h"
#include "engine/writing/disc_checks.h"
#include "engine/writing/dvd_preparation.h"
#include "engine/writing/recorder_claim.h"
#include "engine/writing/thwrite.h"

namespace tavrin::writing {

namespace {

using namespace drive::media;

constexpr int kReadyTimeoutMs = 5000;
constexpr int kSetupReadyMs = 30000;
constexpr int kSetupPollMs = 1000;
constexpr int kPreparedPollMs = 100;
constexpr int kFlushReadyMs = 1800000;
constexpr int kFlushPollMs = 2000;
constexpr int kCloseReadyMs = 240000;
constexpr int kClosePollMs = 5000;
constexpr int kBusyRetryMs = 100;

// Every writable DVD gets the streaming, time stamp and reservation before an image.
bool IsWritableDVD(uint8_t media) {
    // DVD-RAM is left out: it gets no streaming, time stamp or reservation, and its flush is
    // followed by the long ready wait.
    return drive::IsDVDRFamily(media) || media == kDVDPlusRW || media == kDVDPlusR;
}

// The page the next writable address was read under, sent once more and checked.
bool SendWriteParametersToClose(TvxCDBurner& burner, uint8_t media) {
    const bool kept = burner.FinalizeDisc;
    // FinalizeDisc is forced true for this one send and then restored, so the burner's own setting
    // is unchanged afterwards.
    burner.FinalizeDisc = true;
    const bool sent = drive::WriteParameters(burner, burner.TestWrite, burner.UnderrunProtection, media);
    burner.FinalizeDisc = kept;
    return sent;
}

}  // namespace

void TISOWrite::Execute() {
    // The flags and counters were set when the thread was started.
    job_.reader.SetErrorText("");
    WriteImage();
    SetKeepHandleOpen(false);
    if (TransportName() == "KTASPI32") ReinitializeASPI();
    job_.burner.DoWriteDone(job_.reader.ErrorText());
    job_.releaseReader();
    // Cleared after the report and the reader's release, so once it reads false both have
    // happened.
    job_.state.WriteInProgress = false;
}

void TISOWrite::WriteImage() {
    TvxCDBurner& burner = job_.burner;
    const RecorderClaim claim(burner);
    if (claim.InUseElsewhere()) {
        StopWith(job_.reader, std::string(kRecorderInUse));
        return;
    }
    const uint8_t media = drive::MediaTypeCode(burner);
    drive::SetCurrentMediaType(media);
    // On refusal PrepareDrive has already set the error; returning ends the claim, which unlocks
    // the tray when it is the outermost.
    if (!PrepareDrive(media)) return;
    BlockWriter writer(burner, job_.reader, job_.state, job_.options, media, 0, kBusyRetryMs);
    SetKeepHandleOpen(true);
    writer.WriteAll();
    Finish(media, writer);
}

bool TISOWrite::PrepareDrive(uint8_t media) {
    TvxCDBurner& burner = job_.burner;
    const auto& sleep = job_.options.sleep;
    drive::TestUnitReady(burner, kReadyTimeoutMs);
    // DVD-RAM skips START STOP UNIT and the CD speed.
    if (media != kDVDRAM) {
        drive::StartStopUnit(burner, false);
        drive::SetCDSpeed(burner, burner.ReadSpeed, burner.WriteSpeed);
    }
    drive::WaitUntilReady(burner, kSetupReadyMs, kSetupPollMs, sleep);
    const auto refusal = DiscNotReadyForWriting(burner, media, burner.TestWrite, job_.options.overwrite, sleep,
                                                [this](int percent) { job_.state.FormatPercent = percent; });
    // Reset to -1 after the check, whatever its result.
    job_.state.FormatPercent = -1;
    if (refusal) {
        StopWith(job_.reader, *refusal);
        return false;
    }
    {
        const bool kept = burner.FinalizeDisc;
        // The first page is sent with FinalizeDisc on unless the drive has the CRX100E quirk, and
        // the burner's own value is restored right after.
        burner.FinalizeDisc = !burner.QuirkCRX100E;
        drive::WriteParameters(burner, burner.TestWrite, burner.UnderrunProtection, media);
        burner.FinalizeDisc = kept;
    }
    const auto next = drive::ReadNextWritable(burner, burner.TestWrite, burner.UnderrunProtection, media, sleep);
    // The empty track an earlier write reserved from block 0 takes the image.
    auto reserved = drive::EmptyReservedTrack(burner, media);
    if (reserved && reserved->start != 0) reserved.reset();
    // An unknown next writable address counts as 0, so only a known nonzero one refuses the disc
    // when there is no reserved track starting at block 0.
    if (!reserved && next.value_or(0) != 0) {
        StopWith(job_.reader, std::string(messages::kNeedEmptyDisc));
        return false;
    }
    const uint64_t blocks = iso::ImageSizeBlocks(burner);
    // A reserved track of 1001 blocks offers 1000; otherwise the free space is counted from block
    // 0.
    const auto free = reserved ? std::optional<uint32_t>(ReservedRoom(*reserved)) : FreeBlocksFrom(burner, media, 0);
    if (const auto refusal = SpaceRefusal(blocks, free)) {
        StopWith(job_.reader, *refusal);
        return false;
    }
    const uint16_t speed = drive::ReadCurrentWriteSpeed(burner);
    if (IsWritableDVD(media))
        PrepareDVDTrack(burner, reserved ? 0 : ReservationBlocks(blocks, burner.TestWrite), job_.options.localTime());
    drive::WaitUntilReady(burner, kSetupReadyMs, kPreparedPollMs, sleep);
    // The page the WRITEs go under: a drive that refuses the test write would record.
    if (burner.TestWrite && !SendWriteParametersToClose(burner, media)) {
        StopWith(job_.reader, TestWriteRefused(burner));
        return false;
    }
    if (media != kDVDRAM && !burner.TestWrite && burner.PerformOPC) drive::SendOPCInformation(burner);
    AnnounceWrite(burner, media, speed, burner.TestWrite);
    return true;
}

void TISOWrite::Finish(uint8_t media, BlockWriter& writer) {
    TvxCDBurner& burner = job_.burner;
    const auto& sleep = job_.options.sleep;
    writer.ReadBuffer();
    writer.Flush(IsWritableDVD(media), [&burner] { burner.DoFinalizingTrack(); });
    // Media outside IsWritableDVD, such as DVD-RAM and CDs, wait up to 30 minutes, polling every
    // two seconds, for the drive to finish its flush.
    if (!IsWritableDVD(media)) drive::WaitUntilReady(burner, kFlushReadyMs, kFlushPollMs, sleep);
    writer.ReadBuffer();
    // After a failure the session stays open; tray and lock stay as they are.
    if (!job_.reader.ErrorText().empty()) return;
    // The page is sent again with underrun protection off before any session close.
    drive::WriteParameters(burner, burner.TestWrite, false, media);
    // Only a real write on media outside the DVD-R family and DVD-RAM, with FinalizeTrack set,
    // closes the session here.
    if (!burner.TestWrite && !drive::IsDVDRFamily(media) && media != kDVDRAM && burner.FinalizeTrack) {
        drive::WriteParameters(burner, burner.TestWrite, burner.UnderrunProtection, media);
        if (!writer.CloseSession()) {
            StopWith(job_.reader, SessionNotClosed(burner));
            return;
        }
    }
    SetKeepHandleOpen(false);
    drive::WaitUntilReady(burner, kCloseReadyMs, kClosePollMs, sleep);
    // The check compares the disc with what was written from block 0, including the closed and
    // finalized states the burner asked for.
    const ExpectedSession expected{.media = media,
                                   .start = 0,
                                   .blocks = writer.BlocksWritten(),
                                   .closed = burner.FinalizeTrack,
                                   .finalized = burner.FinalizeDisc,
                                   .testWrite = burner.TestWrite};
    if (const auto missing = WrittenSessionMissing(burner, expected)) {
        StopWith(job_.reader, *missing);
        return;
    }
    drive::StartStopUnit(burner, false);
    // A job's claim on the recorder unlocks the tray when it ends, and not before.
    if (burner.RecorderClaims.load() == 0) drive::PreventAllowRemoval(burner, true);
    if (!drive::IsDVDRFamily(media) && media != kDVDRAM && media != kDVDPlusRW) drive::RezeroUnit(burner);
}

}  // namespace tavrin::writing

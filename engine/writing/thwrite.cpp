/*
 * Runs one write job on the writer thread. Execute clears the reader's error text, writes either
 * into the image file or onto the disc, then releases the reader, clears WriteInProgress and
 * raises DoWriteDone with that text, which is empty on success. Every failure goes through
 * StopWith into the text, and later steps test it to decide whether to go on. The disc path claims
 * the recorder, runs PrepareDrive (spin-up, speed, readiness, session placement, free space, DVD
 * track reservation, test-write page), lets BlockWriter::WriteAll send the blocks, and ends in
 * Finish (flush, close, check of the session, drive back to neutral). The file path gathers queued
 * blocks into single writes and feeds the optional digest.
 */
#include "engine/writing/thwrite.h"

#include <fmt/format.h>

#include <cmath>

#include "engine/device/messages.h"
#include "engine/device/transport.h"
#include "engine/drive/capabilities.h"
#include "engine/drive/media_info.h"
#include "engine/drive/media_types.h"
#include "engine/drive/mmc_commands.h"
#include "engine/drive/next_writable.h"
#include "engine/drive/wait_ready.h"
#include "engine/drive/write_parameters.h"
#include "engine/iso/layout.h"
#include "engine/platform/file.h"
#include "engine/writing/disc_checks.h"
#include "engine/writing/dvd_preparation.h"
#include "engine/writing/neutral_state.h"
#include "engine/writing/recorder_claim.h"

namespace tavrin::writing {

namespace {

using namespace drive::media;

// An image file takes the queued blocks in one gather write of up to this many
// (about 1 MB): one write() per 62 KB block cost more than the copying itself.
constexpr std::size_t kGatherBlocks = 16;
constexpr int kSetupReadyMs = 10000;
constexpr int kSetupPollMs = 1000;
constexpr int kCloseReadyMs = 240000;
constexpr int kClosePollMs = 5000;
constexpr int kBusyRetryMs = 600;

// Sends the write parameters as for a disc that is closed after this session: the
// drive then reports the addresses of a session that may be the last one.
bool WriteParametersToClose(TvxCDBurner& burner, uint8_t media) {
    // FinalizeDisc is forced on only for this one call and then restored, so the user's own choice
    // still governs the close made in Finish.
    const bool kept = burner.FinalizeDisc;
    burner.FinalizeDisc = true;
    const bool sent = drive::WriteParameters(burner, burner.TestWrite, burner.UnderrunProtection, media);
    burner.FinalizeDisc = kept;
    return sent;
}

bool ShowsDVDFactor(uint8_t media) {
    return drive::IsDVDRFamily(media) || media == kDVDPlusRW || media == kDVDPlusR;
}

}  // namespace

uint16_t ShownWriteSpeed(uint8_t media, uint16_t speed) {
    // For example, a DVD drive reporting 22 shows lround(22 / 7.0) = lround(3.14) = 3, printed as
    // "3X"; CD media show the reported number unchanged.
    return ShowsDVDFactor(media) ? static_cast<uint16_t>(std::lround(speed / 7.0)) : speed;
}

void AnnounceWrite(TSCSIDevice& device, uint8_t media, uint16_t speed, bool testWrite) {
    if (!device.DoDebug) return;
    // A media code past the name table gives an empty name instead of reading outside the table.
    const char* name = media < drive::MediaTypeNames.size() ? drive::MediaTypeNames[media] : "";
    const std::string shown = fmt::format("{}X", ShownWriteSpeed(media, speed));
    device.DebugMsg(">>> " + fmt::format(fmt::runtime(messages::kStartingWrite), name, shown), kDebugProgress);
    if (testWrite) device.DebugMsg(">>> " + std::string(messages::kTestWrite), kDebugProgress);
}

void TThWrite::Execute() {
    // The flags and counters were set when the thread was started.
    job_.reader.SetErrorText("");
    if (toFile_) {
        WriteToFile();
    } else {
        WriteToDisc();
    }
    const std::string result = job_.reader.ErrorText();
    // The reader is released and WriteInProgress cleared before OnWriteDone, so a handler already
    // sees the write as over.
    job_.releaseReader();
    job_.state.WriteInProgress = false;
    job_.burner.DoWriteDone(result);
}

void TThWrite::WriteToFile() {
    const std::string& name = job_.burner.ISOFileName;
    auto image = platform::File::create(name);
    if (!image) {
        StopWith(job_.reader, fmt::format(fmt::runtime(messages::kCantCreateFile), name));
        return;
    }
    std::vector<std::unique_ptr<TCacheBlock>> blocks;
    std::vector<std::span<const uint8_t>> pieces;
    // NextBlocks hands out up to kGatherBlocks queued blocks per call; a false return ends the
    // loop.
    while (NextBlocks(job_.reader, job_.state, blocks, kGatherBlocks)) {
        pieces.clear();
        for (const auto& block : blocks) {
            // Only the first Length bytes of each block's buffer are written and counted in
            // BytesWritten.
            pieces.push_back(std::span(block->Data).first(static_cast<std::size_t>(block->Length)));
            job_.state.BytesWritten += block->Length;
        }
        // A full disk must not end as a complete image.
        if (!image->write(pieces)) {
            StopWith(job_.reader, fmt::format(fmt::runtime(messages::kCantWriteFile), name));
            return;
        }
        if (job_.state.Digest) {
            // The digest gets the same pieces as the file, and only once the write returned
            // success, so it covers exactly what reached the file.
            for (const auto& piece : pieces) job_.state.Digest->Add(piece);
        }
    }
    // A failing close is reported only when no earlier error stands, so the first cause is the one
    // kept.
    if (!image->close() && job_.reader.ErrorText().empty())
        StopWith(job_.reader, fmt::format(fmt::runtime(messages::kCantWriteFile), name));
}

void TThWrite::WriteToDisc() {
    TvxCDBurner& burner = job_.burner;
    // The claim is held until the function's scope ends.
    const RecorderClaim claim(burner);
    if (claim.InUseElsewhere()) {
        StopWith(job_.reader, std::string(kRecorderInUse));
        return;
    }
    const uint8_t media = drive::MediaTypeCode(burner);
    drive::SetCurrentMediaType(media);
    uint32_t sessionStart = 0;
    // When preparation refuses, nothing is written; otherwise sessionStart has been filled in by
    // it.
    if (PrepareDrive(media, sessionStart)) {
        BlockWriter writer(burner, job_.reader, job_.state, job_.options, media, sessionStart, kBusyRetryMs);
        // The device handle is kept open across the WRITE commands, and the setting goes back to
        // false after the write, also when preparation refused.
        SetKeepHandleOpen(true);
        writer.WriteAll();
        Finish(media, sessionStart, writer);
    }
    SetKeepHandleOpen(false);
    if (TransportName() == "KTASPI32") ReinitializeASPI();
}

bool TThWrite::PrepareDrive(uint8_t media, uint32_t& sessionStart) {
    TvxCDBurner& burner = job_.burner;
    const auto& sleep = job_.options.sleep;
    if (media != kDVDRAM) drive::StartStopUnit(burner, false);
    if (media != kDVDPlusRW) drive::RezeroUnit(burner);
    if (media != kDVDRAM) drive::SetCDSpeed(burner, burner.ReadSpeed, burner.WriteSpeed);
    drive::WaitUntilReady(burner, kSetupReadyMs, kSetupPollMs, sleep);
    const auto refusal = DiscNotReadyForWriting(burner, media, burner.TestWrite, job_.options.overwrite, sleep,
                                                [this](int percent) { job_.state.FormatPercent = percent; });
    job_.state.FormatPercent = -1;
    if (refusal) {
        StopWith(job_.reader, *refusal);
        return false;
    }
    const uint16_t speed = drive::ReadCurrentWriteSpeed(burner);
    // Sent before the next writable address is read, so the drive reports the addresses of a
    // session that may be the last; the result is not checked here, unlike the later send for a
    // test write.
    WriteParametersToClose(burner, media);
    // An earlier write's empty reservation takes the session (the layout put it there).
    const auto reserved = drive::EmptyReservedTrack(burner, media);
    if (!SessionWhereLaidOut(media, reserved, sessionStart)) return false;
    const uint64_t blocks = iso::ImageSizeBlocks(burner);
    // With an empty reservation the free room is that reservation's; otherwise the free blocks are
    // counted from the session start.
    const auto free = reserved ? std::optional<uint32_t>(ReservedRoom(*reserved)) : FreeBlocksFrom(burner, media, sessionStart);
    if (const auto refusal = SpaceRefusal(blocks, free)) {
        StopWith(job_.reader, *refusal);
        return false;
    }
    if (drive::IsDVDRFamily(media)) {
        // A DVD-R family disc gets a track reserved with a size taken from the image, unless an
        // empty reservation is already there, in which case 0 is passed.
        PrepareDVDTrack(burner, reserved ? 0 : ReservationBlocks(blocks, burner.TestWrite), job_.options.localTime());
        drive::WaitUntilReady(burner, kSetupReadyMs, kSetupPollMs, sleep);
    }
    // The page the WRITEs go under: a drive that refuses the test write would record.
    if (burner.TestWrite && !WriteParametersToClose(burner, media)) {
        StopWith(job_.reader, TestWriteRefused(burner));
        return false;
    }
    // OPC information is sent only for a real write with PerformOPC set, and never for DVD-RAM.
    if (media != kDVDRAM && !burner.TestWrite && burner.PerformOPC) drive::SendOPCInformation(burner);
    AnnounceWrite(burner, media, speed, burner.TestWrite);
    return true;
}

// The image's every extent counts from the block it was laid out for: on a
// sequential disc it is written only where the drive will put it.
bool TThWrite::SessionWhereLaidOut(uint8_t media, const std::optional<drive::ReservedTrack>& reserved,
                                   uint32_t& sessionStart) {
    TvxCDBurner& burner = job_.burner;
    const auto next = drive::ReadNextWritable(burner, burner.TestWrite, burner.UnderrunProtection, media,
                                              job_.options.sleep);
    // The layout's SessionStart is the block every extent of the image was computed from.
    const uint32_t laidOut = burner.Layout.SessionStart;
    // Random-access media are rewritten in place from the block of the layout.
    if (drive::IsRandomAccess(media)) {
        sessionStart = laidOut;
        return true;
    }
    // On sequential media the drive decides: the start of a reserved track, otherwise the next
    // writable address, or 0 when none could be read. An image laid out for block 0 on a disc
    // reporting another address is refused, and nothing is written.
    sessionStart = reserved ? reserved->start : next.value_or(0);
    if (sessionStart == laidOut) return true;
    StopWith(job_.reader, fmt::format(fmt::runtime(messages::kSessionMoved), sessionStart, laidOut));
    return false;
}

void TThWrite::Finish(uint8_t media, uint32_t sessionStart, BlockWriter& writer) {
    TvxCDBurner& burner = job_.burner;
    writer.ReadBuffer();
    // Flush is told whether the medium is of the DVD-R family and gets a callback that raises the
    // burner's DoFinalizingTrack.
    writer.Flush(drive::IsDVDRFamily(media), [&burner] { burner.DoFinalizingTrack(); });
    // The buffer figures are zeroed once the drive's buffer has been flushed, so the last values
    // of the write are not left standing.
    burner.DeviceBufferSize = 0;
    burner.DeviceFreeBufferSize = 0;
    // After a failure the session stays open and the drive as it is.
    if (!job_.reader.ErrorText().empty()) return;
    // The session is closed here only on a real write with FinalizeTrack set and neither a DVD-R
    // family medium nor DVD-RAM.
    const bool closes = !burner.TestWrite && !drive::IsDVDRFamily(media) && media != kDVDRAM && burner.FinalizeTrack;
    if (closes) {
        // Sent again with the user's FinalizeDisc, since PrepareDrive sent it forced on; the close
        // then follows the user's choice.
        drive::WriteParameters(burner, burner.TestWrite, burner.UnderrunProtection, media);
        if (!writer.CloseSession()) {
            StopWith(job_.reader, SessionNotClosed(burner));
            return;
        }
    }
    // Closing can take long: the ready wait gets up to 240,000 ms, polled every 5,000 ms, so about
    // 48 polls.
    drive::WaitUntilReady(burner, kCloseReadyMs, kClosePollMs, job_.options.sleep);
    writer.ReadBuffer();
    const ExpectedSession expected{.media = media,
                                   .start = sessionStart,
                                   .blocks = writer.BlocksWritten(),
                                   .closed = burner.FinalizeTrack,
                                   .finalized = burner.FinalizeDisc,
                                   .testWrite = burner.TestWrite};
    // The disc is checked against the start, block count, close, finalize and test-write state
    // expected; any text returned fails the write.
    if (const auto missing = WrittenSessionMissing(burner, expected)) {
        StopWith(job_.reader, *missing);
        return;
    }
    ReturnToNeutralState(burner);
    // A rezero follows only on media that are not of the DVD-R family, DVD-RAM or DVD+RW.
    if (!drive::IsDVDRFamily(media) && media != kDVDRAM && media != kDVDPlusRW) drive::RezeroUnit(burner);
}

}  // namespace tavrin::writing

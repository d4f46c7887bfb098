// burn and burn-iso: a compilation of local files and folders as a new session on
// the disc in a recorder, or an existing image file from block 0 of an empty disc.
// Both succeed only when the writer's completion report carried no error.
#include <fmt/format.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <system_error>

#include "cli/add_report.h"
#include "cli/commands.h"
#include "cli/compilation_sources.h"
#include "cli/device_session.h"
#include "cli/entry_lines.h"
#include "cli/verify_job.h"
#include "cli/write_job.h"
#include "engine/compilation/burner.h"
#include "engine/compilation/date_time.h"
#include "engine/drive/media_info.h"
#include "engine/drive/media_types.h"
#include "engine/drive/mmc_commands.h"
#include "engine/iso/layout.h"
#include "engine/platform/local_time.h"
#include "engine/sessions/import.h"
#include "engine/writing/disc_writer.h"
#include "engine/writing/recorder_claim.h"
#include "engine/writing/verify.h"
#include "engine/writing/writer_state.h"

namespace tavrin::cli {
namespace {

constexpr int32_t kMegabyte = 1048576;

// The speed in CD factors, as the drive is sent it: the option counts in the
// unit of the disc in the drive.
uint16_t WriteSpeedFactor(TSCSIDevice& device, uint16_t speed) {
    if (speed == 0) return 0;
    const uint8_t media = drive::MediaTypeCode(device);
    const unsigned factor = unsigned{speed} * drive::MediaFactor(media);
    if (factor > kLargestSpeedFactor)
        throw UsageError(fmt::format("--speed {} is beyond the fastest speed a drive can be asked for on {}", speed,
                                     drive::IsCDFamily(media) ? "CD" : "DVD"));
    return static_cast<uint16_t>(factor);
}

// Only what was asked for differs from the component's defaults. The speed is
// sent by the writer when it sets the drive up.
void ApplyBurnOptions(TvxCDBurner& burner, const BurnOptions& burn) {
    burner.WriteSpeed = WriteSpeedFactor(burner, burn.speed);
    burner.TestWrite = burn.test;
    burner.FinalizeDisc = burn.finalize;
    burner.PerformOPC = burn.opc;
    burner.UnderrunProtection = !burn.noUnderrunProtection;
    if (burn.cacheMegabytes) burner.SetCacheSize(*burn.cacheMegabytes * kMegabyte);
}

void Burn(TvxCDBurner& burner, writing::DiscWriter& writer, const std::function<bool()>& start) {
    WriteOutcome outcome = RunWriteJob(burner, writer, start);
    if (outcome.error.find("allow overwriting to replace it") != std::string::npos) outcome.error += " (--overwrite)";
    ThrowUnlessCompleted(outcome);
    fmt::print("{}\n", burner.TestWrite ? "test write done: nothing was recorded" : "burned");
    std::fflush(stdout);
}

// A test write records nothing that could be read back.
void RefuseVerifyOfTestWrite(bool verify, bool test) {
    if (verify && test) throw UsageError("--verify reads the session back, and a test write records nothing");
}

// What a block of an image burned from block 0 holds: the session read back from the
// disc names its files (an image carries no layout of ours).
std::string ImageBlockOwner(TvxCDBurner& burner, uint64_t block) {
    burner.Layout = TSessionLayout{};
    EmptyCompilation(burner);
    if (!sessions::ImportSession(burner, 1, burner.Root())) return {};
    return writing::BlockOwner(burner, block);
}

// The session is on the disc: a tray that does not open is only worth a warning.
void Eject(TvxCDBurner& burner) {
    if (drive::StartStopUnit(burner, true)) {
        fmt::print("ejected\n");
        return;
    }
    fmt::print(stderr, "warning: the tray could not be opened{}\n",
               burner.LastError.empty() ? "" : ": " + Shown(burner.LastError));
}

}  // namespace

void RunBurn(const Options& options) {
    RefuseVerifyOfTestWrite(options.burn.verify, options.burn.test);
    const drive::SleepFn waits = DriveWaits();
    DeviceSession session(options);
    session.Select(options.device);
    TvxCDBurner& burner = session.burner();
    ShowDebugLines(burner, options.verbose);
    std::size_t leftOut = 0;
    {
        // From the import of the last session, or else the disc checks of the
        // layout, to the read-back of the new session: a job of another program in
        // between would change where this one goes. Sources that are not there are
        // named before that.
        std::optional<writing::RecorderClaim> claim;
        if (options.burn.importSession) claim.emplace(ClaimRecorder(burner));
        BuildCompilation(burner, options.compilation, options.burn.importSession);
        if (!claim) claim.emplace(ClaimRecorder(burner));
        if (options.compilation.showLayout) PrintLayout(burner);
        leftOut = ReportAddNotes(burner, options.compilation.skipUnsupported);
        ApplyBurnOptions(burner, options.burn);

        // Laid out at the disc's next writable address: the session's extents are
        // absolute disc addresses.
        const TDateTime now = compilation::DateTimeFromLocal(platform::LocalNow());
        if (!iso::Prepare(burner, false, now, waits))
            throw CommandFailure(burner.Layout.Refusal.empty()
                                     ? std::string("the compilation cannot be laid out for the disc")
                                     : Shown(burner.Layout.Refusal));
        fmt::print("session start: {}\n", burner.Layout.SessionStart);
        fmt::print("blocks: {}\n", iso::ImageSizeBlocks(burner));
        std::fflush(stdout);
        // An imported session's files are kept in the new volume: that import is the user's word.
        const bool overwrite = options.burn.overwrite || options.burn.importSession.has_value();
        writing::DiscWriter writer(burner, writing::WriterOptions{
                                               .sleep = waits, .overwrite = overwrite, .digest = options.burn.verify});
        Burn(burner, writer, [&] { return writer.BurnCD(); });
        if (options.burn.verify)
            VerifyWrittenSession(
                burner, writer, [&burner](uint64_t block) { return writing::BlockOwner(burner, block); }, waits);
        // Only once the files are on the disc (and read back as sent, when asked) do they
        // count as burned.
        if (options.compilation.archiveOnly && !burner.TestWrite) burner.ResetArchiveAttributes();
    }
    // The tray is unlocked again before it is opened.
    if (options.burn.eject) Eject(burner);
    ReportLeftOutAtEnd(leftOut);
}

void RunBurnIso(const Options& options) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(options.burnIso.image, error))
        throw UsageError(fmt::format("no such image file: {}", options.burnIso.image));
    const drive::SleepFn waits = DriveWaits();
    DeviceSession session(options);
    session.Select(options.device);
    TvxCDBurner& burner = session.burner();
    ShowDebugLines(burner, options.verbose);
    const std::string image = GbkOf(options.burnIso.image, "image file name");
    // The write and the read-back of the session, with no other program's job between.
    const writing::RecorderClaim claim = ClaimRecorder(burner);
    writing::DiscWriter writer(burner, writing::WriterOptions{.sleep = waits,
                                                              .overwrite = options.burnIso.overwrite,
                                                              .digest = options.burnIso.verify});
    Burn(burner, writer, [&] { return writer.BurnISO(image); });
    if (options.burnIso.verify)
        VerifyWrittenSession(burner, writer, [&burner](uint64_t block) { return ImageBlockOwner(burner, block); },
                             waits);
}

}  // namespace tavrin::cli

// erase: blanks or formats the rewritable disc in a recorder, showing the
// progress estimate while the drive works. Succeeds only when the erase
// reported no error.
#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "cli/commands.h"
#include "cli/compilation_sources.h"
#include "cli/device_session.h"
#include "cli/progress_line.h"
#include "cli/write_job.h"
#include "engine/drive/media_info.h"
#include "engine/drive/media_types.h"
#include "engine/writing/erase.h"

namespace tavrin::cli {
namespace {

// How often the estimate is read: the line itself is shown less often.
constexpr auto kPollInterval = std::chrono::milliseconds(100);

const char* MediaName(uint8_t code) {
    return code < drive::MediaTypeNames.size() ? drive::MediaTypeNames[code] : "UNKNOWN";
}

// Nothing is sent to a disc that cannot be blanked or formatted. The disc
// information waits for a drive still spinning up, so that a rewritable disc
// just put in is not taken for a write-once one.
void RefuseUnlessErasable(TSCSIDevice& device, const drive::SleepFn& waits) {
    const drive::TDisc disc = drive::GetDiscInfo(device, waits);
    if (disc.DiscPresent == 0) throw CommandFailure("the disc could not be erased: the recorder holds no disc");
    const uint8_t media = drive::MediaTypeCode(device);
    if (disc.Erasable != 0 || media == drive::media::kDVDRAM) return;
    throw CommandFailure(fmt::format("the disc could not be erased: {} is not a rewritable disc", MediaName(media)));
}

}  // namespace

void RunErase(const Options& options) {
    const drive::SleepFn waits = DriveWaits();
    DeviceSession session(options);
    session.Select(options.device);
    TSCSIDevice& device = session.device();
    RefuseUnlessErasable(device, waits);
    std::atomic<int> reports{0};
    std::atomic<bool> failed{false};
    writing::DiscEraser eraser(device, [&](bool withError) {
        ++reports;
        failed = withError;
    }, waits);
    const bool started = eraser.EraseDisc(options.erase.full ? 0 : writing::kQuickErase);
    {
        ProgressLine progress(ProgressLine::OnTerminal());
        while (started && eraser.Erasing()) {
            progress.Show(fmt::format("erasing {}%", eraser.EraseProgress()));
            std::this_thread::sleep_for(kPollInterval);
        }
        eraser.WaitDone();
        if (started && !failed) progress.Finish("erasing 100%");
    }
    // A refusal before the start says why; the drive's own failure is in the log.
    if (!started && !device.LastError.empty())
        throw CommandFailure("the disc could not be erased: " + Shown(device.LastError));
    if (!started || failed || reports != 1) throw CommandFailure("the disc could not be erased");
    fmt::print("erased\n");
}

}  // namespace tavrin::cli

// verify: a session of the disc (the last, or --session N) against a local folder,
// file by file and byte for byte (the files missing from the folder, those only the
// folder has, and those whose bytes differ are listed), or against an image file,
// block by block from the session's start (the runs of blocks that differ are
// listed, with the file they belong to). Succeeds only when the two are equal.
#include <fmt/format.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "cli/commands.h"
#include "cli/compilation_sources.h"
#include "cli/device_session.h"
#include "cli/disc_tree.h"
#include "cli/verify_job.h"
#include "cli/write_job.h"
#include "engine/compilation/burner.h"
#include "engine/sessions/compare_folder.h"
#include "engine/sessions/import.h"
#include "engine/writing/verify.h"

namespace tavrin::cli {
namespace {

// The runs of blocks listed before the rest is only counted.
constexpr std::size_t kListedRuns = 50;

void PrintPaths(const char* label, const std::vector<std::string>& paths) {
    for (const std::string& path : paths) fmt::print("{}: {}\n", label, Shown(path));
}

// FOLDER=DIR names a folder of the session; a plain DIR (or one that exists with
// its "=") is compared with the root.
std::pair<std::string, std::string> FolderAndDirectory(const std::string& argument) {
    std::error_code error;
    const auto equals = argument.find('=');
    if (equals == std::string::npos || std::filesystem::exists(argument, error)) return {"", argument};
    return {argument.substr(0, equals), argument.substr(equals + 1)};
}

void VerifyFolder(TvxCDBurner& burner, const Options& options, const drive::SleepFn& waits) {
    const auto [discFolder, local] = FolderAndDirectory(options.verify.folder);
    std::error_code error;
    if (!std::filesystem::is_directory(local, error)) throw UsageError(fmt::format("no such folder: {}", local));
    const std::string localGbk = GbkOf(local, "folder name");
    ImportForBrowsing(burner, options);
    const auto item = FindOnDisc(burner, discFolder);
    if (!item || item->folder == nullptr || (item->entry != nullptr && !item->entry->IsSubdirectory()))
        throw CommandFailure(fmt::format("no such folder in the session: {}", discFolder));

    const writing::VerifyOptions verify{.sleep = waits};
    sessions::FolderComparison comparison;
    const bool interrupted = RunVerifyJob([&](writing::VerifyState& state) {
        comparison = sessions::CompareWithFolder(burner, item->folder, localGbk, verify, state);
    });
    if (interrupted || comparison.aborted) throw CommandFailure("OPERATION ABORTED BY USER", kAborted);
    PrintPaths("missing", comparison.missing);
    PrintPaths("extra", comparison.extra);
    PrintPaths("different", comparison.different);
    PrintPaths("unreadable", comparison.unreadable);
    std::fflush(stdout);
    const std::size_t differences = comparison.missing.size() + comparison.extra.size() +
                                    comparison.different.size() + comparison.unreadable.size();
    if (differences > 0)
        throw CommandFailure(fmt::format("{} difference{} between the session and {}, see above", differences,
                                         differences == 1 ? "" : "s", local));
    fmt::print("verified: {} files equal to {}\n", comparison.files, local);
}

void VerifyImage(TvxCDBurner& burner, const Options& options, const drive::SleepFn& waits) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(options.verify.image, error))
        throw UsageError(fmt::format("no such image file: {}", options.verify.image));
    const std::string image = GbkOf(options.verify.image, "image file name");
    ShowDebugLines(burner, options.verbose);
    const auto start = sessions::SessionStartBlock(burner, static_cast<int8_t>(options.session.session));
    if (!start) throw CommandFailure("the disc holds no such session");
    // The session's own tree names the files of the blocks that differ; a session
    // whose tree cannot be read is still compared.
    EmptyCompilation(burner);
    const bool named = sessions::ImportSession(burner, static_cast<int8_t>(options.session.session), burner.Root());
    const writing::VerifyOptions verify{
        .sleep = waits,
        .owner = [&burner, named](uint64_t block) { return named ? writing::BlockOwner(burner, block) : ""; }};

    writing::ImageComparison comparison;
    const bool interrupted = RunVerifyJob([&](writing::VerifyState& state) {
        comparison = writing::CompareWithImage(burner, *start, image, verify, state);
    });
    if (interrupted || comparison.aborted) throw CommandFailure("OPERATION ABORTED BY USER", kAborted);
    for (std::size_t i = 0; i < comparison.differences.size() && i < kListedRuns; ++i) {
        const auto [first, count] = comparison.differences[i];
        const std::string owner = verify.owner(first);
        const std::string blocks = count == 1 ? fmt::format("block {}", first)
                                              : fmt::format("blocks {}-{}", first, first + count - 1);
        fmt::print("different: {}{}\n", blocks, owner.empty() ? "" : " (" + Shown(owner) + ")");
    }
    if (comparison.differences.size() > kListedRuns)
        fmt::print("different: {} more runs of blocks\n", comparison.differences.size() - kListedRuns);
    std::fflush(stdout);
    if (!comparison.text.empty()) throw CommandFailure(Shown(comparison.text));
    fmt::print("verified: {} blocks from block {} equal to {}\n", comparison.blocks, *start, options.verify.image);
}

}  // namespace

void RunVerify(const Options& options) {
    if (options.verify.folder.empty() == options.verify.image.empty())
        throw UsageError("verify takes a folder or --image FILE, one of them");
    const drive::SleepFn waits = DriveWaits();
    DeviceSession session(options);
    session.Select(options.device);
    TvxCDBurner& burner = session.burner();
    // Its reads would disturb another program's write.
    const writing::RecorderClaim claim = ClaimRecorder(burner);
    if (!options.verify.image.empty()) {
        VerifyImage(burner, options, waits);
    } else {
        VerifyFolder(burner, options, waits);
    }
}

}  // namespace tavrin::cli

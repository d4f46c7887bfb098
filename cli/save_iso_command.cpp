// save-iso: builds a compilation from local files and folders, as the application
// adds them, lays it out for an image file and writes the image: through the
// read-ahead cache and the writer thread, or with --quick on this thread. No
// recorder is involved, so no transport is started.
#include <fmt/format.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "cli/add_report.h"
#include "cli/commands.h"
#include "cli/compilation_sources.h"
#include "cli/entry_lines.h"
#include "cli/verify_job.h"
#include "cli/write_job.h"
#include "engine/compilation/burner.h"
#include "engine/iso/layout.h"
#include "engine/writing/disc_writer.h"
#include "engine/platform/file.h"
#include "engine/writing/io_error.h"
#include "engine/writing/verify.h"

namespace tavrin::cli {
namespace {

constexpr const char* kAlterImageVariable = "TAVRIN_TEST_ALTER_IMAGE_BLOCK";

// The quick save reports a failing file operation by throwing; it raises
// OnWriteDone only when the image is complete.
void SaveQuick(TvxCDBurner& burner, writing::DiscWriter& writer, const std::string& fileName) {
    bool done = false;
    std::string failure;
    burner.OnWriteDone = [&](TvxCDBurner&, const std::string& error) {
        done = true;
        failure = error;
    };
    try {
        writer.SaveISO(fileName, true);
    } catch (const IOError& e) {
        throw CommandFailure(fmt::format("{}: {}", Shown(e.Path()), e.Reason()));
    }
    burner.OnWriteDone = nullptr;
    if (!done) throw CommandFailure("the image was not completed");
    if (!failure.empty()) throw CommandFailure(Shown(failure));
}

void SaveThreaded(TvxCDBurner& burner, writing::DiscWriter& writer, const std::string& fileName) {
    ThrowUnlessCompleted(RunWriteJob(burner, writer, [&] { return writer.SaveISO(fileName, false); }));
}

// The test seam of save-iso --verify: TAVRIN_TEST_ALTER_IMAGE_BLOCK=N changes a byte
// of block N of the image between its write and its read-back, as a file system that
// lost data would; so the suite needs no race with the program.
void AlterImageForTest(const std::string& fileName) {
    const char* text = std::getenv(kAlterImageVariable);
    if (text == nullptr || *text == '\0') return;
    char* end = nullptr;
    const unsigned long long block = std::strtoull(text, &end, 10);
    if (*end != '\0') throw CommandFailure(fmt::format("{} '{}' is not a block number", kAlterImageVariable, text));
    auto image = platform::File::openReadWrite(fileName);
    std::array<uint8_t, 1> byte{};
    const uint64_t at = block * kBlockBytes;
    if (!image || image->readAt(at, byte) != std::optional<std::size_t>(1) || !image->seek(at))
        throw CommandFailure(fmt::format("{}: the image has no block {}", kAlterImageVariable, block));
    byte[0] ^= 0xFF;
    if (!image->write(byte) || !image->close())
        throw CommandFailure(fmt::format("{}: block {} cannot be changed", kAlterImageVariable, block));
}

// The image file read back against the digest of the bytes written into it.
void VerifyImage(TvxCDBurner& burner, const writing::DiscWriter& writer, const std::string& fileName) {
    const auto written = writer.Written();
    if (!written) throw CommandFailure("nothing was written that could be verified");
    AlterImageForTest(fileName);
    writing::VerifyOptions options;
    options.owner = [&burner](uint64_t block) { return writing::BlockOwner(burner, block); };
    writing::VerifyOutcome outcome;
    const bool interrupted = RunVerifyJob(
        [&](writing::VerifyState& state) { outcome = writing::VerifyImageFile(fileName, *written, options, state); });
    ReportVerify(outcome, interrupted);
}

}  // namespace

void RunSaveIso(const Options& options) {
    const SaveIsoOptions& save = options.saveIso;
    TvxCDBurner burner;
    ShowDebugLines(burner, options.verbose);
    BuildCompilation(burner, options.compilation);
    if (options.compilation.showLayout) PrintLayout(burner);
    const std::size_t leftOut = ReportAddNotes(burner, options.compilation.skipUnsupported);
    const std::string fileName = GbkOf(save.output, "image file name");

    if (!iso::Prepare(burner, true)) throw CommandFailure("the compilation cannot be laid out as an image");
    writing::DiscWriter writer(burner, writing::WriterOptions{.digest = save.verify});
    if (save.quick) {
        SaveQuick(burner, writer, fileName);
    } else {
        SaveThreaded(burner, writer, fileName);
    }
    fmt::print("image: {}\n", save.output);
    fmt::print("blocks: {}\n", iso::ImageSizeBlocks(burner));
    fmt::print("folders: {}\n", burner.DirsCount());
    fmt::print("files: {}\n", burner.FilesCount() - burner.DirsCount());
    std::fflush(stdout);
    if (save.verify) VerifyImage(burner, writer, fileName);
    ReportLeftOutAtEnd(leftOut);
}

}  // namespace tavrin::cli

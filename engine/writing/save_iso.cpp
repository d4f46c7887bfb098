#include "engine/writing/save_iso.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/compilation/texts.h"
#include "engine/platform/file.h"
#include "engine/writing/disc_writer.h"
#include "engine/writing/io_error.h"

namespace tavrin::writing {

namespace {

constexpr std::string_view kUnknownReason = "the operation failed";

// Files of the table whose data the image carries: not directories, not data that
// lies on a disc already, and files with a source and at least one byte.
bool HasDataToWrite(const TFEntry& entry) {
    if (entry.IsSubdirectory() || (entry.Attr & platform::kAttrDirectory) != 0) return false;
    return !entry.Imported && !entry.SourcePath.empty() && entry.Size > 0;
}

// The image being written, with the bytes it holds: each file's start is checked
// against the layout without asking the system for the position.
class ImageOut {
public:
    ImageOut(std::string_view fileName, BlockDigest* digest)
        : name_(fileName), file_(Create(fileName)), digest_(digest) {}

    void Write(std::span<const uint8_t> bytes) {
        errno = 0;
        if (!file_.write(bytes)) throw IOErrorFromSystem(name_, errno, kUnknownReason);
        bytes_ += bytes.size();
        if (digest_ != nullptr) digest_->Add(bytes);
    }
    uint64_t Block() const { return bytes_ / kBlockBytes; }
    void Close() {
        errno = 0;
        if (!file_.close()) throw IOErrorFromSystem(name_, errno, kUnknownReason);
    }

private:
    static platform::File Create(std::string_view fileName) {
        errno = 0;
        auto image = platform::File::create(fileName);
        if (!image) throw IOErrorFromSystem(fileName, errno, kUnknownReason);
        return *std::move(image);
    }

    const std::string_view name_;
    platform::File file_;
    BlockDigest* const digest_;
    uint64_t bytes_ = 0;
};

// A file that does not start at its extent is only traced: the layout and the file
// table disagree, and the save goes on as the table says.
void CheckPosition(TvxCDBurner& burner, const ImageOut& image, const TFEntry& entry) {
    const uint64_t block = image.Block();
    const uint64_t expected = uint64_t{burner.Layout.FirstFileBlock} + entry.IsoExtent;
    if (block == expected) return;
    burner.DebugMsg(fmt::format("{}{} {} {}<>{}", compilation::texts::kNote, kInternalError0004, entry.SourcePath,
                                expected, block),
                    kDebugImage);
}

// Copies the entry's Size bytes, chunk by chunk, each written in whole blocks so that
// the tail of the last block is zero. The size is counted in 64 bits.
void CopyFileData(platform::File& source, ImageOut& image, const TFEntry& entry, std::vector<uint8_t>& chunk) {
    uint64_t left = entry.Size;
    while (left > 0) {
        const std::size_t n = static_cast<std::size_t>(std::min<uint64_t>(chunk.size(), left));
        // Only the tail of the last block goes out: zeroing the rest of the chunk
        // would cost a whole chunk for every small file.
        const std::size_t sent = static_cast<std::size_t>(BlockRounded(n));
        std::fill(chunk.begin() + static_cast<std::ptrdiff_t>(n), chunk.begin() + static_cast<std::ptrdiff_t>(sent),
                  uint8_t{0});
        errno = 0;
        const auto got = source.read(std::span(chunk.data(), n));
        if (!got) throw IOErrorFromSystem(entry.SourcePath, errno, kUnknownReason);
        if (*got < n) throw IOError(entry.SourcePath, std::string(kSourceShorter));
        image.Write(std::span<const uint8_t>(chunk.data(), sent));
        left -= n;
    }
}

void WriteFile(TvxCDBurner& burner, ImageOut& image, const TFEntry& entry, std::vector<uint8_t>& chunk) {
    errno = 0;
    auto source = platform::File::openRead(entry.SourcePath);
    if (!source) throw IOErrorFromSystem(entry.SourcePath, errno, kUnknownReason);
    CheckPosition(burner, image, entry);
    CopyFileData(*source, image, entry, chunk);
}

void SaveQuick(TvxCDBurner& burner, std::string_view fileName, BlockDigest* digest) {
    ImageOut image(fileName, digest);
    image.Write(burner.HeaderStream);
    std::vector<uint8_t> chunk(kQuickChunkBytes);
    for (const auto& entry : burner.Tree().Files()) {
        if (HasDataToWrite(*entry)) WriteFile(burner, image, *entry, chunk);
    }
    image.Close();
    burner.DoWriteDone("");
}

}  // namespace

void SaveISO(TvxCDBurner& burner, std::string_view FileName, bool Quick, BlockDigest* digest) {
    if (!Quick) {
        DiscWriter writer(burner);
        writer.SaveISO(std::string(FileName), false);
        writer.WaitDone();
        return;
    }
    SaveQuick(burner, FileName, digest);
}

}  // namespace tavrin::writing

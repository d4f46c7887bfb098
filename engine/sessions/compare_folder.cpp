/*
 * Compares a session's folder tree on the disc with a local folder. CompareWithFolder first sums
 * the session's file bytes as the progress total. Comparison::Folder then walks each disc folder
 * and matches its entries by exact name against the local listing, sorting names into missing,
 * extra and different. Files of equal size are read from the disc in chunks of up to perRead_
 * blocks and compared with the local file. AbortRequested is polled between entries and between
 * chunks.
 */
#include "engine/sessions/compare_folder.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <span>

#include "engine/platform/directory.h"
#include "engine/platform/file.h"

namespace tavrin::sessions {
namespace {

// BlocksOf rounds up: 5000 bytes take 3 blocks.
constexpr uint64_t kBlock = 2048;

uint64_t BlocksOf(uint64_t bytes) { return (bytes + kBlock - 1) / kBlock; }

bool IsFolder(const platform::SearchRecord& record) { return (record.attr & platform::kAttrDirectory) != 0; }

class Comparison {
public:
    // perRead_ is at least 1, and both buffers are sized once; perRead_ only ever shrinks
    // afterwards, so they stay large enough.
    Comparison(TvxCDBurner& burner, const writing::VerifyOptions& options, writing::VerifyState& state)
        : burner_(burner),
          options_(options),
          state_(state),
          perRead_(std::max<uint32_t>(options.blocksPerRead, 1)),
          disc_(std::size_t{perRead_} * kBlock),
          local_(disc_.size()) {}

    // A folder reached at depth kMaxDepth counts nothing, which bounds the recursion.
    uint64_t Bytes(PDirEntry dir, int depth = 0) const {
        uint64_t bytes = 0;
        int kind = 0;
        PFileEntry cursor = nullptr;
        while (depth < kMaxDepth && burner_.GetNextEntry(dir, kind, cursor)) {
            bytes += cursor->IsSubdirectory() ? Bytes(cursor->Dir, depth + 1) : cursor->Size;
        }
        return bytes;
    }

    void Folder(PDirEntry dir, const std::string& local, const std::string& path, int depth = 0) {
        // Matched names are erased, so what is left at the end is exactly the local-only names, in
        // sorted order.
        std::map<std::string, platform::SearchRecord> locals;
        if (const auto listing = platform::ListDirectory(local)) {
            for (const auto& record : listing->entries) {
                if (record.name != "." && record.name != "..") locals.emplace(record.name, record);
            }
        } else {
            // The walk goes on with an empty listing, so every disc entry of this folder is then
            // reported missing.
            result_.unreadable.push_back((path.empty() ? "/" : path) + ": the local folder cannot be read");
        }
        int kind = 0;
        PFileEntry cursor = nullptr;
        while (burner_.GetNextEntry(dir, kind, cursor)) {
            // An abort returns before the local-only names are listed.
            if (state_.AbortRequested) {
                result_.aborted = true;
                return;
            }
            const TFEntry& entry = *cursor;
            const std::string name = path + "/" + entry.LongName;
            const auto found = locals.find(entry.LongName);
            if (found == locals.end()) {
                result_.missing.push_back(name + (entry.IsSubdirectory() ? "/" : ""));
                // Unmatched entries still add their bytes, so progress can reach TotalBytes.
                state_.BytesVerified += static_cast<int64_t>(entry.IsSubdirectory() ? Bytes(entry.Dir) : entry.Size);
                continue;
            }
            // Copied before the erase invalidates found.
            const platform::SearchRecord record = found->second;
            locals.erase(found);
            const std::string localName = local + "/" + record.name;
            if (entry.IsSubdirectory() != IsFolder(record)) {
                result_.different.push_back(name + (entry.IsSubdirectory() ? "/" : ""));
                state_.BytesVerified += static_cast<int64_t>(entry.IsSubdirectory() ? Bytes(entry.Dir) : entry.Size);
            } else if (entry.IsSubdirectory()) {
                // A folder deeper than kMaxDepth is skipped without any report.
                if (depth < kMaxDepth) Folder(entry.Dir, localName, name, depth + 1);
            } else {
                File(entry, record, localName, name);
            }
        }
        for (const auto& [localName, record] : locals)
            result_.extra.push_back(path + "/" + localName + (IsFolder(record) ? "/" : ""));
    }

    FolderComparison Result() { return std::move(result_); }

private:
    static constexpr int kMaxDepth = 64;

    void File(const TFEntry& entry, const platform::SearchRecord& record, const std::string& local,
              const std::string& path) {
        // Progress is set to counted + Size whatever Same did: counted 4096, Size 10000, a
        // mismatch after 2048 bytes still leaves 14096.
        const int64_t counted = state_.BytesVerified;
        const auto outcome = Same(entry, record, local, path);
        state_.BytesVerified = counted + static_cast<int64_t>(entry.Size);
        if (!outcome) return;  // noted as unreadable or aborted
        if (*outcome) {
            ++result_.files;
        } else {
            result_.different.push_back(path);
        }
    }

    // Equal, different, or none when one side could not be read.
    std::optional<bool> Same(const TFEntry& entry, const platform::SearchRecord& record, const std::string& local,
                             const std::string& path) {
        // Different sizes are different without reading; an empty file is equal without opening
        // it.
        if (record.size() != entry.Size) return false;
        if (entry.Size == 0) return true;
        auto file = platform::File::openRead(local);
        if (!file) {
            result_.unreadable.push_back(path + ": the local file cannot be opened");
            return std::nullopt;
        }
        const int64_t start = state_.BytesVerified;
        uint64_t done = 0;
        while (done < entry.Size) {
            if (state_.AbortRequested) {
                result_.aborted = true;
                return std::nullopt;
            }
            // With perRead_ 16 and 40000 bytes: 32768 bytes, 16 blocks, then 7232 bytes, 4 blocks,
            // of which only 7232 bytes are compared.
            const uint64_t bytes = std::min<uint64_t>(uint64_t{perRead_} * kBlock, entry.Size - done);
            const auto blocks = static_cast<uint32_t>(BlocksOf(bytes));
            if (!writing::ReadDiscBlocks(burner_, uint64_t{entry.IsoExtent} + done / kBlock, blocks, disc_,
                                         options_.sleep, &state_.AbortRequested)) {
                if (state_.AbortRequested) {
                    result_.aborted = true;
                    return std::nullopt;
                }
                // Too large a transfer for the drive or the system: smaller ones from now on.
                if (blocks > writing::kVerifyFallbackBlocksPerRead) {
                    perRead_ = writing::kVerifyFallbackBlocksPerRead;
                    continue;
                }
                result_.unreadable.push_back(path + ": " + burner_.LastError);
                return std::nullopt;
            }
            const auto got = file->read(std::span(local_).first(static_cast<std::size_t>(bytes)));
            if (!got) {
                result_.unreadable.push_back(path + ": the local file cannot be read");
                return std::nullopt;
            }
            // A short local read, a file shrunk since listing, counts as different.
            if (*got != bytes || std::memcmp(disc_.data(), local_.data(), static_cast<std::size_t>(bytes)) != 0)
                return false;
            done += bytes;
            state_.BytesVerified = start + static_cast<int64_t>(done);
        }
        return true;
    }

    TvxCDBurner& burner_;
    const writing::VerifyOptions& options_;
    writing::VerifyState& state_;
    uint32_t perRead_;
    std::vector<uint8_t> disc_;
    std::vector<uint8_t> local_;
    FolderComparison result_;
};

}  // namespace

FolderComparison CompareWithFolder(TvxCDBurner& burner, PDirEntry dir, std::string_view folder,
                                   const writing::VerifyOptions& options, writing::VerifyState& state) {
    // Without a folder the session's root is compared.
    if (dir == nullptr) dir = burner.Root();
    Comparison comparison(burner, options, state);
    state.BytesVerified = 0;
    state.TotalBytes = static_cast<int64_t>(comparison.Bytes(dir));
    comparison.Folder(dir, std::string(folder), "");
    return comparison.Result();
}

}  // namespace tavrin::sessions

// The Linux names, permissions and times of the ISO 9660 tree's records: the
// system-use area of every record, the names a directory's entries take there, and
// the continuation area that holds what a 255-byte record cannot.
#pragma once

#include <cstdint>
#include <ctime>
#include <unordered_map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/compilation/entries.h"
#include "engine/iso/rock_ridge.h"
#include "engine/platform/gbk.h"

namespace tavrin::iso {

inline constexpr std::size_t kMaxRockNameBytes = rock::kMaxNameBytes;

// The continuation areas of a session, packed into whole blocks from startBlock in
// the order the records ask for them; none crosses a block boundary.
class ContinuationArea {
public:
    explicit ContinuationArea(uint32_t startBlock = 0) : startBlock_(startBlock) {}

    struct Place {
        uint32_t block = 0;
        uint32_t offset = 0;
    };
    // Bytes of at most one block.
    Place Add(std::span<const uint8_t> bytes);
    // Whole blocks; none when nothing was added.
    uint64_t SizeBytes() const;
    std::vector<uint8_t> Finish() &&;

private:
    uint32_t startBlock_;
    std::vector<uint8_t> bytes_;
};

// The system-use areas of one layout. The areas depend only on the entries, so that
// the layout sizes the records and the continuation area with one instance before
// anything is placed, and writes them with another that knows where its area starts:
// both must be asked for the same records in the same order.
class RockRidgeRecords {
public:
    RockRidgeRecords(bool keepOwner, std::time_t buildTime, uint32_t continuationBlock = 0);

    // The Linux names of dir's entries in list order, unique (letter case counts),
    // each at most 255 bytes: the entry's local name, else its long name, in UTF-8.
    // None when a name has no UTF-8 form.
    std::optional<std::vector<std::string>> Names(const TDEntry& dir);

    // The system-use bytes of an entry's record, whose other parts take recordBytes;
    // none when they cannot fit it.
    std::optional<std::vector<uint8_t>> EntryArea(const TFEntry& entry, std::string_view name, std::size_t recordBytes);
    // The same for the self (".") or parent ("..") record of dir; the root's self record
    // also marks the tree as carrying the extension.
    std::optional<std::vector<uint8_t>> DotArea(const TDEntry& dir, bool parent, std::size_t recordBytes);

    const ContinuationArea& Continuations() const { return continuations_; }
    ContinuationArea& Continuations() { return continuations_; }

private:
    struct DirectoryFacts {
        const TFEntry* self = nullptr;  // the entry that stands for it in its parent
        uint32_t subdirectories = 0;
        bool listed = false;
    };
    DirectoryFacts& Facts(const TDEntry& dir);
    rock::PosixFields Posix(const TFEntry* entry, const TDEntry* dir, const void* key);
    rock::TimeFields Times(const TFEntry* entry);
    uint32_t Serial(const void* key);
    std::optional<std::vector<uint8_t>> Compose(std::vector<rock::Entry> head, std::vector<rock::Entry> tail,
                                                std::size_t recordBytes);

    bool keepOwner_;
    std::time_t buildTime_;
    ContinuationArea continuations_;
    platform::Converter toUtf8_{platform::Charset::Gbk, platform::Charset::Utf8};
    std::unordered_map<const TDEntry*, DirectoryFacts> facts_;
    std::unordered_map<const void*, uint32_t> serials_;
};

}  // namespace tavrin::iso

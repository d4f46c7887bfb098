// The Linux names and attributes (Rock Ridge) of a directory record read from an
// untrusted disc: the entries of its system-use area and of the continuation areas it
// points to, each area checked to lie inside one block of the disc, none read twice
// and at most a few per record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/platform/posix_attributes.h"

namespace tavrin::sessions {

// Continuation areas followed for one record at most.
inline constexpr int kMaxContinuations = 16;

// Reads one block of the disc into the buffer; false when it cannot.
using RockBlockReader = std::function<bool(uint32_t lba, std::span<uint8_t> block)>;

struct RockFields {
    std::optional<std::string> name;  // UTF-8 bytes as recorded, a usable file name
    bool hasPosix = false;            // PX: mode, owner, group
    bool hasTimes = false;            // TF with a modification time
    platform::PosixAttributes posix;  // times set only with hasTimes
    // A folder a writer moved away for depth: CL in the entry that stands where it
    // belongs (the block of the moved folder), RE in the moved folder's own entry.
    std::optional<uint32_t> childLink;
    bool relocated = false;
};

// Why a part of the fields was not used, for the import's debug lines; each with the
// words of the matching text.
struct RockProblem {
    enum class Kind { BrokenArea, BadContinuation, UnusableName } kind = Kind::BrokenArea;
    uint32_t block = 0;  // of the continuation, for BadContinuation
    uint32_t offset = 0;
    uint32_t length = 0;
    std::string what = {};  // the continuation's fault, or the name
};

// Whether the system-use area of a root's "." record starts with the SP entry that
// marks a disc with Linux names; the bytes every other area skips.
std::optional<std::size_t> RockSignature(std::span<const uint8_t> rootSelfArea);

// The fields of one record's system-use area (skip bytes already left out).
// discBlocks bounds the continuation areas; `reads` counts the blocks read, for the
// import's budget.
RockFields ReadRockFields(std::span<const uint8_t> area, const RockBlockReader& read, uint64_t discBlocks,
                          std::vector<RockProblem>& problems, uint64_t& reads);

}  // namespace tavrin::sessions

/*
 * Collects the Rock Ridge fields of one directory record by walking the entries of its system-use
 * area and then of each CE continuation area it points to, reading each continuation's block
 * through the caller's reader into one reused buffer. NM pieces are joined across all areas into
 * one name, PX and TF fill the POSIX attributes and times, and CL and RE mark relocated folders.
 * Before any continuation is read, FaultOf checks it against the disc size, the areas already read
 * and the continuation limit. Every fault is appended to the caller's problem list rather than
 * failing the record, and each block read attempted is added to the caller's count.
 */
#include "engine/sessions/rock_fields.h"

#include <algorithm>
#include <set>
#include <utility>

#include "engine/compilation/entries.h"
#include "engine/iso/rock_ridge.h"
#include "engine/platform/local_time.h"

namespace tavrin::sessions {

namespace {

namespace rock = iso::rock;

constexpr int kFirstRecordYear = 1900;
constexpr int kSecondsPerOffsetUnit = 15 * 60;
// The time stamps of a TF entry in the order of their flag bits; the long form
// is "YYYYMMDDHHMMSScc" and the offset byte.
constexpr int kTimeKinds = 7;
// Stamps for the other kinds (bits 0, 4, 5 and 6) are stepped over but not kept; bit 7 is the
// long-form flag, not a stamp.
constexpr int kModifyBit = 1, kAccessBit = 2, kAttributesBit = 3;
constexpr std::size_t kLongFormDigits = 16;

// The offset counts 15-minute units east of Greenwich, so subtracting it gives UTC: 12:00 at
// offset 4 becomes 11:00 UTC. On an invalid date, 0 is returned and `valid` tells the caller to
// drop it.
std::time_t WithOffset(const platform::LocalDateTime& local, int8_t offset, bool& valid) {
    const auto utc = platform::TimeOfUtc(local);
    valid = utc.has_value();
    return utc ? *utc - std::time_t{offset} * kSecondsPerOffsetUnit : 0;
}

std::optional<std::time_t> ShortTime(std::span<const uint8_t> b) {
    const platform::LocalDateTime local{.year = kFirstRecordYear + b[0], .month = b[1], .day = b[2],
                                        .hour = b[3], .minute = b[4], .second = b[5]};
    bool valid = false;
    const std::time_t when = WithOffset(local, static_cast<int8_t>(b[6]), valid);
    return valid ? std::optional(when) : std::nullopt;
}

// Only ASCII digits count: any other byte, such as a space, gives none. At most four digits are
// read, so `value` cannot overflow; the caller keeps at + n inside `b`.
std::optional<int> Digits(std::span<const uint8_t> b, std::size_t at, std::size_t n) {
    int value = 0;
    for (std::size_t i = at; i < at + n; ++i) {
        if (b[i] < '0' || b[i] > '9') return std::nullopt;
        value = value * 10 + (b[i] - '0');
    }
    return value;
}

// The hundredths digits at bytes 14 and 15 are not read; only the offset byte after them is used.
std::optional<std::time_t> LongTime(std::span<const uint8_t> b) {
    const auto year = Digits(b, 0, 4), month = Digits(b, 4, 2), day = Digits(b, 6, 2);
    const auto hour = Digits(b, 8, 2), minute = Digits(b, 10, 2), second = Digits(b, 12, 2);
    if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
    const platform::LocalDateTime local{
        .year = *year, .month = *month, .day = *day, .hour = *hour, .minute = *minute, .second = *second};
    bool valid = false;
    const std::time_t when = WithOffset(local, static_cast<int8_t>(b[kLongFormDigits]), valid);
    return valid ? std::optional(when) : std::nullopt;
}

// TF: the modification, access and attribute-change times that are recorded and valid.
void ReadTimes(const rock::ReadEntry& entry, RockFields& fields) {
    if (entry.data.empty()) return;
    const uint8_t flags = entry.data[0];
    const std::size_t width = (flags & rock::tf::kLongForm) != 0 ? rock::tf::kLongTimeBytes : rock::tf::kShortTimeBytes;
    std::size_t at = 1;
    for (int bit = 0; bit < kTimeKinds; ++bit) {
        if ((flags & (1u << bit)) == 0) continue;
        // A truncated entry ends the reading, since later stamps cannot be located; stamps already
        // read are kept.
        if (entry.data.size() < at + width) return;
        const auto stamp = entry.data.subspan(at, width);
        at += width;
        const auto when = width == rock::tf::kLongTimeBytes ? LongTime(stamp) : ShortTime(stamp);
        // An invalid stamp has already advanced `at`, so the stamps after it stay aligned.
        if (!when) continue;
        if (bit == kModifyBit) {
            fields.posix.modified = *when;
            fields.hasTimes = true;
        } else if (bit == kAccessBit) {
            fields.posix.accessed = *when;
        } else if (bit == kAttributesBit) {
            fields.posix.changed = *when;
        }
    }
}

void ReadPosix(const rock::ReadEntry& entry, RockFields& fields) {
    const auto mode = rock::DataField32(entry, rock::px::kMode);
    const auto uid = rock::DataField32(entry, rock::px::kUid);
    const auto gid = rock::DataField32(entry, rock::px::kGid);
    // A PX entry lacking any of the three fields, or with a mode of 0, leaves all of them unset.
    if (!mode || !uid || !gid || *mode == 0) return;
    fields.hasPosix = true;
    fields.posix.mode = *mode;
    fields.posix.uid = *uid;
    fields.posix.gid = *gid;
}

bool UsableName(std::string_view name) {
    return !name.empty() && name.size() <= rock::kMaxNameBytes && name != "." && name != ".." &&
           name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

// Where a CE entry points, if it is an area inside one block of the disc.
struct Continuation {
    uint32_t block = 0;
    uint32_t offset = 0;
    uint32_t length = 0;
};

std::optional<Continuation> ContinuationOf(const rock::ReadEntry& entry) {
    const auto block = rock::DataField32(entry, rock::ce::kBlock);
    const auto offset = rock::DataField32(entry, rock::ce::kOffset);
    const auto length = rock::DataField32(entry, rock::ce::kAreaLength);
    if (!block || !offset || !length) return std::nullopt;
    return Continuation{*block, *offset, *length};
}

// Why the continuation cannot be followed, if it cannot.
std::optional<std::string> FaultOf(const Continuation& next, uint64_t discBlocks,
                                   const std::set<std::pair<uint32_t, uint32_t>>& seen, int followed) {
    // Offset is tested first, so `kBlockBytes - offset` cannot wrap: offset 2000 with length 100
    // is refused, since 100 > 48.
    if (next.offset >= kBlockBytes || next.length > kBlockBytes - next.offset) return "CROSSES ITS BLOCK";
    if (next.block >= discBlocks) return "LIES BEYOND THE DISC";
    if (seen.contains({next.block, next.offset})) return "WAS READ ALREADY";
    if (followed >= kMaxContinuations) return "IS ONE TOO MANY";
    return std::nullopt;
}

}  // namespace

// The SP entry must be the very first one; its data excludes the entry header, hence the
// subtracted kHeaderBytes. The size test covers the two check bytes and one more.
std::optional<std::size_t> RockSignature(std::span<const uint8_t> rootSelfArea) {
    const rock::AreaEntries read = rock::ReadArea(rootSelfArea);
    if (read.entries.empty()) return std::nullopt;
    const rock::ReadEntry& sp = read.entries.front();
    const std::size_t check = rock::sp::kCheck - rock::kHeaderBytes;
    if (!sp.Is("SP") || sp.data.size() < check + 3) return std::nullopt;
    if (sp.data[check] != rock::sp::kCheckFirst || sp.data[check + 1] != rock::sp::kCheckSecond) return std::nullopt;
    return sp.data[rock::sp::kSkip - rock::kHeaderBytes];
}

RockFields ReadRockFields(std::span<const uint8_t> area, const RockBlockReader& read, uint64_t discBlocks,
                          std::vector<RockProblem>& problems, uint64_t& reads) {
    RockFields fields;
    std::string name;
    bool named = false;
    // The buffer is reused for every continuation; `area` points into it, and each area is parsed
    // before the next read overwrites it.
    std::vector<uint8_t> block(kBlockBytes);
    std::set<std::pair<uint32_t, uint32_t>> seen;
    for (int followed = 0;; ++followed) {
        const rock::AreaEntries entries = rock::ReadArea(area);
        if (entries.broken) problems.push_back({.kind = RockProblem::Kind::BrokenArea});
        std::optional<Continuation> next;
        bool stop = false;
        // When an area holds several CE entries, only the last one is followed.
        for (const rock::ReadEntry& entry : entries.entries) {
            if (entry.Is("ST")) {
                // ST ends the whole record, dropping any CE already seen in this area.
                stop = true;
                break;
            }
            // NM entries flagged as current or parent add nothing; the flag byte is skipped and
            // the pieces are concatenated in the order read.
            if (entry.Is("NM") && !entry.data.empty() &&
                (entry.data[0] & (rock::nm::kCurrent | rock::nm::kParent)) == 0) {
                name.append(reinterpret_cast<const char*>(entry.data.data()) + 1, entry.data.size() - 1);
                named = true;
            } else if (entry.Is("PX")) {
                ReadPosix(entry, fields);
            } else if (entry.Is("TF")) {
                ReadTimes(entry, fields);
            } else if (entry.Is("CE")) {
                next = ContinuationOf(entry);
            } else if (entry.Is("CL")) {
                fields.childLink = rock::DataField32(entry, rock::kHeaderBytes);
            } else if (entry.Is("RE")) {
                fields.relocated = true;
            }
        }
        if (stop || !next) break;
        if (const auto fault = FaultOf(*next, discBlocks, seen, followed)) {
            problems.push_back({RockProblem::Kind::BadContinuation, next->block, next->offset, next->length, *fault});
            break;
        }
        // An area counts as seen by block and offset, so the same block can still be read again at
        // another offset.
        seen.insert({next->block, next->offset});
        // Failed reads count too, because the read was attempted.
        ++reads;
        if (!read(next->block, block)) {
            problems.push_back(
                {RockProblem::Kind::BadContinuation, next->block, next->offset, next->length, "CANNOT BE READ"});
            break;
        }
        area = std::span<const uint8_t>(block).subspan(next->offset, next->length);
    }
    // An unusable name is reported, cut to kMaxNameBytes, and `fields.name` stays empty.
    if (named && UsableName(name)) {
        fields.name = std::move(name);
    } else if (named) {
        problems.push_back({.kind = RockProblem::Kind::UnusableName, .what = name.substr(0, rock::kMaxNameBytes)});
    }
    return fields;
}

}  // namespace tavrin::sessions

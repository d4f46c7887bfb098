/*
 * Builds the Rock Ridge system-use bytes for each record of the ISO 9660 tree and moves what a
 * record cannot hold into a shared continuation area. Names gives a directory's entries unique
 * UTF-8 names. EntryArea and DotArea assemble PX, TF and NM entries, plus SP and ER for the root's
 * self record, and pass them to Compose. Compose keeps them in the record or moves the tail behind
 * a CE pointer. Facts, serial numbers and continuation places persist across calls, so the results
 * depend on the order in which records are asked for.
 */
#include "engine/iso/rock_ridge_records.h"

#include <algorithm>
#include <set>

#include "engine/compilation/date_time.h"
#include "engine/iso/directory_record.h"
#include "engine/platform/local_time.h"

namespace tavrin::iso {

namespace {

// File types of the mode: only folders and regular files reach the disc.
constexpr uint32_t kModeDirectory = 0040000;
constexpr uint32_t kModeRegular = 0100000;
// Only permission bits (setuid, setgid, sticky and rwx) come from a source mode; the file type
// always comes from the two constants above.
constexpr uint32_t kPermissionBits = 07777;
// Entries whose local attributes are not known: folders made in the compilation,
// files of a disc without them.
constexpr uint32_t kDefaultDirectoryPermissions = 0755;
constexpr uint32_t kDefaultFilePermissions = 0644;
// A folder's "." and its parent's entry count as links, and each subfolder's "..".
constexpr uint32_t kDirectoryOwnLinks = 2;

std::size_t BytesOf(const std::vector<rock::Entry>& entries) {
    std::size_t bytes = 0;
    for (const auto& entry : entries) bytes += entry.size();
    return bytes;
}

std::vector<uint8_t> Joined(const std::vector<rock::Entry>& entries) {
    std::vector<uint8_t> bytes;
    for (const auto& entry : entries) bytes.insert(bytes.end(), entry.begin(), entry.end());
    return bytes;
}

// Times in UTC, offset 0; a time the year byte cannot hold is recorded as not specified.
RecordingDate UtcDateOf(std::time_t when) {
    const auto utc = platform::UtcTimeOf(when);
    return utc ? RecordingDateOf(*utc, 0) : RecordingDate{};
}

std::time_t TimeOfEntryDate(TDateTime when, std::time_t fallback) {
    const auto local = compilation::LocalFromDateTime(when);
    if (!local) return fallback;
    return platform::TimeOfLocal(*local).value_or(fallback);
}

// The text cut to at most `bytes` bytes, not inside a UTF-8 sequence.
std::string_view CutUtf8(std::string_view text, std::size_t bytes) {
    if (text.size() <= bytes) return text;
    // Steps back over UTF-8 continuation bytes (10xxxxxx) so the cut lands on a sequence start:
    // with a limit of 4 and a 3-byte character at bytes 3..5, end moves from 4 to 3 and three
    // bytes are kept.
    std::size_t end = bytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

// "name (n).ext" for a file, "name (n)" for a folder, within the byte limit.
std::string NumberedName(std::string_view name, unsigned n, bool isDirectory) {
    // A dot at position 0 is not an extension, so ".profile" becomes ".profile (2)" while
    // "photo.jpg" becomes "photo (2).jpg"; folder names are never split at a dot.
    const auto dot = isDirectory ? std::string_view::npos : name.rfind('.');
    const bool extension = dot != std::string_view::npos && dot > 0;
    const std::string_view base = extension ? name.substr(0, dot) : name;
    const std::string_view tail = extension ? name.substr(dot) : std::string_view{};
    const std::string suffix = " (" + std::to_string(n) + ")";
    // The base gets whatever the suffix and extension leave of the limit, floored at 0; if suffix
    // plus extension alone exceed it, the extension is cut too.
    const std::size_t room = kMaxRockNameBytes - std::min(kMaxRockNameBytes, suffix.size() + tail.size());
    std::string numbered(CutUtf8(base, room));
    numbered += suffix;
    numbered += CutUtf8(tail, kMaxRockNameBytes - numbered.size());
    return numbered;
}

}  // namespace

ContinuationArea::Place ContinuationArea::Add(std::span<const uint8_t> bytes) {
    // rest is the free space in the current block, a full block when the area is empty or ends on
    // a boundary. A piece larger than that starts on the next block after zero padding: with 100
    // bytes free and 150 asked, 100 zeros are added and the piece takes offset 0.
    const uint64_t rest = kBlockBytes - bytes_.size() % kBlockBytes;
    if (bytes.size() > rest) bytes_.resize(bytes_.size() + rest, 0);
    const Place place{.block = startBlock_ + static_cast<uint32_t>(bytes_.size() / kBlockBytes),
                      .offset = static_cast<uint32_t>(bytes_.size() % kBlockBytes)};
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return place;
}

uint64_t ContinuationArea::SizeBytes() const { return BlockRounded(bytes_.size()); }

std::vector<uint8_t> ContinuationArea::Finish() && {
    bytes_.resize(SizeBytes(), 0);
    return std::move(bytes_);
}

RockRidgeRecords::RockRidgeRecords(bool keepOwner, std::time_t buildTime, uint32_t continuationBlock)
    : keepOwner_(keepOwner), buildTime_(buildTime), continuations_(continuationBlock) {}

// On first use, counts dir's subdirectories and stores in each subdirectory's facts the entry that
// stands for it here; DotArea finds a directory's own entry this way, through its parent.
RockRidgeRecords::DirectoryFacts& RockRidgeRecords::Facts(const TDEntry& dir) {
    DirectoryFacts& facts = facts_[&dir];
    if (facts.listed) return facts;
    facts.listed = true;
    for (const TFEntry* entry = dir.FirstEntry; entry != nullptr; entry = entry->Next) {
        if (!entry->IsSubdirectory()) continue;
        ++facts.subdirectories;
        facts_[entry->Dir].self = entry;
    }
    return facts;
}

uint32_t RockRidgeRecords::Serial(const void* key) {
    // Keys are numbered 1, 2, 3... in first-seen order, and a repeated key keeps its number, so
    // one folder has one serial in its parent's entry, its own "." and its children's "..".
    const auto [at, added] = serials_.try_emplace(key, static_cast<uint32_t>(serials_.size() + 1));
    return at->second;
}

rock::PosixFields RockRidgeRecords::Posix(const TFEntry* entry, const TDEntry* dir, const void* key) {
    const platform::PosixAttributes* posix = entry != nullptr && entry->Local ? &entry->Local->posix : nullptr;
    const bool known = posix != nullptr && posix->Known();
    rock::PosixFields fields;
    const uint32_t defaults = dir != nullptr ? kDefaultDirectoryPermissions : kDefaultFilePermissions;
    // The type follows the record, whatever the source said: a disc entry is a folder or a file.
    fields.mode = (dir != nullptr ? kModeDirectory : kModeRegular) |
                  (known ? posix->mode & kPermissionBits : defaults);
    // A folder with three subfolders gets 2 + 3 = 5 links; a file always gets 1.
    fields.links = dir != nullptr ? kDirectoryOwnLinks + Facts(*dir).subdirectories : 1;
    if (known && keepOwner_) {
        fields.uid = posix->uid;
        fields.gid = posix->gid;
    }
    fields.serial = Serial(key);
    return fields;
}

rock::TimeFields RockRidgeRecords::Times(const TFEntry* entry) {
    // A null entry, as DotArea passes for the root, takes the build time for all three stamps.
    if (entry == nullptr) {
        const RecordingDate built = UtcDateOf(buildTime_);
        return {built, built, built};
    }
    if (entry->Local && entry->Local->posix.Known()) {
        const platform::PosixAttributes& posix = entry->Local->posix;
        return {UtcDateOf(posix.modified), UtcDateOf(posix.accessed), UtcDateOf(posix.changed)};
    }
    const RecordingDate date = UtcDateOf(TimeOfEntryDate(entry->DateTime, buildTime_));
    return {date, date, date};
}

std::optional<std::vector<std::string>> RockRidgeRecords::Names(const TDEntry& dir) {
    std::vector<std::string> names;
    std::vector<bool> settled;
    std::set<std::string, std::less<>> taken;
    // Entries under their long name first: those are unique already and match the
    // Joliet tree; a local name that meets one of them is numbered.
    for (const TFEntry* entry = dir.FirstEntry; entry != nullptr; entry = entry->Next) {
        const std::string_view local = entry->LocalName();
        const auto utf8 = toUtf8_.convert(local.empty() ? std::string_view(entry->LongName) : local);
        if (!utf8) return std::nullopt;
        std::string name(CutUtf8(*utf8, kMaxRockNameBytes));
        // Only an entry without a local name claims its long name here, and only if no earlier
        // entry took it; repeated long names and all local names wait for the second pass.
        const bool first = local.empty() && taken.insert(name).second;
        settled.push_back(first);
        names.push_back(std::move(name));
    }
    std::size_t i = 0;
    for (const TFEntry* entry = dir.FirstEntry; entry != nullptr; entry = entry->Next, ++i) {
        if (settled[i]) continue;
        const std::string wanted = names[i];
        // Unsettled names that clash are numbered from 2 until free: after a long "a.txt", two
        // local "a.txt" names become "a (2).txt" and "a (3).txt"; a name with no clash stays as it
        // is.
        for (unsigned n = 2; taken.contains(names[i]); ++n) {
            names[i] = NumberedName(wanted, n, entry->IsSubdirectory());
        }
        taken.insert(names[i]);
    }
    return names;
}

std::optional<std::vector<uint8_t>> RockRidgeRecords::Compose(std::vector<rock::Entry> head,
                                                              std::vector<rock::Entry> tail, std::size_t recordBytes) {
    const std::size_t room = record::kMaxBytes - std::min(record::kMaxBytes, recordBytes);
    const std::size_t all = BytesOf(head) + BytesOf(tail);
    // The total is rounded up to even before the comparison, so 101 bytes do not fit a room of
    // 101.
    if (all + all % 2 <= room) {
        head.insert(head.end(), tail.begin(), tail.end());
        return Joined(head);
    }
    // What does not fit goes to the continuation area; the record keeps its first
    // entries (SP must open the root's area) and the pointer to the rest.
    const std::size_t kept = BytesOf(head) + rock::ce::kBytes;
    // If even the head plus a CE entry overflows the record, the record has no encoding.
    if (kept + kept % 2 > room) return std::nullopt;
    const std::vector<uint8_t> rest = Joined(tail);
    const ContinuationArea::Place place = continuations_.Add(rest);
    head.push_back(rock::EncodeCe(place.block, place.offset, static_cast<uint32_t>(rest.size())));
    return Joined(head);
}

std::optional<std::vector<uint8_t>> RockRidgeRecords::EntryArea(const TFEntry& entry, std::string_view name,
                                                                std::size_t recordBytes) {
    // A subdirectory is keyed by its directory, as DotArea keys "." and "..", so all three share a
    // serial. entry.Dir also decides the type in Posix: a non-null one makes a folder.
    const void* key = entry.IsSubdirectory() ? static_cast<const void*>(entry.Dir) : &entry;
    std::vector<rock::Entry> head{rock::EncodePx(Posix(&entry, entry.Dir, key)), rock::EncodeTf(Times(&entry))};
    return Compose(std::move(head), rock::EncodeNm(name), recordBytes);
}

std::optional<std::vector<uint8_t>> RockRidgeRecords::DotArea(const TDEntry& dir, bool parent,
                                                              std::size_t recordBytes) {
    const TDEntry& named = parent ? *dir.Parent : dir;
    // The root is its own parent and has no entry in any list, so it gets default permissions and
    // the build time.
    const bool root = named.Parent == &named;
    const TFEntry* self = root ? nullptr : Facts(*named.Parent).self;
    const bool rootSelf = !parent && dir.Parent == &dir;
    std::vector<rock::Entry> head;
    // SP goes in the head so it stays first in the root's own area even when the tail moves; ER
    // sits in the tail and may move.
    if (rootSelf) head.push_back(rock::EncodeSp());
    head.push_back(rock::EncodePx(Posix(self, &named, &named)));
    head.push_back(rock::EncodeTf(Times(self)));
    std::vector<rock::Entry> tail = rock::EncodeNm("", parent ? rock::nm::kParent : rock::nm::kCurrent);
    if (rootSelf) tail.push_back(rock::EncodeEr());
    return Compose(std::move(head), std::move(tail), recordBytes);
}

}  // namespace tavrin::iso

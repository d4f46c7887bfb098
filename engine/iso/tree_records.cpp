/*
 * Turns one directory of the compilation into the bytes of its extent in the ISO 9660 or Joliet
 * tree, and measures that extent in advance. EncodeDirectoryRecords and DirectoryRecordBytes walk
 * the same records in the same order: self, parent, then each entry, with one record per file
 * section. A sizing pass and a writing pass therefore ask their RockRidgeRecords for identical
 * areas and continuations. Rock Ridge data is attached only in the ISO 9660 tree; Joliet records
 * get empty system-use areas.
 */
#include "engine/iso/tree_records.h"

#include <algorithm>
#include <string>

#include "engine/iso/identifiers.h"

namespace tavrin::iso {

namespace {

bool IsIso(const TreePlacement& placement) { return placement.tree == Tree::Iso; }

// The Linux names and attributes go into the ISO 9660 tree only.
RockRidgeRecords* RockOf(Tree tree, RockRidgeRecords* rock) { return tree == Tree::Iso ? rock : nullptr; }

// ISO 9660 identifiers come from the short name and Joliet ones from the long name through the
// encoder, each in a directory or file form.
std::string Identifier(const TFEntry& entry, Tree tree, JolietNameEncoder& encoder) {
    if (tree == Tree::Iso) {
        return entry.IsSubdirectory() ? IsoDirectoryIdentifier(entry.ShortName) : IsoFileIdentifier(entry.ShortName);
    }
    return entry.IsSubdirectory() ? JolietDirectoryIdentifier(encoder, entry.LongName)
                                  : JolietFileIdentifier(encoder, entry.LongName);
}

// Directory extent offsets are relative to the tree's record area; adding areaStartBlock makes
// them absolute.
uint32_t ExtentOf(const TDEntry& dir, const TreePlacement& placement) {
    return placement.areaStartBlock + (IsIso(placement) ? dir.IsoExtentOffset : dir.JolietExtentOffset);
}

uint32_t SizeOf(const TDEntry& dir, const TreePlacement& placement) {
    return static_cast<uint32_t>(IsIso(placement) ? dir.IsoExtentSize : dir.JolietExtentSize);
}

uint32_t FileExtent(const TFEntry& entry, const TreePlacement& placement) {
    const uint32_t extent = IsIso(placement) ? entry.IsoExtent : entry.JolietExtent;
    if (entry.Imported) return extent;  // already absolute, in the session it came from
    const uint64_t size = IsIso(placement) ? entry.Size : entry.JolietSize;
    // Local files count from firstFileBlock, and an empty one points to block 0 whatever its
    // extent.
    return size == 0 ? 0 : placement.firstFileBlock + extent;
}

// The system-use area of the self or parent record: empty without rock.
std::optional<std::vector<uint8_t>> DotSystemUse(const TDEntry& dir, bool parent, RockRidgeRecords* rock) {
    if (rock == nullptr) return std::vector<uint8_t>{};
    // Both dot records are sized with the self identifier's length as the record's other bytes.
    return rock->DotArea(dir, parent, RecordLength(kSelfIdentifier.size()));
}

std::optional<std::vector<uint8_t>> EntrySystemUse(const TFEntry& entry, std::size_t identifierBytes,
                                                   std::string_view rockName, RockRidgeRecords* rock) {
    if (rock == nullptr) return std::vector<uint8_t>{};
    return rock->EntryArea(entry, rockName, RecordLength(identifierBytes));
}

std::optional<std::vector<uint8_t>> DotRecord(const TDEntry& dir, bool parent, const TreePlacement& placement) {
    const auto systemUse = DotSystemUse(dir, parent, RockOf(placement.tree, placement.rock));
    if (!systemUse) return std::nullopt;
    const TDEntry& named = parent ? *dir.Parent : dir;
    return EncodeDirectoryRecord({.extent = ExtentOf(named, placement),
                                  .dataLength = SizeOf(named, placement),
                                  .date = placement.now,
                                  .flags = kFlagDirectory,
                                  .identifier = parent ? kParentIdentifier : kSelfIdentifier,
                                  .systemUse = *systemUse});
}

// The Linux names of dir's entries, or as many empty ones without rock.
std::optional<std::vector<std::string>> RockNames(const TDEntry& dir, RockRidgeRecords* rock) {
    if (rock != nullptr) return rock->Names(dir);
    std::vector<std::string> none;
    // Without rock each entry still gets an empty name, so names line up with entries by index.
    for (const TFEntry* entry = dir.FirstEntry; entry != nullptr; entry = entry->Next) none.emplace_back();
    return none;
}

}  // namespace

std::optional<std::vector<std::vector<uint8_t>>> EncodeEntryRecords(const TFEntry& entry,
                                                                    const TreePlacement& placement,
                                                                    JolietNameEncoder& encoder,
                                                                    std::string_view rockName) {
    const std::string identifier = Identifier(entry, placement.tree, encoder);
    const auto systemUse =
        EntrySystemUse(entry, identifier.size(), rockName, RockOf(placement.tree, placement.rock));
    if (!systemUse) return std::nullopt;
    // Entry records carry the entry's own date at the placement's GMT offset, whereas dot records
    // carry the build time.
    DirectoryRecordFields fields{.date = RecordingDateOf(entry.DateTime, placement.gmtOffset),
                                 .flags = RecordFlags(entry.IsSubdirectory(), entry.Attr),
                                 .identifier = identifier,
                                 .systemUse = *systemUse};
    // Every section of a large file carries the same Linux name and attributes.
    std::vector<std::vector<uint8_t>> records;
    if (entry.IsSubdirectory()) {
        fields.extent = ExtentOf(*entry.Dir, placement);
        fields.dataLength = SizeOf(*entry.Dir, placement);
        auto record = EncodeDirectoryRecord(fields);
        if (!record) return std::nullopt;
        records.push_back(std::move(*record));
        return records;
    }
    const uint64_t size = IsIso(placement) ? entry.Size : entry.JolietSize;
    const uint8_t flags = fields.flags;
    uint64_t extent = FileExtent(entry, placement);
    // Each section but the last covers kLargestSectionBytes and has the multi-extent flag. The
    // next section starts bytes / kBlockBytes blocks later, so a two-section file at extent E
    // continues at E + kLargestSectionBytes / kBlockBytes.
    for (uint64_t left = size, section = SectionsOf(size); section > 0; --section) {
        const uint64_t bytes = std::min(left, kLargestSectionBytes);
        fields.extent = static_cast<uint32_t>(extent);
        fields.dataLength = static_cast<uint32_t>(bytes);
        fields.flags = section > 1 ? static_cast<uint8_t>(flags | kFlagMultiExtent) : flags;
        auto record = EncodeDirectoryRecord(fields);
        if (!record) return std::nullopt;
        records.push_back(std::move(*record));
        extent += bytes / kBlockBytes;
        left -= bytes;
    }
    return records;
}

std::optional<std::vector<uint8_t>> EncodeDirectoryRecords(const TDEntry& dir, const TreePlacement& placement,
                                                           JolietNameEncoder& encoder) {
    RockRidgeRecords* rock = RockOf(placement.tree, placement.rock);
    DirectoryExtent extent;
    // Self first, then parent, as in DirectoryRecordBytes; the rock instance's serials, facts and
    // continuation places follow this order.
    for (const bool parent : {false, true}) {
        const auto record = DotRecord(dir, parent, placement);
        if (!record) return std::nullopt;
        extent.Append(*record);
    }
    // An entry name with no UTF-8 form fails the whole directory.
    const auto names = RockNames(dir, rock);
    if (!names) return std::nullopt;
    std::size_t i = 0;
    for (const TFEntry* entry = dir.FirstEntry; entry != nullptr; entry = entry->Next, ++i) {
        const auto records = EncodeEntryRecords(*entry, placement, encoder, (*names)[i]);
        if (!records) return std::nullopt;
        for (const auto& record : *records) extent.Append(record);
    }
    return std::move(extent).Finish();
}

std::optional<uint64_t> DirectoryRecordBytes(const TDEntry& dir, Tree tree, JolietNameEncoder& encoder,
                                             RockRidgeRecords* rock) {
    // Clears rock for the Joliet tree, so only ISO 9660 records are sized with system-use areas.
    rock = RockOf(tree, rock);
    std::size_t dotBytes = 0;
    for (const bool parent : {false, true}) {
        const auto systemUse = DotSystemUse(dir, parent, rock);
        if (!systemUse) return std::nullopt;
        dotBytes += RecordLength(kSelfIdentifier.size(), systemUse->size());
    }
    const auto names = RockNames(dir, rock);
    if (!names) return std::nullopt;
    std::vector<std::size_t> lengths;
    std::size_t i = 0;
    for (const TFEntry* entry = dir.FirstEntry; entry != nullptr; entry = entry->Next, ++i) {
        const std::size_t identifierBytes = Identifier(*entry, tree, encoder).size();
        const auto systemUse = EntrySystemUse(*entry, identifierBytes, (*names)[i], rock);
        if (!systemUse) return std::nullopt;
        const std::size_t length = RecordLength(identifierBytes, systemUse->size());
        // A record whose identifier plus system use exceeds the maximum length makes the directory
        // unencodable.
        if (length > record::kMaxBytes) return std::nullopt;
        const uint64_t size = tree == Tree::Iso ? entry->Size : entry->JolietSize;
        const uint64_t records = entry->IsSubdirectory() ? 1 : SectionsOf(size);
        // A large file repeats its record once per section, each of the same length, since every
        // section carries the same identifier and system use.
        lengths.insert(lengths.end(), records, length);
    }
    return ExtentBytes(lengths, dotBytes);
}

}  // namespace tavrin::iso

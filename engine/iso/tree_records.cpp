#include "engine/iso/tree_records.h"

#include <algorithm>
#include <string>

#include "engine/iso/identifiers.h"

namespace tavrin::iso {

namespace {

bool IsIso(const TreePlacement& placement) { return placement.tree == Tree::Iso; }

std::string Identifier(const TFEntry& entry, Tree tree, JolietNameEncoder& encoder) {
    if (tree == Tree::Iso) {
        return entry.IsSubdirectory() ? IsoDirectoryIdentifier(entry.ShortName) : IsoFileIdentifier(entry.ShortName);
    }
    return entry.IsSubdirectory() ? JolietDirectoryIdentifier(encoder, entry.LongName)
                                  : JolietFileIdentifier(encoder, entry.LongName);
}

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
    return size == 0 ? 0 : placement.firstFileBlock + extent;
}

std::vector<uint8_t> DotRecord(const TDEntry& dir, std::string_view identifier, const TreePlacement& placement) {
    return *EncodeDirectoryRecord({.extent = ExtentOf(dir, placement),
                                   .dataLength = SizeOf(dir, placement),
                                   .date = placement.now,
                                   .flags = kFlagDirectory,
                                   .identifier = identifier});
}

}  // namespace

std::optional<std::vector<std::vector<uint8_t>>> EncodeEntryRecords(const TFEntry& entry,
                                                                    const TreePlacement& placement,
                                                                    JolietNameEncoder& encoder) {
    const std::string identifier = Identifier(entry, placement.tree, encoder);
    DirectoryRecordFields fields{.date = RecordingDateOf(entry.DateTime, placement.gmtOffset),
                                 .flags = RecordFlags(entry.IsSubdirectory(), entry.Attr),
                                 .identifier = identifier};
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
    DirectoryExtent extent;
    extent.Append(DotRecord(dir, kSelfIdentifier, placement));
    extent.Append(DotRecord(*dir.Parent, kParentIdentifier, placement));
    for (const TFEntry* entry = dir.FirstEntry; entry != nullptr; entry = entry->Next) {
        const auto records = EncodeEntryRecords(*entry, placement, encoder);
        if (!records) return std::nullopt;
        for (const auto& record : *records) extent.Append(record);
    }
    return std::move(extent).Finish();
}

std::optional<uint64_t> DirectoryRecordBytes(const TDEntry& dir, Tree tree, JolietNameEncoder& encoder) {
    std::vector<std::size_t> lengths;
    for (const TFEntry* entry = dir.FirstEntry; entry != nullptr; entry = entry->Next) {
        const std::size_t length = RecordLength(Identifier(*entry, tree, encoder).size());
        if (length > record::kMaxBytes) return std::nullopt;
        const uint64_t size = tree == Tree::Iso ? entry->Size : entry->JolietSize;
        const uint64_t records = entry->IsSubdirectory() ? 1 : SectionsOf(size);
        lengths.insert(lengths.end(), records, length);
    }
    return ExtentBytes(lengths);
}

}  // namespace tavrin::iso

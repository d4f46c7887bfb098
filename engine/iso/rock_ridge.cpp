/*
 * Encodes the System Use Sharing Protocol and Rock Ridge entries that ISO 9660 records carry for
 * Linux names and attributes, and reads such entries back from a system-use or continuation area.
 * Every encoder starts from Header, which zero-fills the entry and writes its signature, length
 * byte and version. Multi-byte numbers are written both-endian through PutBoth32. ReadArea splits
 * an area into entries by their length bytes, and DataField32 reads a 32-bit field from one of
 * them.
 */
#include "engine/iso/rock_ridge.h"

#include <algorithm>
#include <string>

#include "engine/iso/both_endian.h"

namespace tavrin::iso::rock {

namespace {

// The texts Linux writers of the 1.12 form put in their ER entry; readers show them.
constexpr std::string_view kExtensionId = "IEEE_1282";
constexpr std::string_view kExtensionDescriptor =
    "THE IEEE 1282 PROTOCOL PROVIDES SUPPORT FOR POSIX FILE SYSTEM SEMANTICS.";
constexpr std::string_view kExtensionSource =
    "PLEASE CONTACT THE IEEE STANDARDS DEPARTMENT, PISCATAWAY, NJ, USA FOR THE 1282 SPECIFICATION.";
constexpr uint8_t kExtensionVersion = 1;

// length counts the whole entry, header included, and must fit the one-byte field, so at most 255.
Entry Header(std::string_view signature, std::size_t length) {
    Entry entry(length, 0);
    entry[kSignature] = static_cast<uint8_t>(signature[0]);
    entry[kSignature + 1] = static_cast<uint8_t>(signature[1]);
    entry[kLength] = static_cast<uint8_t>(length);
    entry[kVersion] = kEntryVersion;
    return entry;
}

void PutText(Entry& entry, std::size_t at, std::string_view text) {
    std::copy(text.begin(), text.end(), entry.begin() + static_cast<std::ptrdiff_t>(at));
}

}  // namespace

Entry EncodeSp() {
    Entry entry = Header("SP", sp::kBytes);
    entry[sp::kCheck] = sp::kCheckFirst;
    entry[sp::kCheck + 1] = sp::kCheckSecond;
    // A skip of 0 means no bytes are skipped at the start of each system-use area.
    entry[sp::kSkip] = 0;
    return entry;
}

Entry EncodeEr() {
    // The three texts follow one another from er::kTexts, and each one's length sits in its own
    // byte.
    const std::size_t length = er::kTexts + kExtensionId.size() + kExtensionDescriptor.size() + kExtensionSource.size();
    Entry entry = Header("ER", length);
    entry[er::kIdentifierLength] = static_cast<uint8_t>(kExtensionId.size());
    entry[er::kDescriptorLength] = static_cast<uint8_t>(kExtensionDescriptor.size());
    entry[er::kSourceLength] = static_cast<uint8_t>(kExtensionSource.size());
    entry[er::kExtensionVersion] = kExtensionVersion;
    std::size_t at = er::kTexts;
    for (const std::string_view text : {kExtensionId, kExtensionDescriptor, kExtensionSource}) {
        PutText(entry, at, text);
        at += text.size();
    }
    return entry;
}

// Points readers at the continuation area: its block, the byte offset within it and its length,
// each both-endian.
Entry EncodeCe(uint32_t block, uint32_t offset, uint32_t length) {
    Entry entry = Header("CE", ce::kBytes);
    PutBoth32(entry, ce::kBlock, block);
    PutBoth32(entry, ce::kOffset, offset);
    PutBoth32(entry, ce::kAreaLength, length);
    return entry;
}

Entry EncodePx(const PosixFields& fields) {
    Entry entry = Header("PX", px::kBytes);
    PutBoth32(entry, px::kMode, fields.mode);
    PutBoth32(entry, px::kLinks, fields.links);
    PutBoth32(entry, px::kUid, fields.uid);
    PutBoth32(entry, px::kGid, fields.gid);
    PutBoth32(entry, px::kSerial, fields.serial);
    return entry;
}

Entry EncodeTf(const TimeFields& times) {
    Entry entry = Header("TF", tf::kBytes);
    // The modify, access and attribute-change times are present, each a 7-byte recording date, in
    // that order.
    entry[tf::kFlags] = tf::kModify | tf::kAccess | tf::kAttributes;
    std::size_t at = tf::kTimes;
    for (const RecordingDate& date : {times.modified, times.accessed, times.changed}) {
        std::copy(date.begin(), date.end(), entry.begin() + static_cast<std::ptrdiff_t>(at));
        at += tf::kShortTimeBytes;
    }
    return entry;
}

std::vector<Entry> EncodeNm(std::string_view name, uint8_t flags) {
    std::vector<Entry> parts;
    // The do-while gives an empty name one entry with no text. Every part but the last carries the
    // continue flag, so a name of kMaxPart + 1 bytes makes two entries and only the first is
    // flagged.
    do {
        const std::string_view part = name.substr(0, nm::kMaxPart);
        name.remove_prefix(part.size());
        Entry entry = Header("NM", nm::kName + part.size());
        entry[nm::kFlags] = static_cast<uint8_t>(flags | (name.empty() ? 0 : nm::kContinue));
        PutText(entry, nm::kName, part);
        parts.push_back(std::move(entry));
    } while (!name.empty());
    return parts;
}

AreaEntries ReadArea(std::span<const uint8_t> area) {
    AreaEntries read;
    std::size_t at = 0;
    // Entries are walked by their length bytes until fewer bytes than a header remain.
    while (area.size() - at >= kHeaderBytes) {
        const std::size_t length = area[at + kLength];
        // A length shorter than a header, or one running past the area, ends the walk; broken is
        // set only when nonzero bytes remain from there on.
        if (length < kHeaderBytes || length > area.size() - at) {
            // Zero padding after the last entry is no fault.
            read.broken = !std::all_of(area.begin() + static_cast<std::ptrdiff_t>(at), area.end(),
                                       [](uint8_t b) { return b == 0; });
            return read;
        }
        ReadEntry entry;
        entry.signature = {static_cast<char>(area[at + kSignature]), static_cast<char>(area[at + kSignature + 1])};
        entry.version = area[at + kVersion];
        // data excludes the header and views the area, so the area must outlive the result.
        entry.data = area.subspan(at + kHeaderBytes, length - kHeaderBytes);
        read.entries.push_back(entry);
        at += length;
    }
    return read;
}

std::optional<uint32_t> DataField32(const ReadEntry& entry, std::size_t entryOffset) {
    // entryOffset counts from the entry's start, header included, while the data span starts after
    // the header.
    const std::size_t at = entryOffset - kHeaderBytes;
    if (entryOffset < kHeaderBytes || entry.data.size() < at + 4) return std::nullopt;
    const auto b = entry.data.subspan(at, 4);
    // Reads the first four bytes little-endian, which is the first half of a both-endian field.
    // Gives none when the offset lies in the header or the field runs past the data.
    return uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
}

}  // namespace tavrin::iso::rock

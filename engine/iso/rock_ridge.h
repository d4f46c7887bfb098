// The system-use entries that carry Linux names, permissions and times in the ISO 9660
// tree (Rock Ridge), as Linux readers take them: each entry is a two-letter signature,
// its length, a version byte and its data. One encoder per entry, and one walker that
// reads the entries of an untrusted area.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "engine/iso/directory_record.h"

namespace tavrin::iso::rock {

// Offsets inside every entry.
inline constexpr std::size_t kSignature = 0;  // two ASCII letters
inline constexpr std::size_t kLength = 2;     // of the whole entry
inline constexpr std::size_t kVersion = 3;
inline constexpr std::size_t kHeaderBytes = 4;
inline constexpr uint8_t kEntryVersion = 1;
inline constexpr std::size_t kMaxEntryBytes = 255;
// Names on Linux file systems hold at most this many bytes.
inline constexpr std::size_t kMaxNameBytes = 255;

// SP: marks the area of the root's "." record; its check bytes tell a Rock Ridge disc.
namespace sp {
inline constexpr std::size_t kCheck = 4;  // kCheckFirst, kCheckSecond
inline constexpr uint8_t kCheckFirst = 0xBE;
inline constexpr uint8_t kCheckSecond = 0xEF;
inline constexpr std::size_t kSkip = 6;   // bytes to skip at the start of every other area
inline constexpr std::size_t kBytes = 7;
}  // namespace sp

// CE: where the rest of a record's entries continue.
namespace ce {
inline constexpr std::size_t kBlock = 4;   // both-endian 32
inline constexpr std::size_t kOffset = 12; // both-endian 32
inline constexpr std::size_t kAreaLength = 20;  // both-endian 32
inline constexpr std::size_t kBytes = 28;
}  // namespace ce

// PX: the POSIX mode, link count, owner, group and file serial number.
namespace px {
inline constexpr std::size_t kMode = 4;    // both-endian 32
inline constexpr std::size_t kLinks = 12;  // both-endian 32
inline constexpr std::size_t kUid = 20;    // both-endian 32
inline constexpr std::size_t kGid = 28;    // both-endian 32
inline constexpr std::size_t kSerial = 36; // both-endian 32; absent from the older 36-byte form
inline constexpr std::size_t kBytes = 44;
inline constexpr std::size_t kOlderBytes = 36;
}  // namespace px

// TF: time stamps in the 7-byte recording-date form, in the order of their flag bits.
namespace tf {
inline constexpr std::size_t kFlags = 4;
inline constexpr std::size_t kTimes = 5;
inline constexpr std::size_t kShortTimeBytes = 7;
inline constexpr std::size_t kLongTimeBytes = 17;
inline constexpr uint8_t kCreation = 0x01;
inline constexpr uint8_t kModify = 0x02;
inline constexpr uint8_t kAccess = 0x04;
inline constexpr uint8_t kAttributes = 0x08;
inline constexpr uint8_t kLongForm = 0x80;
inline constexpr std::size_t kBytes = kTimes + 3 * kShortTimeBytes;  // the three this writer records
}  // namespace tf

// NM: the name, or a part of it.
namespace nm {
inline constexpr std::size_t kFlags = 4;
inline constexpr std::size_t kName = 5;
inline constexpr uint8_t kContinue = 0x01;  // the name goes on in the next NM entry
inline constexpr uint8_t kCurrent = 0x02;   // the entry of "."
inline constexpr uint8_t kParent = 0x04;    // the entry of ".."
inline constexpr std::size_t kMaxPart = kMaxEntryBytes - kName;
}  // namespace nm

// ER: names the extension once, in the root's "." record.
namespace er {
inline constexpr std::size_t kIdentifierLength = 4;
inline constexpr std::size_t kDescriptorLength = 5;
inline constexpr std::size_t kSourceLength = 6;
inline constexpr std::size_t kExtensionVersion = 7;
inline constexpr std::size_t kTexts = 8;
}  // namespace er

using Entry = std::vector<uint8_t>;

struct PosixFields {
    uint32_t mode = 0;
    uint32_t links = 1;
    uint32_t uid = 0;
    uint32_t gid = 0;
    uint32_t serial = 0;
};

// Modification, access and attribute-change times.
struct TimeFields {
    RecordingDate modified{};
    RecordingDate accessed{};
    RecordingDate changed{};
};

Entry EncodeSp();
Entry EncodeEr();
Entry EncodeCe(uint32_t block, uint32_t offset, uint32_t length);
Entry EncodePx(const PosixFields& fields);
Entry EncodeTf(const TimeFields& times);
// The NM entries of a name: parts of at most kMaxPart bytes, all but the last with
// the CONTINUE flag. flags: kCurrent or kParent for "." and "..", with an empty name.
std::vector<Entry> EncodeNm(std::string_view name, uint8_t flags = 0);

// One entry read from an untrusted area: its signature, version and the bytes after
// its header, all inside the area.
struct ReadEntry {
    std::array<char, 2> signature{};
    uint8_t version = 0;
    std::span<const uint8_t> data;

    bool Is(std::string_view two) const { return two.size() == 2 && signature[0] == two[0] && signature[1] == two[1]; }
};

// The entries of an area, in order. The walk ends where fewer bytes are left than an
// entry header, at a length shorter than a header or running past the area (broken
// is then set).
struct AreaEntries {
    std::vector<ReadEntry> entries;
    bool broken = false;
};
AreaEntries ReadArea(std::span<const uint8_t> area);

// Both-endian 32-bit field of an entry's data (offset counted from the entry start),
// little-endian half; none when the data is too short.
std::optional<uint32_t> DataField32(const ReadEntry& entry, std::size_t entryOffset);

}  // namespace tavrin::iso::rock

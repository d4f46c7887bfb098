/*
 * Builds directory records and lays them into directory extents. RecordLength gives a record's
 * padded size. EncodeDirectoryRecord writes the fields at the record:: offsets, with numbers in
 * both byte orders. DirectoryExtent::Append places records with PlaceRecord so that none crosses a
 * block end. ExtentBytes runs the same placement over lengths alone, so a size computed in advance
 * matches what Append then builds. Dates with years outside what the one-byte year field can hold
 * become an empty RecordingDate.
 */
#include "engine/iso/directory_record.h"

#include <algorithm>

#include "engine/compilation/date_time.h"
#include "engine/iso/both_endian.h"

namespace tavrin::iso {

namespace {

constexpr int kFirstRecordYear = 1900;
// The year is stored as an offset from 1900 in one byte, so 0 to 255 are the only years it can
// hold.
constexpr int kLastRecordYear = 1900 + 255;
constexpr uint16_t kVolumeSequence = 1;

// Blocks are filled up to their end: a record that does not fit the rest of the
// current block starts the next one.
uint64_t PlaceRecord(uint64_t used, std::size_t length) {
    // For example, with 40 bytes left in the block, a 60-byte record skips them and ends 60 bytes
    // into the next block.
    const uint64_t rest = kBlockBytes - used % kBlockBytes;
    return (length > rest ? used + rest : used) + length;
}

}  // namespace

RecordingDate RecordingDateOf(TDateTime when, int8_t gmtOffset) {
    const auto local = compilation::LocalFromDateTime(when);
    return local ? RecordingDateOf(*local, gmtOffset) : RecordingDate{};
}

RecordingDate RecordingDateOf(const platform::LocalDateTime& when, int8_t gmtOffset) {
    if (when.year < kFirstRecordYear || when.year > kLastRecordYear) return RecordingDate{};
    return RecordingDate{static_cast<uint8_t>(when.year - kFirstRecordYear),
                         static_cast<uint8_t>(when.month),
                         static_cast<uint8_t>(when.day),
                         static_cast<uint8_t>(when.hour),
                         static_cast<uint8_t>(when.minute),
                         static_cast<uint8_t>(when.second),
                         static_cast<uint8_t>(gmtOffset)};
}

std::size_t RecordLength(std::size_t identifierBytes, std::size_t systemUseBytes) {
    // An identifier of even length is followed by one pad byte, and system use is padded to an
    // even count. For example, a 4-byte identifier with 3 bytes of system use gives kFixedBytes +
    // 4 + 1 + 3 + 1.
    const std::size_t length = record::kFixedBytes + identifierBytes + (identifierBytes % 2 == 0 ? 1 : 0);
    return length + systemUseBytes + systemUseBytes % 2;
}

std::optional<std::vector<uint8_t>> EncodeDirectoryRecord(const DirectoryRecordFields& fields) {
    const std::size_t length = RecordLength(fields.identifier.size(), fields.systemUse.size());
    // The length must fit the record's one-byte length field; a longer record is not built.
    if (length > record::kMaxBytes) return std::nullopt;
    std::vector<uint8_t> bytes(length, 0);
    bytes[record::kLength] = static_cast<uint8_t>(length);
    bytes[record::kExtendedAttributeLength] = 0;
    PutBoth32(bytes, record::kExtent, fields.extent);
    PutBoth32(bytes, record::kDataLength, fields.dataLength);
    std::copy(fields.date.begin(), fields.date.end(), bytes.begin() + record::kRecordingDate);
    bytes[record::kFlags] = fields.flags;
    bytes[record::kFileUnitSize] = 0;
    bytes[record::kInterleaveGap] = 0;
    PutBoth16(bytes, record::kVolumeSequenceNumber, kVolumeSequence);
    bytes[record::kIdentifierLength] = static_cast<uint8_t>(fields.identifier.size());
    std::copy(fields.identifier.begin(), fields.identifier.end(), bytes.begin() + record::kIdentifier);
    // Called with the identifier size alone, this gives the offset where system use starts, after
    // the identifier's pad byte.
    std::copy(fields.systemUse.begin(), fields.systemUse.end(),
              bytes.begin() + static_cast<std::ptrdiff_t>(RecordLength(fields.identifier.size())));
    return bytes;
}

uint8_t RecordFlags(bool isDirectory, uint32_t attr) {
    uint8_t flags = isDirectory ? kFlagDirectory : 0;
    if (attr & kAttrHidden) flags |= kFlagHidden;
    return flags;
}

void DirectoryExtent::Append(std::span<const uint8_t> record) {
    const uint64_t end = PlaceRecord(bytes_.size(), record.size());
    // Zero-fills from the old end up to where PlaceRecord starts the record, which may be the
    // start of the next block.
    bytes_.resize(end - record.size(), 0);
    bytes_.insert(bytes_.end(), record.begin(), record.end());
}

std::vector<uint8_t> DirectoryExtent::Finish() && {
    // Rounded up to whole blocks, and at least one block even when no record was appended.
    bytes_.resize(std::max<uint64_t>(BlockRounded(bytes_.size()), kBlockBytes), 0);
    return std::move(bytes_);
}

uint64_t ExtentBytes(std::span<const std::size_t> entryRecordLengths, std::size_t dotRecordsBytes) {
    uint64_t used = dotRecordsBytes;
    for (const std::size_t length : entryRecordLengths) used = PlaceRecord(used, length);
    return BlockRounded(used);
}

}  // namespace tavrin::iso

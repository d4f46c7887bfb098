/*
 * Keeps a virtual disc in a folder as two files: JSON metadata holding the DiscState, and a block
 * file holding each block at offset lba times kBlockSize. create, press and open build a DiscStore
 * from a folder. Each later change is tried first on a copy of the Disc; only if the copy accepts
 * it are the blocks written, and then commit saves the new state and adopts it as disc_. Blocks
 * are stored sparse: runs of zero blocks become holes, and reads past the file's end come back as
 * zeros. Bad metadata throws StoreError through corrupt, while I/O failures during writes return
 * DiscResult::StoreFailed.
 */
#include "recorders/virtual/disc_store.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace tavrin::vrecorder {
namespace {

using nlohmann::json;

// discStateToJson writes this name and version, and discStateFromJson demands an exact match. A
// file with any other version is rejected as corrupt rather than read.
constexpr const char* kFormatName = "tavrin-disc";
constexpr int kFormatVersion = 1;
// Size of the one buffer copySparse reads into per pread call: 1 MiB.
constexpr size_t kCopyChunk = 1024 * 1024;

struct TrackStateName {
    TrackState state;
    const char* name;
};
// One table serves both directions. trackStateName looks states up here, and trackFromJson looks
// names up here. A state without an entry is written as "blank".
constexpr TrackStateName kTrackStateNames[] = {
    {TrackState::Incomplete, "incomplete"},
    {TrackState::Reserved, "reserved"},
    {TrackState::Complete, "complete"},
};

[[noreturn]] void corrupt(const std::string& what) {
    throw StoreError("corrupt disc metadata: " + what);
}

// Throws a corrupt error that names the missing key, so callers never dereference find's end
// iterator.
const json& field(const json& object, const char* name) {
    const auto it = object.find(name);
    if (it == object.end()) corrupt(fmt::format("missing \"{}\"", name));
    return *it;
}

// Accepts a JSON unsigned number, or a signed integer that is not negative; floats and strings are
// corrupt. The cap keeps the callers' static_casts from truncating. For example, "number": 70000
// checked against UINT16_MAX throws "exceeds 65535".
uint64_t unsignedField(const json& object, const char* name, uint64_t max) {
    const json& value = field(object, name);
    if (!value.is_number_unsigned() && !(value.is_number_integer() && value.get<int64_t>() >= 0))
        corrupt(fmt::format("\"{}\" is not a non-negative integer", name));
    const uint64_t n = value.get<uint64_t>();
    if (n > max) corrupt(fmt::format("\"{}\" = {} exceeds {}", name, n, max));
    return n;
}

bool boolField(const json& object, const char* name) {
    const json& value = field(object, name);
    if (!value.is_boolean()) corrupt(fmt::format("\"{}\" is not true or false", name));
    return value.get<bool>();
}

std::string stringField(const json& object, const char* name) {
    const json& value = field(object, name);
    if (!value.is_string()) corrupt(fmt::format("\"{}\" is not a string", name));
    return value.get<std::string>();
}

// Each numeric field is checked against the width of its Track member before the cast. The state
// string must be one of the names in kTrackStateNames.
Track trackFromJson(const json& object) {
    if (!object.is_object()) corrupt("a track is not an object");
    Track t;
    t.number = static_cast<uint16_t>(unsignedField(object, "number", UINT16_MAX));
    t.session = static_cast<uint16_t>(unsignedField(object, "session", UINT16_MAX));
    t.start = static_cast<uint32_t>(unsignedField(object, "start", UINT32_MAX));
    t.reserved = static_cast<uint32_t>(unsignedField(object, "reserved", UINT32_MAX));
    t.recorded = static_cast<uint32_t>(unsignedField(object, "recorded", UINT32_MAX));
    t.dataMode = static_cast<uint8_t>(unsignedField(object, "dataMode", UINT8_MAX));
    const std::string state = stringField(object, "state");
    const auto* named = std::find_if(std::begin(kTrackStateNames), std::end(kTrackStateNames),
                                     [&state](const TrackStateName& n) { return state == n.name; });
    if (named == std::end(kTrackStateNames)) corrupt(fmt::format("unknown track state \"{}\"", state));
    t.state = named->state;
    return t;
}

const char* trackStateName(TrackState state) {
    for (const TrackStateName& n : kTrackStateNames)
        if (n.state == state) return n.name;
    return "blank";
}

// Builds the message from errno at call time. It must be called straight after the failing system
// call, before anything else can change errno.
std::string systemError(std::string_view what, const std::filesystem::path& file) {
    return fmt::format("{} {}: {}", what, file.string(), std::strerror(errno));
}

bool allZero(const uint8_t* data, size_t size) {
    return std::all_of(data, data + size, [](uint8_t b) { return b == 0; });
}

// Loops until size bytes are read, retrying after EINTR. At end of file it stops early and still
// returns true with got short, so callers must check got. Only a read error returns false.
bool preadAll(int fd, uint8_t* data, size_t size, off_t offset, size_t& got) {
    got = 0;
    while (got < size) {
        const ssize_t n = ::pread(fd, data + got, size - got, offset + static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    return true;
}

// A write that returns zero bytes counts as a failure, so the loop cannot spin forever on a device
// that takes nothing.
bool pwriteAll(int fd, const uint8_t* data, size_t size, off_t offset) {
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pwrite(fd, data + done, size - done, offset + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Writes data at offset, leaving a hole for every run of all-zero blocks: a disc of
// a large, mostly empty file takes no more room on the test machine than the file.
// Blocks written before are punched out; where the file system cannot punch, the
// zeros are written.
bool pwriteSparse(int fd, const uint8_t* data, size_t size, off_t offset) {
    // Splits data into runs of whole blocks that are all zero or all non-zero. For example, blocks
    // zero, data, data give a one-block zero run and then a two-block data run. When size is not a
    // multiple of kBlockSize, the last block is shorter.
    for (size_t at = 0; at < size;) {
        const bool zero = allZero(data + at, std::min<size_t>(kBlockSize, size - at));
        size_t end = at;
        while (end < size && allZero(data + end, std::min<size_t>(kBlockSize, size - end)) == zero)
            end += std::min<size_t>(kBlockSize, size - end);
        const off_t where = offset + static_cast<off_t>(at);
        const auto length = static_cast<off_t>(end - at);
        const bool punched =
            zero && ::fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, where, length) == 0;
        if (!punched && !pwriteAll(fd, data + at, end - at, where)) return false;
        at = end;
    }
    return true;
}

// Copies bytes [from, to) of `in` to the same offsets of `out`, leaving holes for
// the holes of `in` and for all-zero chunks.
bool copySparse(int in, int out, off_t from, off_t to) {
    // Works one data extent of `in` at a time, found with SEEK_DATA and SEEK_HOLE, and reads each
    // extent in chunks of kCopyChunk.
    std::vector<uint8_t> buffer(kCopyChunk);
    off_t at = from;
    while (at < to) {
        const off_t data = ::lseek(in, at, SEEK_DATA);
        if (data < 0) return errno == ENXIO;  // nothing but hole up to the end
        if (data >= to) return true;
        // The extent is clipped to `to`, so a data region that runs past the requested range is
        // copied only up to it.
        const off_t hole = std::min<off_t>(::lseek(in, data, SEEK_HOLE), to);
        for (off_t pos = data; pos < hole;) {
            const size_t want = static_cast<size_t>(std::min<off_t>(hole - pos, kCopyChunk));
            size_t got = 0;
            if (!preadAll(in, buffer.data(), want, pos, got)) return false;
            // A zero-length read means `in` ended inside the extent. Nothing is left to copy, so
            // this counts as success.
            if (got == 0) return true;
            // All-zero chunks are skipped and stay holes in `out`. Callers must set the final
            // length themselves, as press and exportImage do with ftruncate.
            if (!allZero(buffer.data(), got) && !pwriteAll(out, buffer.data(), got, pos)) return false;
            pos += static_cast<off_t>(got);
        }
        at = hole;
    }
    return true;
}

// If a read-write open is refused with EACCES, the file is reopened read-only. A disc folder
// without write permission then still opens, and later writes on it fail in pwrite and come back
// as StoreFailed.
UniqueFd openBlockFile(const std::filesystem::path& folder, int flags) {
    const std::filesystem::path file = folder / kDiscBlockFile;
    UniqueFd fd(::open(file.c_str(), flags | O_CLOEXEC, 0644));
    if (!fd.valid() && (flags & O_ACCMODE) == O_RDWR && errno == EACCES)
        fd = UniqueFd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) throw StoreError(systemError("cannot open", file));
    return fd;
}

// An existing empty folder is accepted. A folder that already has disc metadata is refused, so
// create and press never overwrite a disc.
void makeFolder(const std::filesystem::path& folder) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) throw StoreError(fmt::format("cannot create {}: {}", folder.string(), ec.message()));
    if (std::filesystem::exists(folder / kDiscMetadataFile))
        throw StoreError(fmt::format("{} already holds a disc", folder.string()));
}

// Writes the metadata with the durable flag set; create and press use it for a new disc's first
// state.
void saveOrThrow(const std::filesystem::path& folder, const Disc& disc) {
    std::string error;
    if (!replaceFileAtomically(folder / kDiscMetadataFile, discStateToJson(disc.state()), true, error))
        throw StoreError(error);
}

}  // namespace

// Writes each DiscState field plus the format name and version, and stores the media by its name.
// The output is indented by two and ends in a newline. commit compares DiscStates, not this text.
std::string discStateToJson(const DiscState& state) {
    json tracks = json::array();
    for (const Track& t : state.tracks)
        tracks.push_back({{"number", t.number}, {"session", t.session}, {"start", t.start},
                          {"reserved", t.reserved}, {"recorded", t.recorded},
                          {"state", trackStateName(t.state)}, {"dataMode", t.dataMode}});
    const json out = {{"format", kFormatName},
                      {"version", kFormatVersion},
                      {"media", std::string(mediaFigures(state.kind).name)},
                      {"capacity", state.capacity},
                      {"closedSessions", state.closedSessions},
                      {"finalized", state.finalized},
                      {"nextStart", state.nextStart},
                      {"formatted", state.formatted},
                      {"tracks", tracks}};
    return out.dump(2) + "\n";
}

DiscState discStateFromJson(const std::string& text) {
    // Parsing runs with exceptions turned off; a discarded value marks text that is not JSON.
    const json in = json::parse(text, nullptr, false);
    if (in.is_discarded()) corrupt("not valid JSON");
    if (!in.is_object()) corrupt("not a JSON object");
    if (stringField(in, "format") != kFormatName) corrupt("not a disc metadata file");
    // The version is capped at INT32_MAX before the comparison, so a huge number gets the range
    // message rather than "unknown version".
    if (unsignedField(in, "version", INT32_MAX) != kFormatVersion) corrupt("unknown version");
    DiscState state;
    const std::string media = stringField(in, "media");
    const auto kind = mediaKindFromName(media);
    if (!kind) corrupt(fmt::format("unknown media \"{}\"", media));
    state.kind = *kind;
    state.capacity = static_cast<uint32_t>(unsignedField(in, "capacity", UINT32_MAX));
    state.closedSessions = static_cast<uint16_t>(unsignedField(in, "closedSessions", UINT16_MAX));
    state.finalized = boolField(in, "finalized");
    state.nextStart = static_cast<uint32_t>(unsignedField(in, "nextStart", UINT32_MAX));
    state.formatted = boolField(in, "formatted");
    const json& tracks = field(in, "tracks");
    if (!tracks.is_array()) corrupt("\"tracks\" is not an array");
    // Tracks keep the order they have in the file. This function checks fields one by one; open
    // then passes the whole state through Disc::restore.
    for (const json& t : tracks) state.tracks.push_back(trackFromJson(t));
    return state;
}

DiscStore::DiscStore(std::filesystem::path folder, Disc disc, UniqueFd blocks)
    : folder_(std::move(folder)), disc_(std::move(disc)), blocks_(std::move(blocks)) {}

// Read-only kinds are refused because they only come from press. The steps run in order: folder, a
// truncated empty block file, then the metadata last.
DiscStore DiscStore::create(const std::filesystem::path& folder, MediaKind kind) {
    if (mediaFigures(kind).recording == Recording::ReadOnly)
        throw StoreError(fmt::format("{} is pressed from an image, not created blank",
                                     mediaFigures(kind).name));
    makeFolder(folder);
    UniqueFd blocks = openBlockFile(folder, O_RDWR | O_CREAT | O_TRUNC);
    Disc disc = Disc::blank(kind);
    saveOrThrow(folder, disc);
    return DiscStore(folder, std::move(disc), std::move(blocks));
}

// The image must be a non-empty regular file of whole blocks. Its block count is capped at
// UINT32_MAX and checked through Disc::restore before any folder is made, so a rejected image
// leaves nothing behind.
DiscStore DiscStore::press(const std::filesystem::path& folder, const std::filesystem::path& image,
                           MediaKind kind) {
    if (mediaFigures(kind).recording != Recording::ReadOnly)
        throw StoreError(fmt::format("{} is not a pressed kind", mediaFigures(kind).name));
    const UniqueFd in(::open(image.c_str(), O_RDONLY | O_CLOEXEC));
    if (!in.valid()) throw StoreError(systemError("cannot open", image));
    struct stat st {};
    if (::fstat(in.get(), &st) != 0 || !S_ISREG(st.st_mode))
        throw StoreError(fmt::format("{} is not a regular file", image.string()));
    if (st.st_size == 0 || st.st_size % kBlockSize != 0)
        throw StoreError(fmt::format("{} is not a whole number of 2048-byte blocks", image.string()));
    const uint64_t blocks = static_cast<uint64_t>(st.st_size) / kBlockSize;
    std::string error;
    const auto disc = Disc::restore(
        Disc::pressed(kind, static_cast<uint32_t>(std::min<uint64_t>(blocks, UINT32_MAX))).state(),
        error);
    if (!disc) throw StoreError(fmt::format("{}: {}", image.string(), error));
    makeFolder(folder);
    UniqueFd out = openBlockFile(folder, O_RDWR | O_CREAT | O_TRUNC);
    // copySparse leaves trailing zeros as holes; ftruncate then sets the full image length. The
    // blocks are flushed before the metadata that names them is saved.
    if (!copySparse(in.get(), out.get(), 0, st.st_size) || ::ftruncate(out.get(), st.st_size) != 0)
        throw StoreError(systemError("cannot copy", image));
    if (::fdatasync(out.get()) != 0) throw StoreError(systemError("cannot flush", folder / kDiscBlockFile));
    saveOrThrow(folder, *disc);
    return DiscStore(folder, *disc, std::move(out));
}

// The error from readSmallFile is thrown as it is. Metadata that parses but fails Disc::restore is
// reported as corrupt. The block file is opened read-write, or read-only as a fallback.
DiscStore DiscStore::open(const std::filesystem::path& folder) {
    std::string text, error;
    if (!readSmallFile(folder / kDiscMetadataFile, text, error)) throw StoreError(error);
    const DiscState state = discStateFromJson(text);
    auto disc = Disc::restore(state, error);
    if (!disc) corrupt(error);
    return DiscStore(folder, std::move(*disc), openBlockFile(folder, O_RDWR));
}

// When the state did not change, nothing is written. disc_ is replaced only after the metadata is
// saved. A failure therefore keeps the old state, even though the block file may already hold the
// new blocks.
DiscResult DiscStore::commit(const Disc& next, bool durable) {
    if (next.state() == disc_.state()) return DiscResult::Ok;
    // Blocks first: metadata never names a block the block file does not hold.
    if (durable && ::fdatasync(blocks_.get()) != 0) return DiscResult::StoreFailed;
    std::string error;
    if (!replaceFileAtomically(folder_ / kDiscMetadataFile, discStateToJson(next.state()), durable,
                               error))
        return DiscResult::StoreFailed;
    disc_ = next;
    return DiscResult::Ok;
}

// Only whole blocks are accepted. The copy checks the address first. Test writes and zero-block
// writes stop after that check without touching either file. Otherwise, for example, three blocks
// at lba 100 are written at offset 100 times kBlockSize and saved without a flush.
DiscResult DiscStore::write(uint32_t lba, std::span<const uint8_t> data, bool testWrite) {
    if (data.size() % kBlockSize != 0 || data.size() / kBlockSize > UINT32_MAX)
        return DiscResult::InvalidField;
    const auto blocks = static_cast<uint32_t>(data.size() / kBlockSize);
    Disc next = disc_;
    if (const DiscResult r = next.write(lba, blocks, testWrite); r != DiscResult::Ok) return r;
    if (testWrite || blocks == 0) return DiscResult::Ok;
    if (!pwriteSparse(blocks_.get(), data.data(), data.size(), static_cast<off_t>(lba) * kBlockSize))
        return DiscResult::StoreFailed;
    return commit(next, false);
}

// disc_.read decides whether the range may be read before the file is touched. A short read at the
// block file's end is filled with zeros, matching the holes pwriteSparse leaves.
DiscResult DiscStore::read(uint32_t lba, std::span<uint8_t> out) const {
    if (out.size() % kBlockSize != 0 || out.size() / kBlockSize > UINT32_MAX)
        return DiscResult::InvalidField;
    const auto blocks = static_cast<uint32_t>(out.size() / kBlockSize);
    if (const DiscResult r = disc_.read(lba, blocks); r != DiscResult::Ok) return r;
    size_t got = 0;
    if (!preadAll(blocks_.get(), out.data(), out.size(), static_cast<off_t>(lba) * kBlockSize, got))
        return DiscResult::StoreFailed;
    std::fill(out.begin() + static_cast<std::ptrdiff_t>(got), out.end(), uint8_t{0});  // past the file's end
    return DiscResult::Ok;
}

// Like closeSession and reserveTrack: the change is tried on a copy, and on success it is
// committed durably, with the blocks flushed before the metadata.
DiscResult DiscStore::closeTrack(uint16_t number) {
    Disc next = disc_;
    const DiscResult r = next.closeTrack(number);
    return r == DiscResult::Ok ? commit(next, true) : r;
}

DiscResult DiscStore::closeSession(SessionClose how) {
    Disc next = disc_;
    const DiscResult r = next.closeSession(how);
    return r == DiscResult::Ok ? commit(next, true) : r;
}

DiscResult DiscStore::reserveTrack(uint32_t blocks) {
    Disc next = disc_;
    const DiscResult r = next.reserveTrack(blocks);
    return r == DiscResult::Ok ? commit(next, true) : r;
}

DiscResult DiscStore::blank(BlankType type) {
    Disc next = disc_;
    if (const DiscResult r = next.blank(type); r != DiscResult::Ok) return r;
    // State first: a crash between the two leaves a blank disc over stale blocks,
    // which nothing reads.
    if (const DiscResult r = commit(next, true); r != DiscResult::Ok) return r;
    // The block file is emptied only after the blank state is safely saved.
    return ::ftruncate(blocks_.get(), 0) == 0 ? DiscResult::Ok : DiscResult::StoreFailed;
}

DiscResult DiscStore::format(uint8_t formatType) {
    Disc next = disc_;
    if (const DiscResult r = next.format(formatType); r != DiscResult::Ok) return r;
    // Unlike blank, the data is dropped before the state is saved.
    if (::ftruncate(blocks_.get(), 0) != 0) return DiscResult::StoreFailed;
    // A reformat of an already formatted disc leaves the same state but no data.
    return commit(next, true);
}

// The image length is (last recorded block + 1) blocks, or 0 when nothing is recorded.
// Random-recording discs are copied whole up to that length. Other discs copy only each track's
// recorded part. For example, tracks at 0 with 10 recorded and at 20 with 5 copy blocks 0–9 and
// 20–24, and the rest of the image stays zero.
void DiscStore::exportImage(const std::filesystem::path& image) const {
    UniqueFd out(::open(image.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!out.valid()) throw StoreError(systemError("cannot create", image));
    const auto last = disc_.lastRecorded();
    const off_t size = last ? (static_cast<off_t>(*last) + 1) * kBlockSize : 0;
    if (disc_.figures().recording == Recording::Random) {
        if (last && !copySparse(blocks_.get(), out.get(), 0, size))
            throw StoreError(systemError("cannot export to", image));
    } else {
        for (const Track& t : disc_.state().tracks) {
            const off_t from = static_cast<off_t>(t.start) * kBlockSize;
            const off_t to = from + static_cast<off_t>(t.recorded) * kBlockSize;
            if (!copySparse(blocks_.get(), out.get(), from, to))
                throw StoreError(systemError("cannot export to", image));
        }
    }
    if (::ftruncate(out.get(), size) != 0 || ::fsync(out.get()) != 0)
        throw StoreError(systemError("cannot finish", image));
}

}  // namespace tavrin::vrecorder

/*
 * Lays out one session in two passes. A sizing pass measures the path tables, directory extents
 * and continuation bytes, then places the header parts and the file data. A writing pass then
 * encodes the descriptors, path tables and directory records into HeaderStream at those places.
 * Prepare resets the layout, asks the drive for the session start unless an image file is wanted,
 * and runs LayOut. LayOut's steps must keep their order, since each one uses sizes that an earlier
 * step stored in burner.Layout or in the directory and file entries. When a layout lands on an
 * empty reserved track but does not fit it, everything is reset and laid out again behind that
 * track.
 */
#include "engine/iso/layout.h"

#include <algorithm>
#include <optional>
#include <span>
#include <vector>

#include "engine/compilation/date_time.h"
#include "engine/drive/leftovers.h"
#include "engine/drive/media_info.h"
#include "engine/iso/directory_order.h"
#include "engine/iso/directory_record.h"
#include "engine/iso/iso_names.h"
#include "engine/iso/joliet_names.h"
#include "engine/iso/path_table.h"
#include "engine/iso/tree_records.h"
#include "engine/iso/volume_descriptors.h"
#include "engine/platform/local_time.h"

namespace tavrin::iso {

namespace {

// Blocks 0 to 15 of a session are the system area and stay zero; the first volume descriptor
// follows them.
constexpr uint64_t kSystemAreaBlocks = 16;
constexpr std::string_view kLayoutFailed = ">>> THE COMPILATION CANNOT BE LAID OUT AS AN ISO 9660 / JOLIET VOLUME";

// Gives the whole blocks a byte count occupies: with 2048-byte blocks, 5000 bytes take 3.
uint64_t BlocksOf(uint64_t bytes) { return BlockRounded(bytes) / kBlockBytes; }

// The engine's debug lines are off while the layout runs and on again afterwards,
// however it ends.
class DebugOffWhileLayingOut {
public:
    // Debug lines go off in the constructor; the destructor turns them on rather than restoring
    // the earlier setting, so they are on after every Prepare, early returns included.
    explicit DebugOffWhileLayingOut(TvxCDBurner& burner) : burner_(burner) { burner_.DoDebug = false; }
    ~DebugOffWhileLayingOut() { burner_.DoDebug = true; }
    DebugOffWhileLayingOut(const DebugOffWhileLayingOut&) = delete;
    DebugOffWhileLayingOut& operator=(const DebugOffWhileLayingOut&) = delete;

private:
    TvxCDBurner& burner_;
};

// The path table's bytes before padding; the extents do not change its length.
std::optional<uint32_t> PathTableBytes(std::span<const PDirEntry> sorted, Tree tree, JolietNameEncoder& encoder) {
    // The table is encoded with extent 0 and little-endian order only to take its size; PutTree
    // encodes the real tables with the area block.
    const auto table = EncodePathTable(sorted, tree, 0, ByteOrder::L, encoder);
    if (!table) return std::nullopt;
    return static_cast<uint32_t>(table->size());
}

// Every directory's extent size and its offset into the tree's record area, in
// creation order; the area's size in bytes.
std::optional<uint64_t> PlaceDirectories(std::span<const std::unique_ptr<TDEntry>> dirs, Tree tree,
                                         JolietNameEncoder& encoder, RockRidgeRecords* rock = nullptr) {
    // Offsets are in blocks from the area start, and each directory begins on a fresh block:
    // extents of 2048, 4096 and 2048 bytes get offsets 0, 1 and 3 and an area of 8192 bytes.
    uint64_t areaBlocks = 0;
    for (const auto& dir : dirs) {
        // With rock, the Linux names and attributes count in the size, and LayOut reads the
        // continuation bytes rock gathered during this pass.
        const auto bytes = DirectoryRecordBytes(*dir, tree, encoder, rock);
        if (!bytes) return std::nullopt;
        const auto offset = static_cast<uint32_t>(areaBlocks);
        if (tree == Tree::Iso) {
            dir->IsoExtentSize = *bytes;
            dir->IsoExtentOffset = offset;
        } else {
            dir->JolietExtentSize = *bytes;
            dir->JolietExtentOffset = offset;
        }
        areaBlocks += BlocksOf(*bytes);
    }
    return areaBlocks * kBlockBytes;
}

// Without a Joliet tree, these zeros are what PlaceFiles copies into the Joliet fields of
// subdirectory entries.
void ClearJolietPlaces(std::span<const std::unique_ptr<TDEntry>> dirs) {
    for (const auto& dir : dirs) {
        dir->JolietExtentSize = 0;
        dir->JolietExtentOffset = 0;
    }
}

// Byte positions of the descriptors, the path tables and the record areas, and the
// first block of the file data.
void PlaceHeader(TSessionLayout& layout, bool joliet) {
    // Positions are absolute bytes from the disc start. For SessionStart 0 with Joliet and
    // one-block path tables, the descriptors fall at blocks 16, 17 and 18, the tables at 19 to 22,
    // and the ISO records at 23.
    uint64_t at = (layout.SessionStart + kSystemAreaBlocks) * kBlockBytes;
    // Each call returns the current position and moves past the given bytes, so the order of the
    // assignments below is the order on disc.
    auto take = [&at](uint64_t bytes) {
        const uint64_t here = at;
        at += bytes;
        return here;
    };
    layout.PrimaryDescriptorPos = take(kBlockBytes);
    if (joliet) layout.JolietDescriptorPos = take(kBlockBytes);
    layout.TerminatorPos = take(kBlockBytes);
    // Both byte orders of a table have the same length, so one rounded size serves L and M.
    const uint64_t isoTable = BlockRounded(layout.IsoPathTableBytes);
    layout.IsoPathTableLPos = take(isoTable);
    layout.IsoPathTableMPos = take(isoTable);
    if (joliet) {
        const uint64_t jolietTable = BlockRounded(layout.JolietPathTableBytes);
        layout.JolietPathTableLPos = take(jolietTable);
        layout.JolietPathTableMPos = take(jolietTable);
    }
    layout.IsoDirRecordsPos = take(layout.IsoDirAreaBytes);
    layout.RockContinuationPos = take(layout.RockContinuationBytes);
    if (joliet) layout.JolietDirRecordsPos = take(layout.JolietDirAreaBytes);
    // File data starts at the block where the header ends, but never below block 150; any blocks
    // in between stay zero in HeaderStream.
    layout.FirstFileBlock = std::max(static_cast<uint32_t>(at / kBlockBytes), kMinimumFirstFileBlock);
}

// Extents of the file table's entries, in creation order: a subdirectory entry takes
// its directory's place, an imported file keeps its block in the earlier session,
// a file with data gets the next blocks of the file data. The file-data blocks.
uint64_t PlaceFiles(std::span<const std::unique_ptr<TFEntry>> files) {
    // blocks counts file-data blocks from 0, so these extents are relative to the start of the
    // file data; PutTree hands FirstFileBlock to the record encoder separately.
    uint64_t blocks = 0;
    for (const auto& entry : files) {
        TFEntry& file = *entry;
        // A subdirectory's size and extent come from its directory's placement, so
        // PlaceDirectories must have run; its extent is an offset into the record area.
        if (file.IsSubdirectory()) {
            file.Size = file.Dir->IsoExtentSize;
            file.JolietSize = file.Dir->JolietExtentSize;
            file.IsoExtent = file.Dir->IsoExtentOffset;
            file.JolietExtent = file.Dir->JolietExtentOffset;
            continue;
        }
        // An imported file's extents are left as they came, since its data stays in the earlier
        // session.
        if (file.Imported) continue;
        // An empty file takes no blocks and points at extent 0.
        if (file.Size == 0) {
            file.IsoExtent = file.JolietExtent = 0;
            continue;
        }
        // Both trees point at one copy of the data. Sizes 5000 and 2048 give extents 0 and 3, and
        // 4 blocks in all.
        file.IsoExtent = file.JolietExtent = static_cast<uint32_t>(blocks);
        blocks += BlocksOf(file.Size);
    }
    return blocks;
}

// Truncates, so a position inside a block gives that block.
uint32_t BlockOf(uint64_t bytePosition) { return static_cast<uint32_t>(bytePosition / kBlockBytes); }

VolumeIdentity IdentityOf(const TvxCDBurner& burner) {
    return {.IdSystem = burner.IdSystem,
            .IdVolume = burner.IdVolume,
            .IdVolumeSet = burner.IdVolumeSet,
            .IdPublisher = burner.IdPublisher,
            .IdPreparer = burner.IdPreparer,
            .IdApplication = burner.IdApplication,
            .FileCopyright = burner.FileCopyright,
            .FileAbstract = burner.FileAbstract,
            .FileBibliographic = burner.FileBibliographic,
            .DateCreation = burner.DateCreation,
            .DateModification = burner.DateModification};
}

// Fills the header bytes at absolute byte positions of the disc.
class HeaderBlocks {
public:
    // HeaderStream is replaced by zeros from SessionStart up to FirstFileBlock, so whatever is not
    // Put (system area, gaps) stays zero. PlaceHeader must have set FirstFileBlock first.
    HeaderBlocks(std::vector<uint8_t>& bytes, const TSessionLayout& layout) : bytes_(bytes) {
        start_ = uint64_t{layout.SessionStart} * kBlockBytes;
        bytes_.assign((layout.FirstFileBlock - layout.SessionStart) * kBlockBytes, 0);
    }
    void Put(uint64_t position, std::span<const uint8_t> data) {
        // position is an absolute disc byte; it and the data must lie inside the header blocks,
        // because the vector is never grown.
        std::copy(data.begin(), data.end(), bytes_.begin() + static_cast<std::ptrdiff_t>(position - start_));
    }

private:
    std::vector<uint8_t>& bytes_;
    uint64_t start_ = 0;
};

// Holds one tree's sorted directories and its places from burner.Layout, as PutTree needs them.
struct TreeHeader {
    Tree tree;
    std::span<const PDirEntry> sorted;
    uint64_t descriptorPos;
    uint64_t tableLPos;
    uint64_t tableMPos;
    uint32_t tableBytes;
    uint64_t recordsPos;
};

std::time_t TimeOf(TDateTime when) {
    // Gives 0 when the date-time cannot be read as a local time or converted.
    const auto local = compilation::LocalFromDateTime(when);
    return local ? platform::TimeOfLocal(*local).value_or(0) : 0;
}

// The Linux names and attributes of the ISO 9660 records, when the burner writes them;
// continuations placed from the given block.
std::optional<RockRidgeRecords> RockRecordsOf(const TvxCDBurner& burner, TDateTime buildTime, uint32_t block) {
    // Gives none without RockRidge, and then no record carries Linux names or attributes.
    if (!burner.RockRidge) return std::nullopt;
    return RockRidgeRecords(burner.KeepOwner, TimeOf(buildTime), block);
}

// One tree's descriptor, path tables and directory records into the header.
bool PutTree(HeaderBlocks& header, const TreeHeader& part, TvxCDBurner& burner, TDateTime buildTime,
             JolietNameEncoder& encoder) {
    // One recording date for the build time serves every record of this tree.
    const RecordingDate now = RecordingDateOf(buildTime, burner.GmtOffset());
    const TSessionLayout& layout = burner.Layout;
    // The path tables and records place directories from this block, and the root is recorded at
    // the area's first block.
    const uint32_t area = BlockOf(part.recordsPos);
    // The path tables now carry real extents, so they are encoded again, once per byte order, at
    // the length measured in the sizing pass.
    const auto tableL = EncodePathTable(part.sorted, part.tree, area, ByteOrder::L, encoder);
    const auto tableM = EncodePathTable(part.sorted, part.tree, area, ByteOrder::M, encoder);
    if (!tableL || !tableM) return false;
    header.Put(part.tableLPos, *tableL);
    header.Put(part.tableMPos, *tableM);

    const bool iso = part.tree == Tree::Iso;
    const TDEntry& root = *burner.Root();
    const TreeLocation location{.volumeSpaceBlocks = static_cast<uint32_t>(layout.SessionSizeBlocks),
                                .pathTableBytes = part.tableBytes,
                                .typeLPathTableBlock = BlockOf(part.tableLPos),
                                .typeMPathTableBlock = BlockOf(part.tableMPos),
                                .rootExtentBlock = area,
                                .rootExtentBytes = static_cast<uint32_t>(iso ? root.IsoExtentSize
                                                                             : root.JolietExtentSize)};
    const VolumeIdentity identity = IdentityOf(burner);
    header.Put(part.descriptorPos, iso ? EncodePrimaryDescriptor(identity, location)
                                       : EncodeJolietDescriptor(identity, location, encoder));

    // Rock records are made only for the ISO tree, with continuations placed from the block
    // PlaceHeader reserved for them.
    auto rock = iso ? RockRecordsOf(burner, buildTime, BlockOf(layout.RockContinuationPos)) : std::nullopt;
    const TreePlacement placement{.tree = part.tree,
                                  .areaStartBlock = area,
                                  .firstFileBlock = layout.FirstFileBlock,
                                  .now = now,
                                  .gmtOffset = burner.GmtOffset(),
                                  .rock = rock ? &*rock : nullptr};
    // Each directory's records go to the block offset PlaceDirectories gave it.
    for (const auto& dir : burner.Tree().Dirs()) {
        const auto records = EncodeDirectoryRecords(*dir, placement, encoder);
        if (!records) return false;
        header.Put(part.recordsPos + uint64_t{iso ? dir->IsoExtentOffset : dir->JolietExtentOffset} * kBlockBytes,
                   *records);
    }
    if (rock) {
        // The sizing pass placed the same continuations: a different size is a fault of the layout.
        if (rock->Continuations().SizeBytes() != layout.RockContinuationBytes) return false;
        // Moving the continuations out ends rock's use, and their bytes fill the area PlaceHeader
        // reserved.
        header.Put(layout.RockContinuationPos, std::move(rock->Continuations()).Finish());
    }
    return true;
}

bool PutHeader(TvxCDBurner& burner, TDateTime buildTime, JolietNameEncoder& encoder) {
    const TSessionLayout& layout = burner.Layout;
    // This zeroes HeaderStream over the whole header before anything is put.
    HeaderBlocks header(burner.HeaderStream, layout);
    header.Put(layout.TerminatorPos, EncodeTerminator());
    const TreeHeader iso{Tree::Iso,
                         burner.Tree().IsoOrder(),
                         layout.PrimaryDescriptorPos,
                         layout.IsoPathTableLPos,
                         layout.IsoPathTableMPos,
                         layout.IsoPathTableBytes,
                         layout.IsoDirRecordsPos};
    if (!PutTree(header, iso, burner, buildTime, encoder)) return false;
    // Without Joliet, the ISO tree alone makes a complete header.
    if (!burner.JolietFileSystem) return true;
    const TreeHeader joliet{Tree::Joliet,
                            burner.Tree().JolietOrder(),
                            layout.JolietDescriptorPos,
                            layout.JolietPathTableLPos,
                            layout.JolietPathTableMPos,
                            layout.JolietPathTableBytes,
                            layout.JolietDirRecordsPos};
    return PutTree(header, joliet, burner, buildTime, encoder);
}

// Steps after the session start is known; false when the tree cannot be recorded.
bool LayOut(TvxCDBurner& burner, TDateTime buildTime) {
    compilation::Compilation& tree = burner.Tree();
    TSessionLayout& layout = burner.Layout;
    const bool joliet = burner.JolietFileSystem;
    // One encoder is shared by every step of both passes.
    JolietNameEncoder encoder;

    // Names must be final first, because the path tables and record lengths below are measured
    // from them.
    MakeIsoNamesUnique(tree);
    // The path tables list directories in these orders, so sorting comes before sizing them.
    SortDirectories(tree.IsoOrder(), Tree::Iso);
    SortDirectories(tree.JolietOrder(), Tree::Joliet);
    const auto isoTable = PathTableBytes(tree.IsoOrder(), Tree::Iso, encoder);
    if (!isoTable) return false;
    layout.IsoPathTableBytes = *isoTable;
    if (joliet) {
        const auto jolietTable = PathTableBytes(tree.JolietOrder(), Tree::Joliet, encoder);
        if (!jolietTable) return false;
        layout.JolietPathTableBytes = *jolietTable;
    }

    const auto dirs = tree.Dirs();
    // The sizing rock takes continuation block 0 because only its byte count is used here; PutTree
    // makes a new one at the real block and checks that the counts match.
    auto rock = RockRecordsOf(burner, buildTime, 0);
    const auto isoArea = PlaceDirectories(dirs, Tree::Iso, encoder, rock ? &*rock : nullptr);
    if (!isoArea) return false;
    layout.IsoDirAreaBytes = *isoArea;
    // This is read right after the ISO pass, the only pass given rock.
    layout.RockContinuationBytes = rock ? rock->Continuations().SizeBytes() : 0;
    if (joliet) {
        const auto jolietArea = PlaceDirectories(dirs, Tree::Joliet, encoder);
        if (!jolietArea) return false;
        layout.JolietDirAreaBytes = *jolietArea;
    } else {
        ClearJolietPlaces(dirs);
    }

    // PlaceHeader uses every table and area size stored above.
    PlaceHeader(layout, joliet);
    // This runs after PlaceDirectories because subdirectory entries copy their directory's
    // extents.
    layout.FileDataBlocks = PlaceFiles(tree.Files());
    layout.EndBlock = layout.FirstFileBlock + layout.FileDataBlocks;
    // PutTree writes the session size into the descriptors, so it is set before PutHeader.
    layout.SessionSizeBlocks = layout.EndBlock - layout.SessionStart;
    return PutHeader(burner, buildTime, encoder);
}

// False, with the tree's layout given up.
bool LayoutFailed(TvxCDBurner& burner) {
    // An empty HeaderStream marks the failure for callers.
    burner.HeaderStream.clear();
    burner.DebugMsg(std::string(kLayoutFailed), kDebugImage);
    return false;
}

}  // namespace

bool Prepare(TvxCDBurner& burner, bool ForImageFile, TDateTime buildTime, const drive::SleepFn& sleep) {
    // This object lives until Prepare returns, so debug lines stay off across every step and both
    // layouts.
    const DebugOffWhileLayingOut quiet(burner);
    burner.HeaderStream.clear();
    // Starts a fresh layout; for an image file, SessionStart keeps its reset value.
    burner.Layout = {};
    if (!ForImageFile) {
        // A refusal from settling the drive is stored in the layout, and no header is built.
        if (auto refusal = drive::SettleLeftovers(burner, sleep)) {
            burner.Layout.Refusal = std::move(*refusal);
            return false;
        }
        burner.Layout.SessionStart = NextSessionStart(burner, sleep);
    }
    if (!LayOut(burner, buildTime)) return LayoutFailed(burner);
    if (ForImageFile) return true;
    // A session laid out into an earlier write's empty reservation that does not
    // fit in it goes behind it instead, the reservation closed first.
    const auto reserved = drive::EmptyReservedTrack(burner, drive::CurrentMediaType());
    // The first layout is kept when there is no empty reservation, the session does not start at
    // it, or it fits: a 1000-block reservation keeps a 999-block image but not a 1000-block one.
    if (!reserved || reserved->start != burner.Layout.SessionStart || ImageSizeBlocks(burner) < reserved->size)
        return true;
    // Everything from the first layout is dropped before the second.
    burner.HeaderStream.clear();
    burner.Layout = {};
    if (auto refusal = drive::SettleLeftovers(burner, sleep, true)) {
        burner.Layout.Refusal = std::move(*refusal);
        return false;
    }
    burner.Layout.SessionStart = NextSessionStart(burner, sleep);
    // LayoutFailed clears the header and yields false.
    return LayOut(burner, buildTime) || LayoutFailed(burner);
}

bool Prepare(TvxCDBurner& burner, bool ForImageFile) {
    // The build time is the present local time, and sleep takes its default.
    return Prepare(burner, ForImageFile, compilation::DateTimeFromLocal(platform::LocalNow()));
}

uint64_t ImageSizeBlocks(const TvxCDBurner& burner) {
    const uint64_t size = burner.Layout.SessionSizeBlocks;
    // With WritePostGap, a session of 200 blocks is sent as 300, while one of 400 stays 400.
    return burner.WritePostGap ? std::max(size, kPostGapSessionBlocks) : size;
}

}  // namespace tavrin::iso

#include "engine/sessions/import.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "engine/compilation/names.h"
#include "engine/compilation/texts.h"
#include "engine/device/messages.h"
#include "engine/drive/media_info.h"
#include "engine/drive/mmc_commands.h"
#include "engine/drive/sense_fields.h"
#include "engine/drive/wait_ready.h"
#include "engine/iso/directory_record.h"
#include "engine/iso/volume_descriptors.h"
#include "engine/platform/gbk.h"
#include "engine/sessions/disc_names.h"
#include "engine/sessions/import_texts.h"
#include "engine/sessions/record_reader.h"
#include "engine/sessions/rock_fields.h"
#include "engine/sessions/toc_address.h"
#include "engine/writing/recorder_claim.h"

namespace tavrin::sessions {

namespace {

namespace descriptor = iso::descriptor;
namespace record = iso::record;
using compilation::texts::kNote;

// The wait for a disc still spinning up: as long as the disc information waits.
constexpr int kTestUnitReadyTimeoutMs = 5000;
constexpr int kSpinUpWaitMs = 3000;
constexpr int kSpinUpPollMs = 100;

// The volume descriptor set of a session starts at its block 16; 21 blocks are looked at.
constexpr uint32_t kFirstDescriptorBlock = 16;
constexpr uint32_t kDescriptorBlocks = 21;
constexpr std::string_view kStandardIdentifier = "CD001";

// A record starting at 2015 or later cannot hold its fixed fields in the block.
constexpr std::size_t kRecordsEndAt = kBlockBytes - record::kFixedBytes;
// Identifiers this long cannot be the name of a record: UCS-2 Joliet names, 8-bit ISO ones.
constexpr std::size_t kJolietIdentifierLimit = 215;
constexpr std::size_t kIsoIdentifierLimit = 240;
// Byte 0 to 3 zero and "UXA" at 5 to 7: an extended-architecture system-use area.
constexpr std::size_t kXaZeroBytes = 4;
constexpr std::size_t kXaSignatureAt = 5;
constexpr std::string_view kXaSignature = "UXA";
constexpr std::size_t kXaAreaBytes = 14;
constexpr char kLineFeedReturn[] = "\x0A\x0D";

// Levels of folders below the one imported into; deeper trees are loops or hostile.
constexpr int kMaxLevels = 64;
// What no CD or DVD exceeds (a double-layer DVD): the bound when the drive does not
// say how large the disc is.
constexpr uint64_t kLargestDiscBlocks = 4'173'824;

// Which names a walk takes: the Joliet tree's, or the ISO 9660 tree's with their Linux
// names and attributes (only on a disc that marks them), or the plain ISO 9660 ones.
enum class Names { Joliet, Rock, Iso };

// One tree's reading.
struct Walk {
    Walk(TvxCDBurner& burner, Names names, uint64_t discBlocks)
        : burner(burner),
          joliet(names == Names::Joliet),
          rock(names == Names::Rock),
          rule(joliet ? LengthRule::RecordLength : LengthRule::IdentifierLength),
          discBlocks(discBlocks),
          budget(discBlocks) {}

    TvxCDBurner& burner;
    const bool joliet;
    const bool rock;
    std::size_t rockSkip = 0;  // bytes at the start of each record's system-use area that are no entries
    const LengthRule rule;
    const uint64_t discBlocks;  // blocks 0 to discBlocks - 1 can hold data
    // Directory blocks still to be read: a sound tree never holds more than the disc.
    uint64_t budget;
    bool budgetReported = false;
    std::set<uint32_t> walked;  // extents of the directories read in this import
    JolietNameDecoder decoder;
};

void Report(TvxCDBurner& burner, const std::string& line) { burner.DebugMsg(line, kDebugImage); }

std::string_view AsText(std::span<const uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

uint64_t BlocksOf(uint64_t bytes) { return (bytes + kBlockBytes - 1) / kBlockBytes; }

// The blocks the disc holds, as READ CAPACITY reports its last one.
uint64_t DiscBlocks(TvxCDBurner& burner) {
    uint32_t lastBlock = 0;
    uint32_t blockLength = 0;
    if (!drive::ReadCapacity(burner, lastBlock, blockLength) || lastBlock == 0 || lastBlock >= kLargestDiscBlocks) {
        return kLargestDiscBlocks;
    }
    return uint64_t{lastBlock} + 1;
}

// A session's first block: its first track's start, less the 2-second pre-gap
// of MSF 00:02:00.
std::optional<uint32_t> SessionStart(TvxCDBurner& burner, int session) {
    const auto address = ReadTocAddress(burner, static_cast<uint8_t>(session));
    if (!address) return std::nullopt;
    const uint32_t frames = FramesOf(*address);
    return frames >= kMsfOriginFrames ? frames - kMsfOriginFrames : 0;
}

bool ReadBlock(TvxCDBurner& burner, uint64_t lba, std::span<uint8_t> block) {
    std::fill(block.begin(), block.end(), 0);
    return drive::Read10(burner, static_cast<uint32_t>(lba), 1, static_cast<uint32_t>(block.size()), block);
}

bool IsDotRecord(const DiscRecord& r) {
    return r.identifierLength == 1 && !r.identifier.empty() && r.identifier[0] <= 0x01;
}

bool IsXaArea(std::span<const uint8_t> block, std::size_t offset) {
    if (block.size() - offset < kXaSignatureAt + kXaSignature.size()) return false;
    const auto at = block.subspan(offset);
    return std::all_of(at.begin(), at.begin() + kXaZeroBytes, [](uint8_t b) { return b == 0; }) &&
           AsText(at.subspan(kXaSignatureAt, kXaSignature.size())) == kXaSignature;
}

std::time_t TimeOfDos(platform::DosDateTime dos) {
    const auto local = platform::LocalFromDos(dos);
    return local ? platform::TimeOfLocal(*local).value_or(0) : 0;
}

TSearchRec SearchRecordOf(const DiscRecord& r, std::string name, uint64_t size, const RockFields& rock) {
    TSearchRec rec;
    rec.alternateName = compilation::MakeShortName(name);
    rec.name = std::move(name);
    rec.sizeLow = static_cast<uint32_t>(size);
    rec.sizeHigh = static_cast<uint32_t>(size >> 32);
    rec.time = rock.hasTimes ? platform::DosFromTime(rock.posix.modified) : DosDateOf(r.date);
    rec.attr = (r.IsHidden() ? iso::kAttrHidden : 0) | (r.IsDirectory() ? platform::kAttrDirectory : 0);
    if (rock.hasPosix) {
        rec.posix = rock.posix;
        // Without recorded times the record's date stands for all three.
        if (!rock.hasTimes) {
            rec.posix.modified = rec.posix.accessed = rec.posix.changed = TimeOfDos(rec.time);
        }
    }
    return rec;
}

void ReportRockProblems(Walk& walk, const std::vector<RockProblem>& problems, uint64_t lba, std::size_t offset) {
    for (const RockProblem& p : problems) {
        switch (p.kind) {
            case RockProblem::Kind::BrokenArea:
                Report(walk.burner, fmt::format(fmt::runtime(texts::kRockBrokenArea), lba, offset));
                break;
            case RockProblem::Kind::BadContinuation:
                Report(walk.burner, fmt::format(fmt::runtime(texts::kRockBadContinuation), lba, offset, p.block,
                                                p.offset, p.length, p.what));
                break;
            case RockProblem::Kind::UnusableName:
                Report(walk.burner, fmt::format(fmt::runtime(texts::kRockUnusableName), lba, offset, p.what));
                break;
        }
    }
}

// The Linux names and attributes of a record of a Rock walk; none on other walks.
// Continuation blocks count against the walk's budget of directory blocks.
RockFields RockFieldsOf(Walk& walk, const DiscRecord& r, uint64_t lba, std::size_t offset) {
    if (!walk.rock) return {};
    const auto area = r.systemUse.subspan(std::min(walk.rockSkip, r.systemUse.size()));
    std::vector<RockProblem> problems;
    uint64_t reads = 0;
    const auto read = [&walk](uint32_t block, std::span<uint8_t> bytes) {
        return walk.budget > 0 && ReadBlock(walk.burner, block, bytes);
    };
    RockFields fields = ReadRockFields(area, read, walk.discBlocks, problems, reads);
    walk.budget -= std::min(walk.budget, reads);
    ReportRockProblems(walk, problems, lba, offset);
    return fields;
}

// The record's name: its Linux name on a Rock walk (in GBK with escapes), else the
// tree's own. A Linux name with a "\" (a separator of compilation paths) gives way to
// the plain name rather than leave the entry out.
std::string NameOf(Walk& walk, const DiscRecord& r, const RockFields& rock) {
    if (rock.name) {
        auto gbk = platform::Utf8ToGbk(*rock.name);
        if (gbk && !compilation::LastBackslash(*gbk)) return std::move(*gbk);
    }
    return walk.joliet ? walk.decoder.Decode(r.identifier) : IsoName(r.identifier);
}

void ReadDirectory(Walk& walk, const DiscRecord& at, const std::string& name, PDirEntry target, int level);

void AddDirectory(Walk& walk, const DiscRecord& r, const TSearchRec& rec, PDirEntry target, int level) {
    if (r.extent >= walk.discBlocks) {
        Report(walk.burner, fmt::format(fmt::runtime(texts::kBeyondDisc), rec.name, r.extent, r.dataLength,
                                        walk.discBlocks));
        return;
    }
    if (walk.walked.contains(r.extent)) {
        Report(walk.burner, fmt::format(fmt::runtime(texts::kDirectoryReadAlready), rec.name, r.extent));
        return;
    }
    if (level >= kMaxLevels) {
        Report(walk.burner, fmt::format(fmt::runtime(texts::kTreeTooDeep), rec.name, kMaxLevels));
        return;
    }
    const PDirEntry dir = walk.burner.AddSourceDir(target, rec, "");
    if (dir != nullptr) ReadDirectory(walk, r, rec.name, dir, level + 1);
}

void AddFile(Walk& walk, const DiscRecord& r, const TSearchRec& rec, PDirEntry target) {
    const uint64_t size = rec.size();
    const uint64_t blocks = BlocksOf(size);
    if (blocks > 0 && r.extent == 0) {
        Report(walk.burner, fmt::format(fmt::runtime(texts::kNoDataBlock), rec.name, size));
        return;
    }
    if (r.extent + blocks > walk.discBlocks) {
        Report(walk.burner,
               fmt::format(fmt::runtime(texts::kBeyondDisc), rec.name, r.extent, size, walk.discBlocks));
        return;
    }
    walk.burner.InsertFile(target, rec, false, r.extent, "");
}

// The record of a folder moved to `block`: its extent and size as its own self record
// gives them. None when that block is off the disc or holds no self record.
std::optional<DiscRecord> MovedFolder(Walk& walk, const DiscRecord& link, uint32_t block) {
    if (block >= walk.discBlocks || walk.budget == 0) return std::nullopt;
    std::vector<uint8_t> bytes(kBlockBytes);
    --walk.budget;
    if (!ReadBlock(walk.burner, block, bytes)) return std::nullopt;
    const RecordRead self = ReadRecord(bytes, 0, walk.rule);
    if (self.status != RecordStatus::Ok || !IsDotRecord(self.record) || self.record.extent != block) {
        return std::nullopt;
    }
    DiscRecord moved = link;
    moved.extent = block;
    moved.dataLength = self.record.dataLength;
    moved.flags |= iso::kFlagDirectory;
    return moved;
}

// False when the record shows that the rest of its block cannot be trusted. Size is
// the file's: the record's data length, or the sum of its sections.
bool AddRecord(Walk& walk, const DiscRecord& r, uint64_t size, uint64_t lba, std::size_t offset, PDirEntry target,
               int level) {
    const std::size_t limit = walk.joliet ? kJolietIdentifierLimit : kIsoIdentifierLimit;
    if (r.identifierLength >= limit) {
        Report(walk.burner,
               std::string(messages::kImportNameTooLong) + kLineFeedReturn + std::string(AsText(r.identifier)));
        return true;
    }
    // A sane identifier longer than its record: the length field is wrong, and the
    // next record is not where it points.
    if (!r.identifierWhole) {
        Report(walk.burner, fmt::format(fmt::runtime(texts::kBrokenIdentifier), lba, offset));
        return false;
    }
    const RockFields rock = RockFieldsOf(walk, r, lba, offset);
    std::string name = NameOf(walk, r, rock);
    // A "\" separates the folders of a compilation path: such a name would stand for another entry.
    if (name.empty() || compilation::LastBackslash(name)) {
        Report(walk.burner, fmt::format(fmt::runtime(texts::kUnusableName), lba, offset, name));
        return true;
    }
    // A folder moved away for depth is shown where it belongs, as Linux shows it.
    if (rock.relocated) return true;
    if (rock.childLink) {
        const auto moved = MovedFolder(walk, r, *rock.childLink);
        if (!moved) {
            Report(walk.burner, fmt::format(fmt::runtime(texts::kRockMovedFolderUnreadable), name, *rock.childLink));
            return true;
        }
        AddDirectory(walk, *moved, SearchRecordOf(*moved, std::move(name), moved->dataLength, rock), target, level);
        return true;
    }
    const TSearchRec rec = SearchRecordOf(r, std::move(name), size, rock);
    if (r.IsDirectory()) {
        AddDirectory(walk, r, rec, target, level);
    } else {
        AddFile(walk, r, rec, target);
    }
    return true;
}

// Where the entries of a directory's first block start: after its self and parent
// records in a Joliet tree; after the self record in an ISO tree, whose parent record
// is recognised by its identifier. None when they cannot be located.
std::optional<std::size_t> FirstEntryAt(Walk& walk, std::span<const uint8_t> block, uint64_t lba) {
    const int dotRecords = walk.joliet ? 2 : 1;
    std::size_t offset = 0;
    for (int i = 0; i < dotRecords; ++i) {
        const RecordRead read = ReadRecord(block, offset, walk.rule);
        if (read.status == RecordStatus::Broken) {
            Report(walk.burner, fmt::format(fmt::runtime(texts::kBrokenRecord), lba, offset));
        }
        if (read.status != RecordStatus::Ok) return std::nullopt;
        offset += read.record.length;
    }
    return offset;
}

// Readers take at most this many sections of one file (the Linux kernel refuses more).
constexpr unsigned kMostSections = 100;

// A file recorded in several records, joined as its sections come: they may run on
// into the directory's next block.
struct Sections {
    bool open = false;  // a file's sections are being joined
    DiscRecord first;
    std::vector<uint8_t> identifier;  // the first record's, which every section repeats
    uint64_t size = 0;
    uint64_t nextExtent = 0;  // where the next section has to start
    unsigned count = 0;
    bool leftOut = false;  // reported: the rest of its sections are passed over
};

bool IsSection(const DiscRecord& r) { return !r.IsDirectory() && (r.flags & iso::kFlagMultiExtent) != 0; }

bool SameFile(const Sections& sections, const DiscRecord& r) {
    return !r.IsDirectory() && std::equal(r.identifier.begin(), r.identifier.end(), sections.identifier.begin(),
                                          sections.identifier.end());
}

void LeaveOut(Walk& walk, Sections& sections, std::string_view text, unsigned limit = 0) {
    if (sections.leftOut) return;
    sections.leftOut = true;
    Report(walk.burner, fmt::format(fmt::runtime(text), NameOf(walk, sections.first, RockFields{}), limit));
}

// One more section of the file: it must start where the one before ended, which only
// a whole number of blocks ends cleanly.
void JoinSection(Walk& walk, Sections& sections, const DiscRecord& r) {
    if (sections.count > 0 && (r.extent != sections.nextExtent || sections.size % kBlockBytes != 0)) {
        LeaveOut(walk, sections, texts::kSectionsApart);
    }
    if (++sections.count > kMostSections) LeaveOut(walk, sections, texts::kTooManySections, kMostSections);
    sections.size += r.dataLength;
    sections.nextExtent = uint64_t{r.extent} + BlocksOf(r.dataLength);
}

// A record while the sections of a file are joined, or one that starts them. False
// when the record is not a section: it is added as it is.
bool TakeSection(Walk& walk, Sections& sections, const DiscRecord& r, uint64_t lba, std::size_t offset,
                 PDirEntry target, int level) {
    if (sections.open && !SameFile(sections, r)) {
        LeaveOut(walk, sections, texts::kSectionsCut);
        sections = Sections{};
    }
    if (!sections.open) {
        if (!IsSection(r)) return false;
        sections.open = true;
        sections.first = r;
        sections.identifier.assign(r.identifier.begin(), r.identifier.end());
        sections.first.identifier = sections.identifier;
    }
    JoinSection(walk, sections, r);
    if (IsSection(r)) return true;
    if (!sections.leftOut) AddRecord(walk, sections.first, sections.size, lba, offset, target, level);
    sections = Sections{};
    return true;
}

void ReadRecords(Walk& walk, std::span<const uint8_t> block, uint64_t lba, bool first, PDirEntry target,
                 int level, Sections& sections) {
    std::size_t offset = 0;
    if (first) {
        const auto entries = FirstEntryAt(walk, block, lba);
        if (!entries) return;
        offset = *entries;
    }
    while (offset < kRecordsEndAt) {
        if (!walk.joliet && IsXaArea(block, offset)) {
            offset += kXaAreaBytes;
            continue;
        }
        const RecordRead read = ReadRecord(block, offset, walk.rule);
        if (read.status == RecordStatus::EndOfBlock) return;
        if (read.status == RecordStatus::Broken) {
            Report(walk.burner, fmt::format(fmt::runtime(texts::kBrokenRecord), lba, offset));
            return;
        }
        const DiscRecord& r = read.record;
        if (!IsDotRecord(r) && !TakeSection(walk, sections, r, lba, offset, target, level) &&
            !AddRecord(walk, r, r.dataLength, lba, offset, target, level)) {
            return;
        }
        offset += r.length;
    }
}

// The blocks of a directory: its data length, at least one block, no further than the
// disc's end, and no more than what is left of the whole import's reading.
uint64_t DirectoryBlocks(Walk& walk, const DiscRecord& at, const std::string& name) {
    uint64_t blocks = std::max<uint64_t>(1, BlocksOf(at.dataLength));
    const uint64_t room = walk.discBlocks - at.extent;
    if (blocks > room) {
        Report(walk.burner, fmt::format(fmt::runtime(texts::kDirectoryCut), name, walk.discBlocks));
        blocks = room;
    }
    if (blocks > walk.budget) {
        if (!walk.budgetReported) {
            Report(walk.burner, fmt::format(fmt::runtime(texts::kTooMuchDirectoryData), walk.discBlocks));
        }
        walk.budgetReported = true;
        blocks = walk.budget;
    }
    walk.budget -= blocks;
    return blocks;
}

// The extent must lie on the disc (checked by the caller).
void ReadDirectory(Walk& walk, const DiscRecord& at, const std::string& name, PDirEntry target, int level) {
    walk.walked.insert(at.extent);
    const uint64_t blocks = DirectoryBlocks(walk, at, name);
    std::vector<uint8_t> block(kBlockBytes);
    Sections sections;
    for (uint64_t i = 0; i < blocks; ++i) {
        // A block that cannot be read ends the directory.
        if (!ReadBlock(walk.burner, at.extent + i, block)) break;
        ReadRecords(walk, block, at.extent + i, i == 0, target, level, sections);
    }
    if (sections.open) LeaveOut(walk, sections, texts::kSectionsCut);
}

bool IsDescriptor(std::span<const uint8_t> block) {
    return AsText(block.subspan(descriptor::kStandardIdentifier, kStandardIdentifier.size())) == kStandardIdentifier;
}

// A supplementary descriptor is Joliet only with one of its three UCS-2 escape
// sequences; another one (an ISO 9660:1999 tree, other character sets) is not
// read as UCS-2.
bool IsJoliet(std::span<const uint8_t> block) {
    const std::string_view escape = AsText(block.subspan(descriptor::kEscapeSequences, 3));
    return escape == "%/@" || escape == "%/C" || escape == "%/E";
}

enum class TreeRead { Read, NotFound, DiscUnreadable };

// Whether the root's self record opens with the SP entry of a disc with Linux names;
// keeps the bytes every record's area skips.
bool MarksLinuxNames(Walk& walk, const DiscRecord& root) {
    if (root.extent >= walk.discBlocks) return false;
    std::vector<uint8_t> block(kBlockBytes);
    if (!ReadBlock(walk.burner, root.extent, block)) return false;
    const RecordRead self = ReadRecord(block, 0, walk.rule);
    if (self.status != RecordStatus::Ok || !IsDotRecord(self.record)) return false;
    const auto skip = RockSignature(self.record.systemUse);
    if (!skip) return false;
    walk.rockSkip = *skip;
    return true;
}

// Looks for the descriptor of the walk's tree in the session's descriptor blocks
// and reads its tree into target. A block the drive cannot read ends the search:
// the next ones would only wait for the drive again.
TreeRead ReadTree(Walk& walk, uint32_t start, PDirEntry target) {
    std::vector<uint8_t> block(kBlockBytes);
    for (uint32_t i = 0; i < kDescriptorBlocks; ++i) {
        const uint64_t lba = uint64_t{start} + kFirstDescriptorBlock + i;
        if (!ReadBlock(walk.burner, lba, block)) {
            Report(walk.burner, std::string(kNote) + fmt::format(fmt::runtime(texts::kDescriptorUnreadable), lba,
                                                                 walk.burner.LastError));
            return TreeRead::DiscUnreadable;
        }
        if (!IsDescriptor(block)) continue;
        const uint8_t found = block[descriptor::kType];
        if (found == descriptor::kTerminatorType) return TreeRead::NotFound;
        const bool wanted = walk.joliet ? found == descriptor::kSupplementaryType && IsJoliet(block)
                                        : found == descriptor::kPrimaryType;
        if (!wanted) continue;
        DiscRecord root;
        root.extent = ReadLE32(block, descriptor::kRootDirectoryRecord + record::kExtent);
        root.dataLength = ReadLE32(block, descriptor::kRootDirectoryRecord + record::kDataLength);
        if (walk.rock && !MarksLinuxNames(walk, root)) return TreeRead::NotFound;
        if (root.extent >= walk.discBlocks) {
            Report(walk.burner, fmt::format(fmt::runtime(texts::kBeyondDisc), "\\", root.extent, root.dataLength,
                                            walk.discBlocks));
            return TreeRead::Read;
        }
        ReadDirectory(walk, root, "\\", target, 0);
        return TreeRead::Read;
    }
    return TreeRead::NotFound;
}

// A disc just put in is still spinning up, and its table of contents answers
// "not ready" meanwhile: wait for it as the disc information does, rather than
// take it for a disc without sessions.
void WaitForTheDisc(TvxCDBurner& burner) {
    if (drive::TestUnitReady(burner, kTestUnitReadyTimeoutMs)) return;
    if (drive::LastAsc(burner) == drive::kAscNotReady) drive::WaitUntilReady(burner, kSpinUpWaitMs, kSpinUpPollMs);
}

}  // namespace

bool ImportSession(TvxCDBurner& burner, int8_t SessionNo, PDirEntry Dir) {
    const PDirEntry target = Dir != nullptr ? Dir : burner.Root();
    // Its reads would disturb another program's write: the recorder is held for the import.
    const writing::RecorderClaim claim(burner);
    if (claim.InUseElsewhere()) {
        burner.LastError = std::string(writing::kRecorderInUse);
        return false;
    }
    WaitForTheDisc(burner);
    const int sessions = drive::LastSessionNumber(burner);
    if (sessions == 0 || SessionNo == 0 || target == nullptr) return false;
    const int session = SessionNo < 0 || SessionNo > sessions ? sessions : SessionNo;
    burner.DebugMsg(std::string(kNote) + fmt::format(fmt::runtime(messages::kImportingSession), session),
                    kDebugProgress);

    const auto start = SessionStart(burner, session);
    if (!start) {
        Report(burner, std::string(kNote) + std::string(messages::kImportError) + " # " + std::to_string(session));
        return false;
    }
    const uint64_t discBlocks = DiscBlocks(burner);
    // As Linux mounts a disc: the Linux names of the ISO 9660 tree when the disc has
    // them, else the Joliet tree's long names, else the plain ISO 9660 names.
    for (const Names names : {Names::Rock, Names::Joliet, Names::Iso}) {
        Walk walk(burner, names, discBlocks);
        const TreeRead read = ReadTree(walk, *start, target);
        if (read == TreeRead::Read) return true;
        if (read == TreeRead::DiscUnreadable) return false;
    }
    Report(burner, std::string(kNote) + fmt::format(fmt::runtime(messages::kImportImageNotFound), session));
    return false;
}

std::optional<uint32_t> SessionStartBlock(TvxCDBurner& burner, int8_t SessionNo) {
    WaitForTheDisc(burner);
    const int sessions = drive::LastSessionNumber(burner);
    if (sessions == 0 || SessionNo == 0) return std::nullopt;
    return SessionStart(burner, SessionNo < 0 || SessionNo > sessions ? sessions : SessionNo);
}

}  // namespace tavrin::sessions

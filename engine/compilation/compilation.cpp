/*
 * Holds the process-wide compilation. Reset reserves the directory and file tables once, and
 * records are handed out from them. File entries are linked into each directory's doubly linked
 * list, and the directory and child indexes are kept in step with those lists. Deleting only marks
 * records and counts them as dead; the tables are compacted later, when a new record would pass
 * the capacity or when a caller reads the tables. A new directory goes into both path-table orders
 * when it is created, but into the path index only through AttachDirectory. This lets the caller
 * fill its fields first, or hand it back with GiveBackDirEntry.
 */
#include "engine/compilation/compilation.h"

#include <algorithm>
#include <utility>

#include "engine/compilation/names.h"
#include "engine/platform/local_time.h"

namespace tavrin::compilation {

namespace {

// A compilation holds up to 600,000 entries: keep the record at 176 bytes (with the
// allocator's header, a 192-byte chunk) on 64-bit systems.
static_assert(sizeof(void*) != 8 || sizeof(TFEntry) <= 176);

constexpr int kMinutesPerGmtUnit = 15;

// The bias is negated so that the result counts east, as GmtOffset does: a bias of -60 minutes
// gives -(-60 / 15) = 4.
int8_t GmtOffsetNow() {
    return static_cast<int8_t>(-(platform::StandardBiasMinutes() / kMinutesPerGmtUnit));
}

template <typename Table, typename Dead>
void RemoveDead(Table& table, Dead dead) {
    // Erase-remove keeps the survivors in their order; in the unique_ptr tables, the records that
    // are dropped are freed.
    table.erase(std::remove_if(table.begin(), table.end(), dead), table.end());
}

}  // namespace

Compilation& SharedCompilation() {
    // A function-local static is built on the first call, and the same object is returned on every
    // call after it.
    static Compilation compilation;
    return compilation;
}

// nextSerial_, the capacities and GmtOffset are left as they are, so serials keep rising across
// resets.
void Compilation::Release() {
    namesOnDisc_.clear();
    dirIndex_.Clear();
    childIndex_.Clear();
    isoOrder_.clear();
    jolietOrder_.clear();
    files_.clear();
    dirs_.clear();
    deadDirs_ = deadFiles_ = 0;
    root_ = nullptr;
    TotalSize = 0;
}

void Compilation::Reset(std::size_t maxFiles, std::size_t maxDirs) {
    GmtOffset = GmtOffsetNow();
    Release();
    maxFiles_ = maxFiles;
    // The root takes one directory slot, so a capacity of 0 still leaves room for it.
    maxDirs_ = std::max<std::size_t>(maxDirs, 1);
    // Allocated once at their capacities: adding entries never moves the tables.
    decltype(dirs_)().swap(dirs_);
    // Swapping with an empty vector drops the old buffer, so the reserves below set the new
    // capacities instead of keeping a larger old one.
    decltype(files_)().swap(files_);
    dirs_.reserve(maxDirs_);
    isoOrder_.reserve(maxDirs_);
    jolietOrder_.reserve(maxDirs_);
    files_.reserve(maxFiles_);

    // The root is made through NewDirEntry and counts in DirCount, so DirCount is 1 right after a
    // reset. It is never passed to AttachDirectory here; FindDir answers it by its path instead.
    root_ = NewDirEntry();
    root_->ShortName = "CD_ROOT";
    root_->LongName = "CD Root Directory";
    root_->FullPath = "\\";
    root_->Level = 1;
    // Walks up the parents end at the root, where Parent equals the entry itself.
    root_->Parent = root_;
}

PDirEntry Compilation::NewDirEntry() {
    // The limit applies to live directories. When the table is full only because of dead records
    // (for example, size 3 with one dead and a limit of 3), the table is compacted to 2 before the
    // push, so the push stays within the reserved capacity.
    if (DirCount() >= maxDirs_) return nullptr;
    if (dirs_.size() >= maxDirs_) CompactDirs();
    dirs_.push_back(std::make_unique<TDEntry>());
    const PDirEntry dir = dirs_.back().get();
    // Serials come from a counter that is never reset, so no two directories created in the
    // process share one.
    dir->Serial = nextSerial_++;
    isoOrder_.push_back(dir);
    jolietOrder_.push_back(dir);
    return dir;
}

void Compilation::AttachDirectory(PDirEntry dir) {
    dirIndex_.Add(dir);
}

void Compilation::GiveBackDirEntry(PDirEntry dir) {
    // Nothing was appended after it: it is the last element of every table.
    if (dirs_.empty() || dirs_.back().get() != dir) return;
    isoOrder_.pop_back();
    jolietOrder_.pop_back();
    dirs_.pop_back();
}

PFileEntry Compilation::NewFileEntry() {
    // Same scheme as NewDirEntry: live count first, then compaction when dead records fill the
    // table.
    if (FileCount() >= maxFiles_) return nullptr;
    if (files_.size() >= maxFiles_) CompactFiles();
    files_.push_back(std::make_unique<TFEntry>());
    return files_.back().get();
}

void Compilation::Append(PDirEntry dir, PFileEntry entry) {
    entry->Owner = dir;
    entry->Next = nullptr;
    // Appending at LastEntry costs no walk of the folder's list, however long it is.
    entry->Prev = dir->LastEntry;
    if (dir->LastEntry != nullptr) {
        dir->LastEntry->Next = entry;
    } else {
        dir->FirstEntry = entry;
    }
    dir->LastEntry = entry;
    childIndex_.Add(entry);
}

void Compilation::SetLongName(PFileEntry entry, std::string longName) {
    const bool listed = entry->Owner != nullptr;
    // The entry is taken out under its old name and added back under the new one; entries with no
    // owner (new or deleted) are in no index.
    if (listed) childIndex_.Remove(entry);
    entry->LongName = std::move(longName);
    if (listed) childIndex_.Add(entry);
}

void Compilation::Delete(PFileEntry entry) {
    const PDirEntry owner = entry->Owner;
    // An entry that was never appended, or was deleted already, is left alone, so a second delete
    // does nothing.
    if (owner == nullptr || entry->Deleted) return;
    (entry->Prev != nullptr ? entry->Prev->Next : owner->FirstEntry) = entry->Next;
    (entry->Next != nullptr ? entry->Next->Prev : owner->LastEntry) = entry->Prev;

    // An explicit stack instead of recursion keeps deep trees from growing the call stack. Only
    // the top entry is unlinked above; the lists of the directories below are dropped as a whole.
    std::vector<PFileEntry> pending{entry};
    while (!pending.empty()) {
        const PFileEntry doomed = pending.back();
        pending.pop_back();
        childIndex_.Remove(doomed);
        namesOnDisc_.erase(doomed);
        if (const PDirEntry dir = doomed->Dir; dir != nullptr && dir != root_) {
            // The children are queued before the list is cleared; each one is reset when it is
            // popped.
            for (PFileEntry child = dir->FirstEntry; child != nullptr; child = child->Next) pending.push_back(child);
            dir->FirstEntry = dir->LastEntry = nullptr;
            dirIndex_.Remove(dir);
            dir->Deleted = true;
            ++deadDirs_;
        } else if (!doomed->IsSubdirectory() && !doomed->Imported) {
            // TotalSize gets back exactly what adding counted, in whole blocks: a 5000-byte file
            // gives back 6144. Imported data counted nothing.
            TotalSize -= static_cast<int64_t>(BlockRounded(doomed->Size));
        }
        doomed->Owner = nullptr;
        doomed->Next = doomed->Prev = nullptr;
        doomed->Deleted = true;
        ++deadFiles_;
    }
}

PDirEntry Compilation::FindDir(std::string_view path) const {
    // Reset never indexes the root, so an empty path or "\" is answered here.
    if (path.empty() || path == "\\") return root_;
    // FullPath is stored upper-cased with no trailing backslash, so "\a\b\" is looked up as
    // "\A\B".
    return dirIndex_.Find(AsciiUpper(WithoutTrailingBackslash(path)));
}

PFileEntry Compilation::FindChild(PDirEntry dir, std::string_view name) const {
    return dir == nullptr ? nullptr : childIndex_.Find(dir, name);
}

void Compilation::SetNameOnDisc(PFileEntry entry, std::string name) {
    // A name equal to LongName is not stored, and any name kept earlier is dropped, so the map
    // only holds real differences.
    if (name == entry->LongName) {
        namesOnDisc_.erase(entry);
    } else {
        namesOnDisc_[entry] = std::move(name);
    }
}

const std::string& Compilation::NameOnDisc(const TFEntry& entry) const {
    // A Linux name read from the disc is the one Linux readers show there.
    if (entry.Local && !entry.Local->name.empty()) return entry.Local->name;
    const auto kept = namesOnDisc_.find(&entry);
    // The reference points into the map or the entry and stays valid only until that map entry or
    // LongName changes.
    return kept != namesOnDisc_.end() ? kept->second : entry.LongName;
}

PFileEntry Compilation::EntryOf(PDirEntry dir) const {
    if (dir == nullptr || dir == root_ || dir->Parent == nullptr) return nullptr;
    // The parent's children are searched for the entry whose Dir is this directory, not for its
    // name, which another entry may share.
    return childIndex_.FindSubdirectory(dir->Parent, dir);
}

void Compilation::CompactDirs() const {
    if (deadDirs_ == 0) return;
    const auto dead = [](PDirEntry dir) { return dir->Deleted; };
    // The two orders are filtered first, while the records they point at still exist; filtering
    // dirs_ first would free the records those checks read.
    RemoveDead(isoOrder_, dead);
    RemoveDead(jolietOrder_, dead);
    RemoveDead(dirs_, [](const std::unique_ptr<TDEntry>& dir) { return dir->Deleted; });
    deadDirs_ = 0;
}

void Compilation::CompactFiles() const {
    if (deadFiles_ == 0) return;
    RemoveDead(files_, [](const std::unique_ptr<TFEntry>& entry) { return entry->Deleted; });
    deadFiles_ = 0;
}

std::span<const std::unique_ptr<TDEntry>> Compilation::Dirs() const {
    CompactDirs();
    // The span points into dirs_, so a later add that compacts, or a later read, can shift or free
    // what it shows.
    return dirs_;
}

std::vector<PDirEntry>& Compilation::IsoOrder() {
    CompactDirs();
    return isoOrder_;
}

std::vector<PDirEntry>& Compilation::JolietOrder() {
    CompactDirs();
    return jolietOrder_;
}

std::span<const std::unique_ptr<TFEntry>> Compilation::Files() const {
    CompactFiles();
    return files_;
}

}  // namespace tavrin::compilation

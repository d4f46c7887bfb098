// Building the compilation: finding entries, creating directories by name and by
// path, adding files from directory listings and scanning whole folders.
#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <utility>

#include "engine/compilation/burner.h"
#include "engine/compilation/date_time.h"
#include "engine/compilation/local_paths.h"
#include "engine/compilation/entry_names.h"
#include "engine/compilation/names.h"
#include "engine/compilation/texts.h"
#include "engine/device/messages.h"
#include "engine/platform/gbk.h"

namespace tavrin {

namespace {

using compilation::AsciiUpper;
using compilation::NoteKind;
using compilation::NoteReason;

// A file larger than a record's 32-bit data length is recorded in sections of
// 4 GiB - 2 KiB; readers take at most 100 of them (the Linux kernel refuses more).
constexpr uint64_t kLargestSectionBytes = 0xFFFFF800;
constexpr uint64_t kMostSections = 100;
constexpr uint64_t kLargestRecordableFile = kMostSections * kLargestSectionBytes;
constexpr uint32_t kDirectoryAttr = platform::kAttrDirectory;

// Linux listings have no 8.3 alternate name: the long name stands in for it, with
// the bytes an ISO 9660 name cannot hold (GBK, blanks) replaced, so that readers
// do not show the ISO tree garbled.
std::string ShortNameOf(const TSearchRec& rec) {
    return rec.alternateName.empty() ? compilation::IsoSafeName(rec.name) : rec.alternateName;
}

bool IsDotOrDotDot(std::string_view name) {
    return name == "." || name == "..";
}

// A folder created by name: the creation time, the engine's short name.
TSearchRec NamedFolderRecord(std::string_view name, uint32_t attr) {
    TSearchRec rec;
    rec.name = std::string(name);
    rec.alternateName = compilation::MakeShortName(name);
    rec.time = platform::DosFromLocal(platform::LocalNow()).value_or(0);
    rec.attr = attr;
    return rec;
}

// The compilation path of a name in dir, as FindDir takes it.
std::string PathIn(PDirEntry dir, std::string_view name) {
    std::string path = dir->FullPath == "\\" ? std::string() : dir->FullPath;
    path += compilation::kBackslash;
    path += name;
    return path;
}

// The same with the names as the user sees them (FullPath is upper-cased).
std::string ShownPathIn(PDirEntry dir, std::string_view name) {
    std::string path;
    for (PDirEntry d = dir; d != nullptr && d->Parent != d; d = d->Parent) {
        path.insert(0, d->LongName);
        path.insert(0, 1, compilation::kBackslash);
    }
    path += compilation::kBackslash;
    path += name;
    return path;
}

std::string_view LastPart(std::string_view path) {
    const auto slash = path.rfind(compilation::kSlash);
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Marks a folder as being scanned for as long as its scan runs.
class FolderOnScanPath {
public:
    FolderOnScanPath(std::vector<platform::FileIdentity>& path, platform::FileIdentity folder) : path_(path) {
        path_.push_back(folder);
    }
    ~FolderOnScanPath() { path_.pop_back(); }
    FolderOnScanPath(const FolderOnScanPath&) = delete;
    FolderOnScanPath& operator=(const FolderOnScanPath&) = delete;

private:
    std::vector<platform::FileIdentity>& path_;
};

// The reason a fitted name gives for its change, the gravest first.
NoteReason ReasonOf(uint8_t changes) {
    if ((changes & compilation::kOutsideUcs2) != 0) return NoteReason::OutsideUcs2;
    if ((changes & compilation::kForbiddenCharacters) != 0) return NoteReason::ForbiddenCharacters;
    return NoteReason::TooLongForJoliet;
}

std::optional<NoteReason> ProblemOf(const TSearchRec& rec) {
    switch (rec.problem) {
        case platform::SourceProblem::None: return std::nullopt;
        case platform::SourceProblem::Unreadable: return NoteReason::Unreadable;
        case platform::SourceProblem::NotAFile: return NoteReason::NotAFile;
        case platform::SourceProblem::DanglingLink: return NoteReason::DanglingLink;
    }
    return std::nullopt;
}

}  // namespace

void TvxCDBurner::NoteLeftOut(NoteReason reason, std::string_view source, PDirEntry dir, std::string_view name) {
    AddNotes.Add(NoteKind::LeftOut, reason, std::string(source), ShownPathIn(dir, name));
}

// The name a new entry of dir takes: the wanted one fitted for Joliet, numbered when
// another entry of dir answers to it. A change is noted.
std::string TvxCDBurner::NameForNewEntry(PDirEntry dir, std::string_view wanted, bool isDirectory,
                                         std::string_view source) {
    const compilation::FittedName fitted = compilation::FitJolietName(wanted, isDirectory);
    std::string name = fitted.name;
    std::optional<NoteReason> reason;
    if (fitted.changes != compilation::kNameKept) reason = ReasonOf(fitted.changes);
    if (const PFileEntry taken = FindChild(dir, name)) {
        reason = taken->LongName == name ? NoteReason::NameTaken : NoteReason::CaseCollision;
        for (unsigned n = 2; FindChild(dir, name) != nullptr; ++n) {
            name = compilation::NumberedName(fitted.name, n, isDirectory);
        }
    }
    if (reason) {
        AddNotes.Add(NoteKind::Renamed, *reason, std::string(source), ShownPathIn(dir, name), std::string(wanted));
    }
    return name;
}

PDirEntry TvxCDBurner::NewDirEntry() {
    const PDirEntry dir = tree_.NewDirEntry();
    if (dir == nullptr) {
        DebugMsg(std::string(compilation::texts::kNote) +
                     fmt::format(fmt::runtime(messages::kMaximumDirectories), tree_.MaxDirs()),
                 kDebugCapacity);
    }
    return dir;
}

PFileEntry TvxCDBurner::NewFileEntry() {
    const PFileEntry entry = tree_.NewFileEntry();
    if (entry == nullptr) DebugMsg(fmt::format(fmt::runtime(messages::kMaximumFiles), tree_.MaxFiles()), kDebugCapacity);
    return entry;
}

bool TvxCDBurner::ClearAll(int MaxFiles, int MaxDirs) {
    HeaderStream.clear();
    AddNotes.Clear();
    tree_.Reset(static_cast<std::size_t>(std::max(MaxFiles, 0)), static_cast<std::size_t>(std::max(MaxDirs, 1)));
    return true;
}

PDirEntry TvxCDBurner::FindDir(std::string_view Path) const {
    return tree_.FindDir(Path);
}

PFileEntry TvxCDBurner::FindChild(PDirEntry Dir, std::string_view Name) const {
    return tree_.FindChild(Dir, Name);
}

PFileEntry TvxCDBurner::FindFile(std::string_view DirPath, std::string_view Name) const {
    return FindChild(FindDir(DirPath), Name);
}

bool TvxCDBurner::GetNextEntry(PDirEntry Dir, int& Kind, PFileEntry& Cursor) const {
    if (Dir == nullptr) return false;
    const PFileEntry candidate = Cursor != nullptr ? Cursor->Next : Dir->FirstEntry;
    if (candidate == nullptr) return false;
    Cursor = candidate;
    Kind = candidate->IsSubdirectory() ? kEntrySubdirectory : kEntryFile;
    return true;
}

PDirEntry TvxCDBurner::CreateDir(PDirEntry Parent, const TSearchRec& Rec) {
    if (Parent == nullptr) return nullptr;
    if (const PDirEntry existing = FindDir(PathIn(Parent, Rec.name))) return existing;
    const std::string name = NameForNewEntry(Parent, Rec.name, true, "");
    const PDirEntry dir = MakeDir(Parent, Rec, name);
    if (dir == nullptr) NoteLeftOut(NoteReason::CapacityReached, "", Parent, name);
    return dir;
}

PDirEntry TvxCDBurner::MakeDir(PDirEntry Parent, const TSearchRec& Rec, const std::string& name) {
    const PDirEntry dir = NewDirEntry();
    if (dir == nullptr) return nullptr;
    const PFileEntry entry = NewFileEntry();
    if (entry == nullptr) {
        tree_.GiveBackDirEntry(dir);
        return nullptr;
    }
    const std::string path = PathIn(Parent, name);
    const std::string shortName = ShortNameOf(Rec);
    dir->Parent = Parent;
    dir->LongName = name;
    dir->ShortName = shortName;
    dir->Level = static_cast<uint8_t>(Parent->Level + 1);
    dir->FullPath = AsciiUpper(path);
    tree_.AttachDirectory(dir);

    entry->LongName = name;
    entry->SetLocal(name == Rec.name ? std::string_view{} : std::string_view(Rec.name), Rec.posix);
    entry->ShortName = shortName;
    entry->Attr = Rec.attr;
    entry->Dir = dir;
    entry->DateTime = compilation::DateTimeFromDos(Rec.time);
    tree_.Append(Parent, entry);
    return dir;
}

PDirEntry TvxCDBurner::CreateDir(PDirEntry Parent, std::string_view Name, uint32_t Attr) {
    const std::string_view name = compilation::WithoutTrailingBackslash(compilation::WithoutLeadingBackslash(Name));
    return CreateDir(Parent, NamedFolderRecord(name, Attr));
}

// The folders are taken as created, not looked up by their path again: a name that
// had to be fitted is no longer the one in the path.
PDirEntry TvxCDBurner::CreateDirPath(std::string_view Path) {
    if (Root() == nullptr) return nullptr;
    if (const PDirEntry found = FindDir(Path)) return found;
    const auto slash = compilation::LastBackslash(Path);
    const std::string_view head = slash ? Path.substr(0, *slash) : std::string_view{};
    const std::string_view name = slash ? Path.substr(*slash + 1) : Path;
    PDirEntry parent = FindDir(head);
    if (parent == nullptr) parent = CreateDirPath(head);
    if (name.empty()) return nullptr;
    return CreateDir(parent, name, kDirectoryAttr);
}

// CreateDirPath of a folder path that ends with "\" gives none by its rule: the
// folder is created without that "\" so that it is the result.
PDirEntry TvxCDBurner::CreateFolderPath(std::string_view Path) {
    const std::string_view path = compilation::WithoutTrailingBackslash(Path);
    return path.empty() ? Root() : CreateDirPath(path);
}

PDirEntry TvxCDBurner::AddSourceDir(PDirEntry Parent, const TSearchRec& Rec, std::string_view Source) {
    if (Parent == nullptr) return nullptr;
    // The same folder added again is filled up; only a name that merely looks the
    // same to the compilation (other letter case, a file) makes a folder of its own.
    if (const PFileEntry existing = FindChild(Parent, Rec.name);
        existing != nullptr && existing->IsSubdirectory() && existing->LongName == Rec.name) {
        return existing->Dir;
    }
    const std::string name = NameForNewEntry(Parent, Rec.name, true, Source);
    const PDirEntry dir = MakeDir(Parent, Rec, name);
    if (dir == nullptr) {
        NoteLeftOut(NoteReason::CapacityReached, Source, Parent, name);
    } else if (Source.empty()) {
        // A folder of a disc's session: extraction gives it its name on the disc.
        tree_.SetNameOnDisc(tree_.EntryOf(dir), Rec.name);
    }
    return dir;
}

bool TvxCDBurner::InsertFile(PDirEntry DestinationPath, const TSearchRec& Rec, bool ArchiveOnly, uint32_t Address,
                             std::string_view SourcePath) {
    const PDirEntry dir = DestinationPath;
    if (dir == nullptr) return false;
    std::string longName = Rec.name;
    std::string shortName = ShortNameOf(Rec);
    if ((Rec.attr & kDirectoryAttr) == 0) {
        // The ISO name needs its separator; the long name stays the file's own, as
        // a trailing "." would come back as part of the name on every reader here.
        if (shortName.find('.') == std::string::npos) shortName += '.';
    }
    const std::string_view source = SourcePath;
    if (const auto problem = ProblemOf(Rec)) {
        NoteLeftOut(*problem, source, dir, longName);
        return false;
    }
    const uint64_t fileSize = Rec.size();
    if (fileSize > kLargestRecordableFile) {
        NoteLeftOut(NoteReason::FileTooLarge, source, dir, longName);
        return false;
    }
    TDateTime dateTime = compilation::DateTimeFromDos(Rec.time);
    bool skip = false;
    if (OnAddFile) {
        OnAddFile(*this, std::string(SourcePath), longName, shortName, dateTime, Rec.attr, fileSize, skip);
    }
    if (skip) {
        NoteLeftOut(NoteReason::RefusedByApplication, source, dir, longName);
        return false;
    }
    // The very name of a file already there: the new file replaces it, or is the one
    // added twice. Any other entry the compilation takes for the same name (other
    // letter case, a folder) keeps its place and the new file is numbered.
    PFileEntry existing = FindChild(dir, longName);
    if (existing != nullptr && (existing->IsSubdirectory() || existing->LongName != longName)) existing = nullptr;
    const bool replace = existing != nullptr && ReplaceFile;
    if (existing != nullptr && !replace) {
        NoteLeftOut(NoteReason::AlreadyPresent, source, dir, longName);
        return false;
    }
    const std::string wanted = longName;
    if (!replace) longName = NameForNewEntry(dir, longName, false, source);

    const PFileEntry entry = replace ? existing : NewFileEntry();
    if (entry == nullptr) {
        NoteLeftOut(NoteReason::CapacityReached, source, dir, longName);
        return false;
    }
    entry->ShortName = AsciiUpper(shortName);
    if (replace) {
        if (!entry->Imported) tree_.TotalSize -= static_cast<int64_t>(BlockRounded(entry->Size));
    } else {
        entry->LongName = std::move(longName);
    }
    // A replacing file bears the very name of the entry it replaces.
    entry->SetLocal(entry->LongName == wanted ? std::string_view{} : std::string_view(wanted), Rec.posix);
    entry->Size = entry->JolietSize = fileSize;
    entry->Attr = Rec.attr;
    entry->DateTime = dateTime;
    entry->SourcePath = std::string(SourcePath);
    entry->ClearArchive = ArchiveOnly;
    if (Address != 0) {
        entry->IsoExtent = entry->JolietExtent = Address;
        entry->Imported = true;
    } else {
        entry->Imported = false;
        tree_.TotalSize += static_cast<int64_t>(BlockRounded(fileSize));
    }
    if (!replace) {
        tree_.Append(dir, entry);
        // A file of a disc's session: extraction gives it its name on the disc.
        if (SourcePath.empty()) tree_.SetNameOnDisc(entry, Rec.name);
    }
    return true;
}

std::string TvxCDBurner::SavedFolderPath(std::string_view folder) const {
    std::string path = compilation::CompilationFolderOf(folder);
    return StripSourcePath ? compilation::KeepLastFolder(path) : path;
}

int TvxCDBurner::InsertFile(std::string_view DestinationPath, std::string_view SourceFile, bool SavePath) {
    PDirEntry target = nullptr;
    if (SavePath) {
        target = CreateFolderPath(SavedFolderPath(compilation::FolderPart(SourceFile)));
    } else {
        target = FindDir(DestinationPath);
    }
    if (target == nullptr) {
        DebugMsg(std::string(messages::kInvalidDestinationPath), kDebugImage);
        return 0;
    }
    const auto rec = platform::StatRecord(SourceFile);
    if (!rec) {
        NoteLeftOut(NoteReason::Unreadable, SourceFile, target, LastPart(SourceFile));
        return -1;
    }
    InsertFile(target, *rec, false, 0, SourceFile);
    return 1;
}

// Mask and Attr are not used for the scan: every entry of the folder is listed.
bool TvxCDBurner::InsertDir(PDirEntry Dir, std::string_view Source, std::string_view /*Mask*/, int /*Attr*/,
                            bool Recursive, bool SavePath, bool ArchiveOnly) {
    if (Dir == nullptr) return false;
    if (SavePath) {
        std::string folder = SavedFolderPath(Source);
        if (!Dir->FullPath.empty() && Dir->FullPath != "\\") folder = Dir->FullPath + folder;
        Dir = CreateFolderPath(folder);
        if (Dir == nullptr) {
            DebugMsg(std::string(messages::kInvalidDestinationPath), kDebugImage);
            return false;
        }
    }
    // Only folders of this machine are listed; a network path or a compilation path
    // (a copy inside the compilation) only creates the folder above.
    if (!compilation::IsLocalPath(Source) || !Recursive) return false;
    std::string source(Source);
    if (!source.ends_with(compilation::kSlash)) source += compilation::kSlash;
    return ScanFolder(Dir, source, ArchiveOnly);
}

bool TvxCDBurner::InsertDir(std::string_view DestinationPath, std::string_view Source, std::string_view Mask, int Attr,
                            bool Recursive, bool SavePath, bool ArchiveOnly) {
    const PDirEntry dir = FindDir(DestinationPath);
    if (dir == nullptr) {
        DebugMsg(std::string(messages::kInvalidDestinationPath), kDebugImage);
        return false;
    }
    return InsertDir(dir, Source, Mask, Attr, Recursive, SavePath, ArchiveOnly);
}

// Files first, in listing order, then the subfolders in listing order. Every entry
// is visited: one that cannot be added is noted and its siblings still go in. The
// result is that of the last entry added or refused.
bool TvxCDBurner::ScanFolder(PDirEntry Dir, const std::string& Source, bool ArchiveOnly) {
    auto listing = platform::ListDirectory(Source);
    if (!listing) {
        // The folder stays in the compilation, empty; the note says why.
        AddNotes.Add(NoteKind::LeftOut, NoteReason::Unreadable, Source, ShownPathIn(Dir, ""));
        return false;
    }
    const FolderOnScanPath onPath(scanPath_, listing->identity);
    bool result = false;
    std::vector<TSearchRec> folders;
    for (TSearchRec& rec : listing->entries) {
        if (IsDotOrDotDot(rec.name)) {
            result = true;
        } else if ((rec.attr & kDirectoryAttr) != 0) {
            folders.push_back(std::move(rec));
        } else if (!ArchiveOnly || (rec.attr & platform::kAttrArchive) != 0) {
            result = InsertFile(Dir, rec, ArchiveOnly, 0, Source + rec.name);
        }
    }
    for (const TSearchRec& folder : folders) {
        if (const auto added = ScanSubfolder(Dir, Source, folder, ArchiveOnly)) result = *added;
    }
    return result;
}

// None when the application's handler skipped the folder: that leaves the result.
std::optional<bool> TvxCDBurner::ScanSubfolder(PDirEntry Dir, const std::string& Source, const TSearchRec& folder,
                                bool ArchiveOnly) {
    const std::string source = Source + folder.name + compilation::kSlash;
    std::string longName = folder.name;
    std::string shortName = folder.name;  // the handler may change it; directories take MakeShortName
    bool skip = false;
    if (OnAddDir) OnAddDir(*this, longName, shortName, skip);
    if (skip) {
        NoteLeftOut(NoteReason::RefusedByApplication, source, Dir, longName);
        return std::nullopt;
    }
    if (folder.problem == platform::SourceProblem::Unreadable) {
        NoteLeftOut(NoteReason::Unreadable, source, Dir, longName);
        return false;
    }
    // A link back to a folder this scan is inside would be listed for ever.
    if (std::find(scanPath_.begin(), scanPath_.end(), folder.identity) != scanPath_.end()) {
        NoteLeftOut(NoteReason::LinkLoop, source, Dir, longName);
        return false;
    }
    TSearchRec named = NamedFolderRecord(longName, kDirectoryAttr);
    named.posix = folder.posix;
    const PDirEntry sub = AddSourceDir(Dir, named, source);
    if (sub == nullptr) return false;
    return ScanFolder(sub, source, ArchiveOnly);
}

}  // namespace tavrin

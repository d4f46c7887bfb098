/*
 * Turns the command line's sources and volume identifiers into the engine's compilation.
 * BuildCompilation empties the compilation, sets identifiers and file-system choices, and
 * optionally imports a disc session into the root. It then parses each source argument with
 * PlaceSource and adds the result with AddSource. A source becomes a file or a folder under the
 * folder that PlaceFolder creates from its DEST names. Text crosses into the engine as GBK through
 * GbkOf, and Shown turns engine text back into UTF-8 for messages.
 */
#include "cli/compilation_sources.h"

#include <fmt/format.h>

#include <cstddef>
#include <filesystem>
#include <system_error>

#include "cli/disc_tree.h"
#include "engine/compilation/names.h"
#include "engine/iso/volume_descriptors.h"
#include "engine/platform/directory.h"
#include "engine/platform/gbk.h"

namespace tavrin::cli {
namespace {

namespace fs = std::filesystem;

// The capacities the application gives a new compilation.
constexpr int kMaxFiles = 600000;
// EmptyCompilation passes this pair to ClearAll each time the compilation is emptied.
constexpr int kMaxFolders = 20000;
// Every attribute: hidden and system files go into the image too.
constexpr int kAllAttributes = 63;
// Only the first "=" of an argument separates DEST from the local path, so the local path may
// itself hold "=".
constexpr char kPlaceSeparator = '=';

// Splits DEST into its names; a trailing "/" marks a folder.
std::vector<std::string> PlaceNames(const std::string& place) {
    // Example: "a/b/" gives {"a","b"}, since the loop stops at the end and a trailing slash adds
    // no empty name. "a//b" gives {"a","","b"}, and CheckPlaceName refuses the empty name.
    std::vector<std::string> names;
    std::size_t start = 0;
    while (start < place.size()) {
        // find returns npos when no slash is left; min clamps that to the end of the string.
        const std::size_t end = std::min(place.find('/', start), place.size());
        names.push_back(place.substr(start, end - start));
        start = end + 1;
    }
    return names;
}

void CheckPlaceName(const std::string& name, const std::string& place) {
    if (name.empty() || name == "." || name == "..")
        throw UsageError(fmt::format("not a place in the image: {} (empty, \".\" or \"..\" name)", place));
    // FolderPath joins names with backslashes, so a backslash inside a name would split it into
    // two folders.
    if (name.find('\\') != std::string::npos)
        throw UsageError(fmt::format("not a place in the image: {} (\"\\\" in a name)", place));
}

// The compilation path of a folder ("\a\b"), GBK; the root for none.
std::string FolderPath(const std::vector<std::string>& folders) {
    std::string path;
    // Example: {"a","b"} becomes "\a\b", and an empty list becomes "\", the root.
    for (const std::string& folder : folders) path += compilation::kBackslash + GbkOf(folder, "image folder name");
    return path.empty() ? std::string(1, compilation::kBackslash) : path;
}

PDirEntry PlaceFolder(TvxCDBurner& burner, const std::vector<std::string>& folders) {
    const std::string path = FolderPath(folders);
    const PDirEntry dir = burner.CreateDirPath(path);
    if (dir == nullptr)  // a file of that name stands in the way
        throw CommandFailure(fmt::format("the image cannot hold the folder {}", Shown(path)));
    return dir;
}

// What the engine leaves out or renames, it notes; the notes are reported once the
// whole compilation is built.
void AddFile(TvxCDBurner& burner, const SourcePlacement& source, const fs::path& path) {
    // A path with no GBK form throws UsageError before the file is looked at.
    const std::string local = GbkOf(path.string(), "file");
    auto rec = platform::StatRecord(local);
    // The message names the argument as the user typed it, not the absolute path.
    if (!rec) throw CommandFailure(fmt::format("cannot read {}", source.local));
    // A DEST name replaces the file's own name in the record it is inserted under.
    if (source.name) rec->name = GbkOf(*source.name, "image file name");
    burner.InsertFile(PlaceFolder(burner, source.folders), *rec, false, 0, local);
}

void AddFolder(TvxCDBurner& burner, const SourcePlacement& source, const fs::path& path, bool archiveOnly) {
    std::string folder = GbkOf(path.string(), "folder");
    // Makes "dir" and "dir/" reach InsertDir in the same form.
    if (!folder.ends_with('/')) folder += '/';
    // Placed: the folder's content goes into DEST. Plain: the folder keeps its name.
    const PDirEntry dir = PlaceFolder(burner, source.folders);
    burner.InsertDir(dir, folder, "*.*", kAllAttributes, true, !source.placed, archiveOnly);
}

void AddSource(TvxCDBurner& burner, const SourcePlacement& source, bool archiveOnly) {
    std::error_code error;
    // lexically_normal folds "." and ".." without touching the file system. fs::status follows
    // links, so a link to a folder is added as a folder.
    const fs::path path = fs::absolute(source.local, error).lexically_normal();
    const auto status = fs::status(path, error);
    // A status error and a missing target both count as a usage error, named as the user typed it.
    if (error || !fs::exists(status)) throw UsageError(fmt::format("no such file or folder: {}", source.local));
    if (fs::is_directory(status)) {
        AddFolder(burner, source, path, archiveOnly);
    } else {
        AddFile(burner, source, path);
    }
}

void SetIdentifier(std::string& field, const std::string& value, std::size_t width, const char* option) {
    std::string gbk = GbkOf(value, option);
    // The limit counts GBK bytes, not characters: a field of N bytes holds N ASCII characters but
    // only N/2 two-byte GBK characters.
    if (gbk.size() > width) throw UsageError(fmt::format("{} holds at most {} bytes", option, width));
    field = std::move(gbk);
}

// Each call may throw, and fields set before the failing one keep their new values. Empty options
// leave their fields empty.
void SetIdentifiers(TvxCDBurner& burner, const VolumeIdentifiers& ids) {
    SetIdentifier(burner.IdVolume, ids.volume, iso::descriptor::kShortTextBytes, "--volume");
    SetIdentifier(burner.IdSystem, ids.system, iso::descriptor::kShortTextBytes, "--system");
    SetIdentifier(burner.IdVolumeSet, ids.volumeSet, iso::descriptor::kLongTextBytes, "--volume-set");
    SetIdentifier(burner.IdPublisher, ids.publisher, iso::descriptor::kLongTextBytes, "--publisher");
    SetIdentifier(burner.IdPreparer, ids.preparer, iso::descriptor::kLongTextBytes, "--preparer");
    SetIdentifier(burner.IdApplication, ids.application, iso::descriptor::kLongTextBytes, "--application");
    SetIdentifier(burner.FileCopyright, ids.copyrightFile, iso::descriptor::kFileNameBytes, "--copyright-file");
    SetIdentifier(burner.FileAbstract, ids.abstractFile, iso::descriptor::kFileNameBytes, "--abstract-file");
    SetIdentifier(burner.FileBibliographic, ids.bibliographicFile, iso::descriptor::kFileNameBytes, "--bibliographic-file");
}

}  // namespace

std::string Shown(const std::string& gbk) {
    // Text with no UTF-8 form is shown as its raw bytes.
    return platform::GbkToUtf8(gbk).value_or(gbk);
}

std::string GbkOf(const std::string& utf8, const char* what) {
    const auto gbk = platform::Utf8ToGbk(utf8);
    if (!gbk) throw UsageError(fmt::format("{} \"{}\" has no GBK form", what, utf8));
    return *gbk;
}

void ShowDebugLines(TvxCDBurner& burner, bool verbose) {
    // In verbose mode, every message is printed as debug. Otherwise only kDebugImage messages are
    // printed, as warnings, and the rest are dropped.
    burner.OnDebugMessage = [verbose](TSCSIDevice&, const std::string& message, uint8_t type) {
        if (verbose) {
            fmt::print(stderr, "debug: {}\n", Shown(message));
        } else if (type == kDebugImage) {
            fmt::print(stderr, "warning: {}\n", Shown(message));
        }
    };
}

void EmptyCompilation(TvxCDBurner& burner) { burner.ClearAll(kMaxFiles, kMaxFolders); }

// An argument that exists as a local path is taken whole, even when it holds "=". So is one with
// no "=", or one that starts with "=". Example: "music/=./songs" gives folders {"music"} with no
// name. "/a/b.txt=x.txt" gives folders {"a"} and name "b.txt".
SourcePlacement PlaceSource(const std::string& argument, bool localPathExists) {
    const std::size_t separator = argument.find(kPlaceSeparator);
    SourcePlacement source;
    if (localPathExists || separator == std::string::npos || separator == 0) {
        source.local = argument;
        return source;
    }
    const std::string place = argument.substr(0, separator);
    source.local = argument.substr(separator + 1);
    source.placed = true;
    // "DEST=" with nothing after it is refused.
    if (source.local.empty()) throw UsageError(fmt::format("no local path after \"=\": {}", argument));
    // Only one leading slash is dropped. A place of "/" gives no names, so the source goes into
    // the root.
    std::vector<std::string> names = PlaceNames(place.starts_with('/') ? place.substr(1) : place);
    const bool intoFolder = place.ends_with('/');
    for (const std::string& name : names) CheckPlaceName(name, place);
    // Without a trailing slash, the last name is the entry's own name in the image, and the names
    // before it are its folders.
    if (!intoFolder && !names.empty()) {
        source.name = names.back();
        names.pop_back();
    }
    source.folders = std::move(names);
    return source;
}

void BuildCompilation(TvxCDBurner& burner, const CompilationOptions& compilation, std::optional<int> importSession) {
    burner.StripSourcePath = true;
    EmptyCompilation(burner);
    SetIdentifiers(burner, compilation.identifiers);
    burner.JolietFileSystem = !compilation.noJoliet;
    burner.RockRidge = !compilation.noRock;
    burner.KeepOwner = compilation.keepOwner;
    // The import runs before any source is added, so the sources land on top of the imported tree.
    if (importSession) {
        ImportIntoRoot(burner, *importSession);
        burner.ReplaceFile = true;
    }
    for (const std::string& argument : compilation.sources) {
        std::error_code error;
        // The existence test uses the argument as typed, so a local file literally named "x=y" is
        // added as itself. An error from exists counts as not existing.
        SourcePlacement source = PlaceSource(argument, fs::exists(argument, error));
        // A folder placed at DEST: DEST is the folder itself, not a file's name.
        std::error_code ignored;
        // Example: "docs=./folder" with a local folder: "docs" becomes a folder, and the folder's
        // content goes into "\docs".
        if (source.name && fs::is_directory(source.local, ignored)) {
            source.folders.push_back(*source.name);
            source.name.reset();
        }
        AddSource(burner, source, compilation.archiveOnly);
    }
}

}  // namespace tavrin::cli

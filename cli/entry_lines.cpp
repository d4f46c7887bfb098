/*
 * Turns entries of the compilation into listing lines: the size right-aligned in 12 columns, the
 * local date and time, and a printable name with "/" after a folder. PrintLayout walks the whole
 * tree depth first from the root through PrintFolder, then prints the totals.
 */
#include "cli/entry_lines.h"

#include <fmt/format.h>

#include "cli/compilation_sources.h"
#include "engine/compilation/date_time.h"

namespace tavrin::cli {
namespace {

std::string DateOf(TDateTime when) {
    const auto local = compilation::LocalFromDateTime(when);
    if (!local) return std::string(19, '-');  // no calendar date: as wide as one
    return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", local->year, local->month, local->day, local->hour,
                       local->minute, local->second);
}

// Depth first: a subfolder's entries follow its own line, each name prefixed with its folders'
// path; kind and cursor keep GetNextEntry's place between calls.
void PrintFolder(const TvxCDBurner& burner, PDirEntry folder, const std::string& path) {
    int kind = 0;
    PFileEntry cursor = nullptr;
    while (burner.GetNextEntry(folder, kind, cursor)) {
        const std::string name = path + Printable(std::string(cursor->OwnName()));
        fmt::print("{}\n", EntryLine(*cursor, name));
        if (cursor->IsSubdirectory() && cursor->Dir != nullptr) PrintFolder(burner, cursor->Dir, name + "/");
    }
}

}  // namespace

std::string Printable(const std::string& gbk) {
    std::string shown = Shown(gbk);
    for (char& c : shown) {
        const auto byte = static_cast<unsigned char>(c);
        // Control bytes, a newline in a disc name for one, become "?" so each entry stays on one
        // line.
        if (byte < 0x20 || byte == 0x7F) c = '?';
    }
    return shown;
}

std::string EntryLine(const TFEntry& entry, const std::string& name) {
    return fmt::format("{:>12}  {}  {}{}", entry.Size, DateOf(entry.DateTime), name,
                       entry.IsSubdirectory() ? "/" : "");
}

void PrintLayout(const TvxCDBurner& burner) {
    PrintFolder(burner, burner.Root(), "");
    // FilesCount is taken to count folders too, so they are subtracted: 3 folders among 10 entries
    // print as 3 folders, 7 files.
    const int folders = burner.DirsCount();
    fmt::print("layout: {} folders, {} files, {} bytes\n", folders, burner.FilesCount() - folders,
               burner.TotalSize());
}

}  // namespace tavrin::cli

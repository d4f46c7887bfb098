/*
 * Turns the engine's add notes into lines on standard error, and decides whether a job may go on
 * once some items were left out. ReportAddNotes prints every note first. A left-out note shows its
 * source and reason; a renamed note shows its source, its new image path and its reason. It then
 * takes the left-out count and throws CommandFailure unless skipUnsupported is set. The count it
 * returns goes later to ReportLeftOutAtEnd. Compilation paths are GBK with backslashes, and
 * ShownImagePath turns them into slash paths for display.
 */
#include "cli/add_report.h"

#include <fmt/format.h>

#include <cstdio>
#include <string_view>

#include "cli/commands.h"
#include "cli/entry_lines.h"
#include "engine/compilation/names.h"

namespace tavrin::cli {
namespace {

using compilation::NoteKind;
using compilation::NoteReason;

// Gives the text shown in parentheses after each note.
std::string_view ReasonText(NoteReason reason) {
    switch (reason) {
        case NoteReason::FileTooLarge: return "larger than 100 sections of 4 GiB - 2 KiB, which readers refuse";
        case NoteReason::Unreadable: return "cannot be read (permission denied or gone)";
        case NoteReason::NotAFile: return "not a regular file (a device, FIFO or socket)";
        case NoteReason::DanglingLink: return "a symbolic link to nothing";
        case NoteReason::LinkLoop: return "a symbolic link back into a folder being added";
        case NoteReason::CapacityReached: return "the compilation is full (600,000 entries, 20,000 folders)";
        case NoteReason::AlreadyPresent: return "the image holds a file of that name there already";
        case NoteReason::RefusedByApplication: return "refused by the application";
        case NoteReason::CaseCollision: return "another name there differs only in letter case";
        case NoteReason::NameTaken: return "another entry there has that name";
        case NoteReason::ForbiddenCharacters: return "Joliet names cannot hold * / : ; ? \\ or control characters";
        case NoteReason::OutsideUcs2: return "Joliet names cannot hold characters beyond U+FFFF or non-UTF-8 bytes";
        case NoteReason::TooLongForJoliet: return "Joliet names hold at most 103 characters";
    }
    // Reached only by a NoteReason value that the switch above does not name.
    return "unknown reason";
}

// The local path; for an entry of a disc's session its path with the name it has on
// the disc.
std::string SourceShown(const compilation::AddNote& note) {
    // A note with a local source is shown by that path. Otherwise the entry came from an imported
    // disc session.
    if (!note.source.empty()) return Printable(note.source);
    if (note.kind != NoteKind::Renamed || note.name.empty()) return ShownImagePath(note.path);
    // Swaps the last component of the image path for the disc name: path "\a\x" with name "y"
    // shows "/a/y (on the disc)". With no backslash at all, the prefix is empty and only the name
    // is kept.
    const auto slash = compilation::LastBackslash(note.path);
    return ShownImagePath(note.path.substr(0, slash ? *slash + 1 : 0) + note.name) +
           " (on the disc)";
}

}  // namespace

std::string ShownImagePath(const std::string& gbk) {
    std::string path;
    // Walks whole characters, not bytes. A slash replaces only a one-byte backslash, so a
    // backslash-valued byte inside a multi-byte GBK character is copied unchanged.
    for (std::size_t at = 0; at < gbk.size();) {
        const std::size_t next = compilation::NextCharacter(gbk, at);
        if (next == at + 1 && gbk[at] == compilation::kBackslash) {
            path += '/';
        } else {
            path.append(gbk, at, next - at);
        }
        at = next;
    }
    return Printable(path);
}

std::size_t ReportAddNotes(const TvxCDBurner& burner, bool skipUnsupported) {
    // Every note is printed before the refusal below, so the user sees each item even when the job
    // is stopped.
    for (const compilation::AddNote& note : burner.AddNotes.All()) {
        if (note.kind == NoteKind::LeftOut) {
            fmt::print(stderr, "left out: {} ({})\n", SourceShown(note), ReasonText(note.reason));
        } else {
            fmt::print(stderr, "renamed: {} -> {} ({})\n", SourceShown(note), ShownImagePath(note.path),
                       ReasonText(note.reason));
        }
    }
    const std::size_t leftOut = burner.AddNotes.LeftOutCount();
    if (leftOut > 0 && !skipUnsupported) {
        // For example, 1 gives "1 item cannot be recorded ... leaves it out", and 3 gives "3 items
        // ... leaves them out".
        throw CommandFailure(fmt::format("{} item{} cannot be recorded; nothing was written "
                                         "(--skip-unsupported leaves {} out)",
                                         leftOut, leftOut == 1 ? "" : "s", leftOut == 1 ? "it" : "them"));
    }
    return leftOut;
}

void ReportLeftOutAtEnd(std::size_t leftOut) {
    // Prints nothing when nothing was left out; 2 prints "2 items left out".
    if (leftOut > 0) fmt::print(stderr, "{} item{} left out\n", leftOut, leftOut == 1 ? "" : "s");
}

}  // namespace tavrin::cli

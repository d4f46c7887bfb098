// What became of the things the user added that did not reach the compilation as
// they were: left out (with why), or added under another name. The engine collects
// one note per such item while adding; the front ends show them and decide whether
// the job may go on. Nothing is left out without a note.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tavrin::compilation {

enum class NoteKind : uint8_t { LeftOut, Renamed };

enum class NoteReason : uint8_t {
    // Left out.
    FileTooLarge,          // more than 100 sections of 4 GiB - 2 KiB, which readers refuse
    Unreadable,            // a file or folder the user may not read
    NotAFile,              // a device, FIFO or socket: no data to record
    DanglingLink,          // a symbolic link to nothing
    LinkLoop,              // a symbolic link back into a folder being added
    CapacityReached,       // the compilation's tables are full
    AlreadyPresent,        // a file of that very name is in the folder already
    RefusedByApplication,  // the application's handler skipped it
    // Renamed (see NameChange for the fitting of a name).
    CaseCollision,         // another entry's name differs only in letter case
    NameTaken,             // another entry (a file where a folder goes, or the other way) has the name
    ForbiddenCharacters,
    OutsideUcs2,
    TooLongForJoliet,
};

struct AddNote {
    NoteKind kind = NoteKind::LeftOut;
    NoteReason reason = NoteReason::Unreadable;
    std::string source;  // the local path; empty for an entry of a disc's session
    std::string path;    // the compilation path it was to take (left out) or took (renamed)
    std::string name;    // renamed: the name it had at its source (a disc's entry has no local path)
};

class AddNotes {
public:
    void Add(NoteKind kind, NoteReason reason, std::string source, std::string path, std::string name = {}) {
        notes_.push_back({kind, reason, std::move(source), std::move(path), std::move(name)});
        if (kind == NoteKind::LeftOut) ++leftOut_;
    }
    const std::vector<AddNote>& All() const { return notes_; }
    std::size_t LeftOutCount() const { return leftOut_; }
    bool Empty() const { return notes_.empty(); }
    void Clear() {
        notes_.clear();
        leftOut_ = 0;
    }

private:
    std::vector<AddNote> notes_;
    std::size_t leftOut_ = 0;
};

}  // namespace tavrin::compilation

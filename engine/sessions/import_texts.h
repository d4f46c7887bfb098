// The lines an import writes about a disc it cannot read soundly (debug type 4).
// Each names what was left out; the rest of the import goes on.
#pragma once

#include <string_view>

namespace tavrin::sessions::texts {

// A directory recorded at the block of itself or of a directory read before (a loop
// through a parent, or one tree reached twice): read once only.
inline constexpr std::string_view kDirectoryReadAlready =
    "ERROR IMPORTING SESSION, DIRECTORY \"{}\" AT BLOCK {} IS READ ALREADY, NOT READ AGAIN";
inline constexpr std::string_view kTreeTooDeep =
    "ERROR IMPORTING SESSION, DIRECTORY \"{}\" IS DEEPER THAN {} LEVELS, NOT READ";
// A record that cannot hold its own fields or runs past its block: the block's
// other records cannot be located.
inline constexpr std::string_view kBrokenRecord =
    "ERROR IMPORTING SESSION, BROKEN DIRECTORY RECORD AT BLOCK {} BYTE {}, REST OF THE BLOCK LEFT OUT";
// A name running past the record's own length: the length is wrong, and so is
// where it points to.
inline constexpr std::string_view kBrokenIdentifier =
    "ERROR IMPORTING SESSION, NAME OF THE RECORD AT BLOCK {} BYTE {} RUNS PAST ITS RECORD, REST OF THE BLOCK LEFT OUT";
inline constexpr std::string_view kBeyondDisc =
    "ERROR IMPORTING SESSION, \"{}\" AT BLOCK {} ({} BYTES) LIES BEYOND THE DISC'S {} BLOCKS, LEFT OUT";
inline constexpr std::string_view kDirectoryCut =
    "ERROR IMPORTING SESSION, DIRECTORY \"{}\" RUNS BEYOND THE DISC'S {} BLOCKS, READ UP TO ITS END";
inline constexpr std::string_view kNoDataBlock =
    "ERROR IMPORTING SESSION, FILE \"{}\" HAS {} BYTES BUT NO DATA BLOCK, LEFT OUT";
inline constexpr std::string_view kUnusableName =
    "ERROR IMPORTING SESSION, RECORD AT BLOCK {} BYTE {} HAS NO USABLE NAME \"{}\", LEFT OUT";
// More directory blocks than the disc holds: the records point at each other's blocks.
inline constexpr std::string_view kTooMuchDirectoryData =
    "ERROR IMPORTING SESSION, MORE DIRECTORY BLOCKS THAN THE DISC HOLDS ({}), REST OF THE TREE LEFT OUT";

// The Linux names and attributes of a record (Rock Ridge) that cannot be used: the
// record keeps its plain name, or the attributes are left as they were.
inline constexpr std::string_view kRockBrokenArea =
    "ERROR IMPORTING SESSION, LINUX ENTRIES OF THE RECORD AT BLOCK {} BYTE {} HAVE A BAD LENGTH, REST OF THEM LEFT OUT";
inline constexpr std::string_view kRockBadContinuation =
    "ERROR IMPORTING SESSION, CONTINUATION OF THE RECORD AT BLOCK {} BYTE {} (BLOCK {} BYTE {}, {} BYTES) {}, NOT FOLLOWED";
inline constexpr std::string_view kRockMovedFolderUnreadable =
    "ERROR IMPORTING SESSION, FOLDER \"{}\" MOVED TO BLOCK {} CANNOT BE READ THERE, LEFT OUT";
inline constexpr std::string_view kRockUnusableName =
    "ERROR IMPORTING SESSION, LINUX NAME OF THE RECORD AT BLOCK {} BYTE {} IS UNUSABLE \"{}\", PLAIN NAME KEPT";
// A file recorded in several sections (each but the last flagged multi-extent) is
// joined only when they lie one after the other on the disc, in order, whole blocks
// but the last, and no more of them than readers take.
inline constexpr std::string_view kSectionsApart =
    "ERROR IMPORTING SESSION, THE SECTIONS OF FILE \"{}\" DO NOT FOLLOW EACH OTHER ON THE DISC, LEFT OUT";
inline constexpr std::string_view kTooManySections =
    "ERROR IMPORTING SESSION, FILE \"{}\" IS RECORDED IN MORE THAN {} SECTIONS, LEFT OUT";
inline constexpr std::string_view kSectionsCut =
    "ERROR IMPORTING SESSION, FILE \"{}\" ENDS WITHOUT ITS LAST SECTION, LEFT OUT";

// The drive could not read a block of the volume descriptors: the session cannot be
// found, and further reads would only wait for the drive again.
inline constexpr std::string_view kDescriptorUnreadable =
    "ERROR IMPORTING SESSION, BLOCK {} CANNOT BE READ: {}";

}  // namespace tavrin::sessions::texts

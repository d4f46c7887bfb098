// The ISO 9660 identifiers the layout records: d-characters only (A-Z, 0-9, "_"),
// one "." between a file's name and extension, no longer than level 2 allows (30
// characters for a file, 31 for a folder), and unique in every directory. Readers
// of the ISO tree alone (7z, bsdtar, xorriso without Joliet) can then tell every
// file apart and extract it.
#pragma once

#include <string>
#include <string_view>

#include "engine/compilation/compilation.h"

namespace tavrin::iso {

inline constexpr std::size_t kMaxIsoFileName = 30;  // name, ".", extension
inline constexpr std::size_t kMaxIsoDirName = 31;

// A stored short name as d-characters within the length: every other byte "_",
// lower case raised, a file's extra dots "_".
std::string DCharacterName(std::string_view shortName, bool isDirectory);

// The n-th numbered form: the digits end the name (before a file's extension),
// replacing its last characters when the length is reached.
std::string NumberedIsoName(std::string_view name, unsigned n, bool isDirectory);

// Gives every entry of every directory a d-character short name that no other
// entry of its directory has, keeping the names that already are so; the first
// entry in list order keeps a name others share. A subdirectory's directory takes
// its entry's name.
void MakeIsoNamesUnique(compilation::Compilation& tree);

}  // namespace tavrin::iso

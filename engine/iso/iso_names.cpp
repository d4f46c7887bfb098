/*
 * Turns stored short names into ISO 9660 level 2 identifiers and makes them unique within each
 * directory. DCharacterName maps a name to upper-case d-characters within the length limits, and
 * NumberedIsoName builds the n-th numbered variant of such a name. MakeIsoNamesUnique walks each
 * directory's entry list and tries numbered variants until one is unused. It then writes the
 * result back to the entry and, for a subdirectory, to its directory.
 */
#include "engine/iso/iso_names.h"

#include <string>
#include <unordered_set>

#include "engine/compilation/names.h"

namespace tavrin::iso {

namespace {

constexpr char kReplacement = '_';
constexpr char kSeparator = '.';
// An extension cut for a name of more than 30 characters keeps this many.
constexpr std::size_t kKeptExtension = 8;

bool IsDCharacter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == kReplacement;
}

// Upper-casing runs first, so lower-case letters survive as letters; every byte still outside A-Z,
// 0-9 and "_" then becomes "_" one for one.
std::string DCharacters(std::string_view text) {
    std::string out = compilation::AsciiUpper(text);
    for (char& c : out) {
        if (!IsDCharacter(c)) c = kReplacement;
    }
    return out;
}

struct FileName {
    std::string name;
    std::string extension;
};

FileName SplitFileName(std::string_view shortName) {
    // Only the last dot separates, and earlier dots become "_": "my.file.txt" gives MY_FILE and
    // TXT.
    const auto dot = shortName.rfind(kSeparator);
    if (dot == std::string_view::npos) return {DCharacters(shortName), {}};
    return {DCharacters(shortName.substr(0, dot)), DCharacters(shortName.substr(dot + 1))};
}

std::string JoinFileName(const FileName& file) {
    // The dot is always written, so a name without an extension ends in it: README becomes
    // "README.".
    return file.name + kSeparator + file.extension;
}

}  // namespace

std::string DCharacterName(std::string_view shortName, bool isDirectory) {
    if (isDirectory) {
        // A directory name is cut to 31 bytes before conversion, and one with nothing left becomes
        // "_".
        std::string name = DCharacters(shortName.substr(0, kMaxIsoDirName));
        return name.empty() ? std::string(1, kReplacement) : name;
    }
    FileName file = SplitFileName(shortName);
    // The check adds the name and extension lengths: a 28-character name with a 5-character
    // extension (33) keeps the extension and has its name cut to 25.
    if (file.name.size() + file.extension.size() > kMaxIsoFileName) {
        if (file.extension.size() > kKeptExtension) file.extension.resize(kKeptExtension);
        file.name.resize(std::min(file.name.size(), kMaxIsoFileName - file.extension.size()));
    }
    // An empty name and extension, as for ".", give "_.".
    if (file.name.empty() && file.extension.empty()) file.name = kReplacement;
    return JoinFileName(file);
}

std::string NumberedIsoName(std::string_view name, unsigned n, bool isDirectory) {
    const std::string digits = std::to_string(n);
    if (isDirectory) {
        // Digits replace a directory name's last characters once 31 is reached: PHOTOS with n 2
        // gives PHOTOS2, and a 31-character name with n 12 keeps 29 characters, then adds 12.
        const std::size_t keep = std::min(name.size(), kMaxIsoDirName - digits.size());
        return std::string(name.substr(0, keep)) + digits;
    }
    FileName file = SplitFileName(name);
    // With REPORT.TXT and n 12, room is 30 - 3 - 2 = 25, so the result is REPORT12.TXT.
    const std::size_t room = kMaxIsoFileName - file.extension.size() - digits.size();
    file.name.resize(std::min(file.name.size(), room));
    file.name += digits;
    return JoinFileName(file);
}

void MakeIsoNamesUnique(compilation::Compilation& tree) {
    // Views of the names already given in the directory: the entries keep them.
    std::unordered_set<std::string_view> taken;
    for (const auto& dir : tree.Dirs()) {
        // Uniqueness is per directory, so the taken names are cleared before each directory.
        taken.clear();
        for (TFEntry* entry = dir->FirstEntry; entry != nullptr; entry = entry->Next) {
            const bool isDirectory = entry->IsSubdirectory();
            std::string name = DCharacterName(entry->ShortName, isDirectory);
            // Each numbered form is built from the unnumbered name, so tries go NAME1, NAME2,
            // NAME3 rather than stacking digits.
            const std::string wanted = name;
            for (unsigned n = 1; taken.contains(name); ++n) name = NumberedIsoName(wanted, n, isDirectory);
            if (entry->ShortName != name) entry->ShortName = std::move(name);
            // The directory's own short name mirrors its entry's, so both carry the same
            // identifier.
            if (isDirectory) entry->Dir->ShortName = entry->ShortName;
            taken.insert(entry->ShortName);
        }
    }
}

}  // namespace tavrin::iso

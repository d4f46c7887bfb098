// The names entries take in the compilation. A long name is also the entry's Joliet
// identifier, so it must be one that every reader takes: at most 103 UCS-2
// characters (libarchive reads no more), none of * / : ; ? \ or the control
// characters, nothing outside UCS-2. Names that are not are fitted; an entry whose
// name is taken in its folder gets a numbered one, "name (2).ext".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tavrin::compilation {

inline constexpr std::size_t kMaxJolietNameCharacters = 103;

// Why a name had to change; several may apply to one name.
enum NameChange : uint8_t {
    kNameKept = 0,
    kForbiddenCharacters = 0x01,  // * / : ; ? \ or a control character, or the names "." and ".."
    kOutsideUcs2 = 0x02,          // beyond U+FFFF, or a byte of a file name that is no UTF-8
    kTooLong = 0x04,              // more than 103 characters
};

struct FittedName {
    std::string name;
    uint8_t changes = kNameKept;
};

// The characters of a GBK text: one per single byte, double-byte character or escape,
// which is also its length in UCS-2 once fitted.
std::size_t CharacterCount(std::string_view name);

// The name with every character a Joliet identifier cannot hold replaced by "_" and
// cut to 103 characters, keeping a file's extension.
FittedName FitJolietName(std::string_view name, bool isDirectory);

// The n-th numbered form of a fitted name, within 103 characters: "a (2).jpg" for a
// file (the number before the extension), "photos (2)" for a folder.
std::string NumberedName(std::string_view name, unsigned n, bool isDirectory);

}  // namespace tavrin::compilation

/*
 * Fits a name to a Joliet identifier. It goes character by character, in the units NextCharacter
 * gives, and puts '_' for a control byte, DEL, one of * / : ; ? \, or an escaped code outside
 * single UCS-2 units. Too long a result is then cut to kMaxJolietNameCharacters, keeping a file's
 * extension whole. Each change is or-ed into a mask, so callers compare the mask with kNameKept.
 * NumberedName builds " (n)" variants under the same limit.
 */
#include "engine/compilation/entry_names.h"

#include <algorithm>
#include <optional>

#include "engine/compilation/names.h"
#include "engine/platform/gbk.h"

namespace tavrin::compilation {

namespace {

constexpr char kReplacement = '_';
constexpr std::string_view kForbidden = "*/:;?\\";
constexpr unsigned char kFirstPrintable = 0x20;
constexpr unsigned char kDelete = 0x7F;
constexpr char32_t kLargestUcs2 = 0xFFFF;
constexpr char32_t kFirstSurrogate = 0xD800;
constexpr char32_t kLastSurrogate = 0xDFFF;
// An extension longer than this is part of the name, not a type to keep.
constexpr std::size_t kLongestKeptExtension = 16;

// What a character of the name becomes in a Joliet identifier.
uint8_t ChangeOf(std::string_view character) {
    // An escaped sequence stands for one code point. Codes above FFFF and the surrogates D800 to
    // DFFF have no single UCS-2 unit.
    if (const auto code = platform::EscapedCharacter(character, 0)) {
        const bool ucs2 = *code <= kLargestUcs2 && (*code < kFirstSurrogate || *code > kLastSurrogate);
        return ucs2 ? kNameKept : kOutsideUcs2;
    }
    // Other multi-byte characters, such as GBK pairs, are kept as they are.
    if (character.size() != 1) return kNameKept;
    const auto byte = static_cast<unsigned char>(character[0]);
    const bool forbidden = byte < kFirstPrintable || byte == kDelete || kForbidden.find(character[0]) != kForbidden.npos;
    return forbidden ? kForbiddenCharacters : kNameKept;
}

// The first n characters of the text.
std::string_view FirstCharacters(std::string_view text, std::size_t n) {
    std::size_t at = 0;
    // Advancing by whole characters means a multi-byte character is never split.
    for (std::size_t count = 0; at < text.size() && count < n; ++count) at = NextCharacter(text, at);
    return text.substr(0, at);
}

// Where a file's extension starts (its "."), if it has one worth keeping.
std::optional<std::size_t> ExtensionAt(std::string_view name, bool isDirectory) {
    if (isDirectory) return std::nullopt;
    std::optional<std::size_t> dot;
    for (std::size_t at = 0; at < name.size(); at = NextCharacter(name, at)) {
        // The last dot wins, and a dot at the start is no extension: "a.tar.gz" keeps ".gz", while
        // ".profile" has none.
        if (name[at] == '.' && at > 0) dot = at;
    }
    // The length counted includes the dot; an extension longer than 16 characters stays part of
    // the base.
    if (!dot || CharacterCount(name.substr(*dot)) > kLongestKeptExtension) return std::nullopt;
    return dot;
}

// The name cut to `limit` characters, with its extension kept whole after the cut
// base and `suffix`.
std::string CutName(std::string_view name, std::string_view suffix, std::size_t limit, bool isDirectory) {
    const auto dot = ExtensionAt(name, isDirectory);
    const std::string_view base = dot ? name.substr(0, *dot) : name;
    const std::string_view extension = dot ? name.substr(*dot) : std::string_view{};
    // With limit L, the suffix " (2)" and the extension ".txt", the base keeps L - 8 characters.
    const std::size_t room = limit - CharacterCount(suffix) - CharacterCount(extension);
    std::string cut(FirstCharacters(base, room));
    cut += suffix;
    cut += extension;
    return cut;
}

}  // namespace

std::size_t CharacterCount(std::string_view name) {
    std::size_t count = 0;
    for (std::size_t at = 0; at < name.size(); at = NextCharacter(name, at)) ++count;
    return count;
}

FittedName FitJolietName(std::string_view name, bool isDirectory) {
    FittedName fitted;
    if (name.empty() || name == "." || name == "..") {
        // The empty name, "." and ".." become underscores of the same length, with one for the
        // empty name: ".." gives "__".
        fitted.name = std::string(std::max<std::size_t>(name.size(), 1), kReplacement);
        fitted.changes = kForbiddenCharacters;
        return fitted;
    }
    for (std::size_t at = 0; at < name.size();) {
        const std::size_t next = NextCharacter(name, at);
        const std::string_view character = name.substr(at, next - at);
        const uint8_t change = ChangeOf(character);
        fitted.changes |= change;
        if (change == kNameKept) {
            fitted.name += character;
        } else {
            fitted.name += kReplacement;
        }
        at = next;
    }
    // The count is taken after replacement, on the fitted name, which has the same number of
    // characters as the input.
    if (CharacterCount(fitted.name) > kMaxJolietNameCharacters) {
        fitted.name = CutName(fitted.name, "", kMaxJolietNameCharacters, isDirectory);
        fitted.changes |= kTooLong;
    }
    return fitted;
}

std::string NumberedName(std::string_view name, unsigned n, bool isDirectory) {
    const std::string suffix = " (" + std::to_string(n) + ")";
    // The name always goes through CutName, even when it is short, so that the suffix lands before
    // the extension: "report.txt" with n = 3 gives "report (3).txt".
    return CutName(name, suffix, kMaxJolietNameCharacters, isDirectory);
}

}  // namespace tavrin::compilation

#include "engine/compilation/names.h"

#include <algorithm>
#include <cstdint>

#include "engine/platform/gbk.h"

namespace tavrin::compilation {

namespace {

constexpr std::size_t kShortNameBytes = 13;
constexpr unsigned char kFirstNameByte = 0x21;
constexpr unsigned char kLastNameByte = 0x7A;

bool IsLeadByte(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 0x81 && byte <= 0xFE;
}

// Calls visit(byte, upper) for every byte of the text, with `upper` the byte as the
// comparison of names sees it: a single-byte a-z upper-cased, every byte of a
// double-byte character or an escape as it is (a trail byte 61h..7Ah is no letter).
template <typename Visit>
void ForEachUpperByte(std::string_view text, Visit visit) {
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t next = NextCharacter(text, i);
        if (next == i + 1) {
            visit(AsciiUpper(text[i]));
        } else {
            for (std::size_t k = i; k < next; ++k) visit(text[k]);
        }
        i = next;
    }
}

}  // namespace

std::string AsciiUpper(std::string_view text) {
    std::string upper;
    upper.reserve(text.size());
    ForEachUpperByte(text, [&](char c) { upper += c; });
    return upper;
}

bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    // Equal bytes are equal characters; only where they differ is the case looked at.
    if (a == b) return true;
    return AsciiUpper(a) == AsciiUpper(b);
}

std::size_t HashIgnoringAsciiCase(std::string_view text) {
    std::uint64_t hash = 14695981039346656037ull;
    ForEachUpperByte(text, [&](char c) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    });
    return static_cast<std::size_t>(hash);
}

std::string IsoSafeName(std::string_view name) {
    std::string safe;
    safe.reserve(name.size());
    for (std::size_t i = 0; i < name.size();) {
        const std::size_t next = NextCharacter(name, i);
        if (next - i == platform::kEscapeBytes) {
            safe += '_';  // one character GBK has no form for
        } else if (next - i == 2) {
            safe += "__";  // a double-byte character: its trail byte may look like "\" or a letter
        } else {
            const auto byte = static_cast<unsigned char>(AsciiUpper(name[i]));
            safe += byte < kFirstNameByte || byte > kLastNameByte ? '_' : static_cast<char>(byte);
        }
        i = next;
    }
    return safe;
}

std::string MakeShortName(std::string_view name) {
    std::size_t cut = 0;
    while (cut < name.size() && NextCharacter(name, cut) <= kShortNameBytes) cut = NextCharacter(name, cut);
    // A double-byte character across byte 13 still gives its first "_".
    if (cut < name.size() && cut < kShortNameBytes && NextCharacter(name, cut) - cut == 2) {
        return IsoSafeName(name.substr(0, cut)) + '_';
    }
    return IsoSafeName(name.substr(0, cut));
}

std::size_t NextCharacter(std::string_view text, std::size_t i) {
    if (platform::EscapedCharacter(text, i)) return i + platform::kEscapeBytes;
    return IsLeadByte(text[i]) && i + 1 < text.size() ? i + 2 : i + 1;
}

std::optional<std::size_t> LastBackslashBefore(std::string_view text, std::size_t limit) {
    std::optional<std::size_t> found;
    for (std::size_t i = 0; i < text.size() && i < limit; i = NextCharacter(text, i)) {
        if (text[i] == kBackslash) found = i;
    }
    return found;
}

std::optional<std::size_t> LastBackslash(std::string_view text) {
    return LastBackslashBefore(text, text.size());
}

std::size_t LastCharacterStart(std::string_view text) {
    std::size_t last = 0;
    for (std::size_t i = 0; i < text.size(); i = NextCharacter(text, i)) last = i;
    return last;
}

bool EndsWithBackslash(std::string_view text) {
    return !text.empty() && text.back() == kBackslash && LastCharacterStart(text) == text.size() - 1;
}

std::string_view WithoutTrailingBackslash(std::string_view text) {
    if (EndsWithBackslash(text)) text.remove_suffix(1);
    return text;
}

std::string_view WithoutLeadingBackslash(std::string_view text) {
    if (!text.empty() && text.front() == kBackslash) text.remove_prefix(1);
    return text;
}

}  // namespace tavrin::compilation

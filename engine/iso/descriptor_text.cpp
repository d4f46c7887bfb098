/*
 * Formats text and dates for volume descriptor fields. 8-bit fields have GBK escapes turned into
 * "_", then are cut to width and space-padded, optionally in upper case. Joliet fields take the
 * encoder's output, cut it to whole two-byte characters and pad it. Dates are sixteen characters
 * followed by zero bytes up to kVolumeDateBytes, or all "0" digits when the time cannot be
 * converted.
 */
#include "engine/iso/descriptor_text.h"

#include <algorithm>

#include <fmt/format.h>

#include "engine/compilation/date_time.h"
#include "engine/compilation/names.h"
#include "engine/platform/gbk.h"

namespace tavrin::iso {

namespace {

constexpr std::size_t kDateCharacters = 16;

// Truncates or pads with `fill`, so the result is always exactly `width` bytes.
std::string Fit(std::string text, std::size_t width, char fill) {
    text.resize(width, fill);
    return text;
}

// A character GBK has no form for is one "_" in an 8-bit field, not the bytes of its
// escape.
std::string WithoutEscapes(std::string_view text) {
    std::string plain;
    // The loop steps by NextCharacter so a multi-byte character is kept or replaced whole.
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t next = compilation::NextCharacter(text, at);
        if (platform::EscapedCharacter(text, at)) {
            plain += '_';
        } else {
            plain.append(text.substr(at, next - at));
        }
        at = next;
    }
    return plain;
}

}  // namespace

std::string EightBitField(std::string_view text, std::size_t width, LetterCase letters) {
    const std::string plain = WithoutEscapes(text);
    // The cut counts bytes after escapes are replaced, so each escaped character takes one byte of
    // the width.
    const std::string_view cut = std::string_view(plain).substr(0, width);
    return Fit(letters == LetterCase::Upper ? compilation::AsciiUpper(cut) : std::string(cut), width, ' ');
}

std::string JolietField(JolietNameEncoder& encoder, std::string_view text, std::size_t width) {
    std::string ucs2 = encoder.Encode(text);
    // For an odd width, the last byte is left to Fit's '\0'. For example, width 33 gives 16
    // characters in 32 bytes plus one zero byte.
    const std::size_t characters = width / 2;
    ucs2.resize(std::min(ucs2.size(), characters * 2));
    while (ucs2.size() < characters * 2) ucs2 += std::string_view("\x00\x20", 2);
    return Fit(std::move(ucs2), width, '\0');
}

std::string VolumeDate(TDateTime when) {
    const auto local = compilation::LocalFromDateTime(when);
    if (!local) return UnspecifiedVolumeDate();
    const std::string text = fmt::format("{:04}{:02}{:02}{:02}{:02}{:02}{:02}", local->year, local->month, local->day,
                                         local->hour, local->minute, local->second, local->millisecond);
    // The digits are cut or space-padded to 16 characters, then zero bytes extend the field to
    // kVolumeDateBytes.
    return Fit(Fit(text, kDateCharacters, ' '), kVolumeDateBytes, '\0');
}

std::string UnspecifiedVolumeDate() {
    return Fit(std::string(kDateCharacters, '0'), kVolumeDateBytes, '\0');
}

}  // namespace tavrin::iso

/*
 * Converts text between GBK, UTF-8 and UCS-2BE through iconv, keeping characters that GBK lacks as
 * escapes instead of failing. Converter::convert first tries the whole input in one iconv pass
 * (convertWhole). When that fails, it falls back to escapeToGbk or unescapeFromGbk, depending on
 * direction. Both fall-backs decode one character at a time and call convertWhole again on each
 * character or run. Each Converter owns one iconv handle, and convertWhole resets its state before
 * every use. The one-shot functions at the end build a fresh Converter per call.
 */
#include "engine/platform/gbk.h"

#include <cerrno>
#include <iconv.h>
#include <initializer_list>
#include <string_view>
#include <utility>

namespace tavrin::platform {

namespace {

// The value iconv_open returns on failure, compared against to tell whether a handle opened.
const iconv_t kNoHandle = reinterpret_cast<iconv_t>(-1);

constexpr char32_t kLargestCode = 0x10FFFF;
constexpr char32_t kFirstSurrogate = 0xD800;
constexpr char32_t kFirstLowSurrogate = 0xDC00;
constexpr char32_t kLastSurrogate = 0xDFFF;
// The escape byte itself takes one of the kEscapeBytes, and the rest are hexadecimal digits.
constexpr std::size_t kEscapeDigits = kEscapeBytes - 1;
constexpr std::string_view kHexDigits = "0123456789ABCDEF";

bool IsSurrogate(char32_t code) { return code >= kFirstSurrogate && code <= kLastSurrogate; }

struct Character {
    char32_t code;
    std::size_t length;  // bytes of input
};

// One strict UTF-8 character: no overlong forms, no surrogates, nothing past U+10FFFF.
std::optional<Character> DecodeUtf8(std::string_view text, std::size_t at) {
    // An ASCII byte is a whole character. Otherwise the lead byte sets the length: 4 from F0h, 3
    // from E0h, 2 from C0h. A bare continuation byte (80h..BFh) gives length 0 and is rejected.
    const auto lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80) return Character{lead, 1};
    const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    if (length == 0 || lead > 0xF4 || at + length > text.size()) return std::nullopt;
    // Keeps the payload bits of the lead byte. For "é" (C3h A9h) the length is 2, so C3h & 1Fh =
    // 3, and the loop makes 3 << 6 | 29h = E9h.
    char32_t code = lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(text[at + k]);
        if ((next & 0xC0) != 0x80) return std::nullopt;
        code = code << 6 | (next & 0x3F);
    }
    // The smallest code point each length may carry. A smaller one is an overlong form, such as
    // C0h 80h for U+0000.
    constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < kSmallest[length] || code > kLargestCode || IsSurrogate(code)) return std::nullopt;
    return Character{code, length};
}

// One UCS-2 character, or a UTF-16 surrogate pair as some writers record them.
std::optional<Character> DecodeUcs2Be(std::string_view text, std::size_t at) {
    auto unit = [&](std::size_t i) {
        return static_cast<char32_t>(static_cast<unsigned char>(text[i]) << 8 | static_cast<unsigned char>(text[i + 1]));
    };
    // An odd trailing byte, or a high surrogate without a following pair, is truncated input.
    if (at + 2 > text.size()) return std::nullopt;
    const char32_t first = unit(at);
    if (!IsSurrogate(first)) return Character{first, 2};
    // A low surrogate first, or a high one followed by anything but a low one, is no character.
    if (first >= kFirstLowSurrogate || at + 4 > text.size()) return std::nullopt;
    const char32_t second = unit(at + 2);
    if (second < kFirstLowSurrogate || second > kLastSurrogate) return std::nullopt;
    // Example: D83Dh DE00h gives 10000h + (3Dh << 10) + 200h = 1F600h.
    return Character{0x10000 + ((first - kFirstSurrogate) << 10) + (second - kFirstLowSurrogate), 4};
}

// A raw-byte code point becomes its byte again.
bool AppendUtf8(std::string& out, char32_t code) {
    // DC80h..DCFFh are the raw bytes escapeToGbk kept. DCE9h, for example, is written back as the
    // single byte E9h, not encoded as UTF-8.
    if (code >= kFirstRawByte && code <= kLastRawByte) {
        out += static_cast<char>(code - kFirstRawByte + 0x80);
        return true;
    }
    // Any other surrogate has no UTF-8 form.
    if (IsSurrogate(code)) return false;
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | code >> 6);
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | code >> 12);
        out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | code >> 18);
        out += static_cast<char>(0x80 | (code >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
    return true;
}

// UCS-2 holds the basic plane only.
bool AppendUcs2Be(std::string& out, char32_t code) {
    if (code > 0xFFFF || IsSurrogate(code)) return false;
    out += static_cast<char>(code >> 8);
    out += static_cast<char>(code & 0xFF);
    return true;
}

// Some iconv builds know code page 936 only under one of its two names.
iconv_t Open(Charset from, Charset to) {
    // Both names of each charset are tried, every from-name against every to-name. The first pair
    // that opens wins.
    auto names = [](Charset c) -> std::pair<const char*, const char*> {
        switch (c) {
            case Charset::Gbk: return {"GBK", "CP936"};
            case Charset::Utf8: return {"UTF-8", "UTF-8"};
            case Charset::Ucs2Be: return {"UCS-2BE", "UCS-2BE"};
        }
        return {"", ""};
    };
    const auto [from1, from2] = names(from);
    const auto [to1, to2] = names(to);
    for (const char* f : {from1, from2}) {
        for (const char* t : {to1, to2}) {
            const iconv_t handle = ::iconv_open(t, f);
            if (handle != kNoHandle) return handle;
        }
    }
    return kNoHandle;
}

// One iconv call carried to its end, growing the output as needed. False on invalid or
// truncated input, and on characters the target cannot represent: a positive count
// means iconv approximated some, which is no exact form either.
bool Run(iconv_t cd, char** in, size_t* inLeft, std::string& output, size_t& used) {
    // Resumes where the last call stopped, since iconv advances the input pointer and count, and
    // used is recomputed from outLeft after each call. Only E2BIG (output full) retries, after the
    // buffer is doubled. Any other error ends the run.
    for (;;) {
        char* out = output.data() + used;
        size_t outLeft = output.size() - used;
        const size_t result = ::iconv(cd, in, inLeft, &out, &outLeft);
        used = output.size() - outLeft;
        if (result != static_cast<size_t>(-1)) return result == 0;
        if (errno != E2BIG) return false;
        output.resize(output.size() * 2);
    }
}

}  // namespace

void Converter::Closer::operator()(void* handle) const {
    ::iconv_close(static_cast<iconv_t>(handle));
}

Converter::Converter(Charset from, Charset to) : from_(from), to_(to) {
    const iconv_t handle = Open(from, to);
    // On failure the handle stays null, so valid() is false and both convert and convertWhole
    // return none.
    if (handle != kNoHandle) handle_.reset(handle);
}

std::optional<std::string> Converter::convert(std::string_view input) {
    // The fall-backs run only when the fast whole-input pass fails.
    if (auto whole = convertWhole(input)) return whole;
    if (!handle_) return std::nullopt;
    // Escaping applies only into GBK. Unescaping is attempted only when the GBK input holds an
    // escape byte.
    if (to_ == Charset::Gbk && from_ != Charset::Gbk) return escapeToGbk(input);
    if (from_ == Charset::Gbk && to_ != Charset::Gbk && input.find(kEscapeByte) != std::string_view::npos) {
        return unescapeFromGbk(input);
    }
    return std::nullopt;
}

// Character by character: each one GBK holds as itself, the others as escapes.
std::optional<std::string> Converter::escapeToGbk(std::string_view input) {
    std::string gbk;
    for (std::size_t at = 0; at < input.size();) {
        const auto character = from_ == Charset::Utf8 ? DecodeUtf8(input, at) : DecodeUcs2Be(input, at);
        // Bytes that are no UTF-8 become raw-byte code points, such as byte 80h to DC80h. Invalid
        // UCS-2 has no such form and fails the whole conversion.
        if (!character) {
            if (from_ != Charset::Utf8) return std::nullopt;
            gbk += EscapeOf(kFirstRawByte - 0x80 + static_cast<unsigned char>(input[at]));
            ++at;
            continue;
        }
        // Each character is tried alone. One GBK cannot represent becomes its escape, so "é"
        // becomes FFh followed by "0000E9".
        const auto converted = convertWhole(input.substr(at, character->length));
        gbk += converted ? *converted : EscapeOf(character->code);
        at += character->length;
    }
    return gbk;
}

// The GBK runs between the escapes through iconv, the escapes by their code points.
std::optional<std::string> Converter::unescapeFromGbk(std::string_view input) {
    std::string output;
    std::size_t run = 0;
    // Converts the pending GBK run from `run` up to `end`. An empty run is skipped, and a run
    // iconv rejects fails the whole conversion.
    auto flush = [&](std::size_t end) {
        if (end == run) return true;
        const auto converted = convertWhole(input.substr(run, end - run));
        if (converted) output += *converted;
        return converted.has_value();
    };
    for (std::size_t at = 0; at < input.size();) {
        // A byte that starts no escape stays in the run. FFh never occurs in GBK, so no GBK byte
        // is mistaken for an escape start.
        const auto code = EscapedCharacter(input, at);
        if (!code) {
            ++at;
            continue;
        }
        if (!flush(at)) return std::nullopt;
        // The code point goes straight into the target encoding, bypassing iconv, which has no
        // form for a raw-byte code point.
        if (!(to_ == Charset::Utf8 ? AppendUtf8(output, *code) : AppendUcs2Be(output, *code))) return std::nullopt;
        at += kEscapeBytes;
        run = at;
    }
    if (!flush(input.size())) return std::nullopt;
    return output;
}

std::optional<std::string> Converter::convertWhole(std::string_view input) {
    if (!handle_) return std::nullopt;
    const iconv_t cd = static_cast<iconv_t>(handle_.get());
    ::iconv(cd, nullptr, nullptr, nullptr, nullptr);  // a failed call may have left state

    // Twice the input plus 8 bytes fits most results, and Run doubles the buffer when it falls
    // short.
    std::string output(input.size() * 2 + 8, '\0');
    size_t used = 0;
    char* in = const_cast<char*>(input.data());
    size_t inLeft = input.size();
    // All the input, then the closing shift sequence (null input).
    if (!Run(cd, &in, &inLeft, output, used)) return std::nullopt;
    // The second call with null input flushes any closing shift sequence into the output.
    if (!Run(cd, nullptr, nullptr, output, used)) return std::nullopt;
    output.resize(used);
    return output;
}

std::optional<char32_t> EscapedCharacter(std::string_view text, std::size_t at) {
    // Needs the full seven bytes. Only upper-case hexadecimal digits are accepted, the form
    // EscapeOf writes.
    if (at + kEscapeBytes > text.size() || text[at] != kEscapeByte) return std::nullopt;
    char32_t code = 0;
    for (std::size_t k = 1; k <= kEscapeDigits; ++k) {
        const auto digit = kHexDigits.find(text[at + k]);
        if (digit == std::string_view::npos) return std::nullopt;
        code = code << 4 | static_cast<char32_t>(digit);
    }
    // Six hexadecimal digits can exceed the Unicode range, and such values are not escapes.
    if (code > kLargestCode) return std::nullopt;
    return code;
}

std::string EscapeOf(char32_t code) {
    std::string escape(kEscapeBytes, kEscapeByte);
    // Digits are written from the last position back to the first, lowest nibble first. For 1F600h
    // this gives "01F600".
    for (std::size_t k = kEscapeDigits; k >= 1; --k) {
        escape[k] = kHexDigits[code & 0xF];
        code >>= 4;
    }
    return escape;
}

namespace {

std::optional<std::string> ConvertOnce(Charset from, Charset to, std::string_view input) {
    // A fresh converter per call, so no iconv state is shared between callers.
    Converter converter(from, to);
    return converter.convert(input);
}

}  // namespace

std::optional<std::string> GbkToUtf8(std::string_view gbk) {
    return ConvertOnce(Charset::Gbk, Charset::Utf8, gbk);
}

std::optional<std::string> Utf8ToGbk(std::string_view utf8) {
    return ConvertOnce(Charset::Utf8, Charset::Gbk, utf8);
}

std::optional<std::string> GbkToUcs2Be(std::string_view gbk) {
    return ConvertOnce(Charset::Gbk, Charset::Ucs2Be, gbk);
}

std::optional<std::string> Ucs2BeToGbk(std::string_view ucs2be) {
    return ConvertOnce(Charset::Ucs2Be, Charset::Gbk, ucs2be);
}

}  // namespace tavrin::platform

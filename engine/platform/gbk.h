// The one text codec of the engine. Engine texts are GBK bytes; the file system speaks
// UTF-8 and Joliet names are UCS-2 big-endian. A character that GBK cannot hold
// (accented Latin, Korean, emoji) is kept in an engine text as an escape, so that a
// file named with it is still added, shown and recorded under its own name: the
// byte FFh, which no GBK text contains, and six upper-case hexadecimal digits of its
// code point. A byte of a file name that is no UTF-8 at all is kept as the code
// point DC00h + the byte (DC80h..DCFFh), and comes back as that byte. Other input
// with no exact form on the other side is reported (an empty optional), never
// replaced or dropped.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tavrin::platform {

enum class Charset { Gbk, Utf8, Ucs2Be };

inline constexpr char kEscapeByte = '\xFF';
inline constexpr std::size_t kEscapeBytes = 7;
inline constexpr char32_t kFirstRawByte = 0xDC80;  // a stray byte 80h..FFh of a file name
inline constexpr char32_t kLastRawByte = 0xDCFF;

// The code point of the escape that starts at `at`, if one does.
std::optional<char32_t> EscapedCharacter(std::string_view text, std::size_t at);
// The escape of a code point.
std::string EscapeOf(char32_t code);

// One direction of conversion. Holds its own iconv state: use one per thread.
class Converter {
public:
    Converter(Charset from, Charset to);

    bool valid() const { return handle_ != nullptr; }
    // The converted bytes, or none when the input is invalid or truncated, or holds a
    // character the target cannot represent (to GBK: only a UCS-2 surrogate, every
    // other character has its escape; to UCS-2: a character beyond U+FFFF).
    std::optional<std::string> convert(std::string_view input);

private:
    struct Closer {
        void operator()(void* handle) const;
    };
    std::optional<std::string> convertWhole(std::string_view input);
    std::optional<std::string> escapeToGbk(std::string_view input);
    std::optional<std::string> unescapeFromGbk(std::string_view input);

    Charset from_;
    Charset to_;
    std::unique_ptr<void, Closer> handle_;
};

// One-shot conversions (each opens its own converter, so any thread may call them).
std::optional<std::string> GbkToUtf8(std::string_view gbk);
std::optional<std::string> Utf8ToGbk(std::string_view utf8);
// UCS-2BE text is a byte string: two bytes per character, high byte first.
std::optional<std::string> GbkToUcs2Be(std::string_view gbk);
std::optional<std::string> Ucs2BeToGbk(std::string_view ucs2be);

}  // namespace tavrin::platform

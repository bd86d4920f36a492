#pragma once

// UTF-8 writing, and UTF-8 from the UTF-16 text that Windows hands out,
// without <windows.h>: a surrogate pair is one code point, a lone surrogate
// becomes U+FFFD, as WideCharToMultiByte makes it.
#include <cstdint>
#include <string>
#include <string_view>

namespace kestrova::text {

// Appends one code point (at most U+10FFFF) as UTF-8.
inline void append_utf8(std::string& out, char32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

template <typename Unit>
std::string utf8_of_utf16(std::basic_string_view<Unit> w)
{
    static_assert(sizeof(Unit) == 2);
    std::string out;
    out.reserve(w.size());
    for (std::size_t i = 0; i < w.size(); ++i) {
        const char32_t u = static_cast<std::uint16_t>(w[i]);
        const bool high = u >= 0xD800 && u <= 0xDBFF, low = u >= 0xDC00 && u <= 0xDFFF;
        if (high && i + 1 < w.size()) {
            const char32_t next = static_cast<std::uint16_t>(w[i + 1]);
            if (next >= 0xDC00 && next <= 0xDFFF) {
                append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (next - 0xDC00));
                ++i;
                continue;
            }
        }
        append_utf8(out, high || low ? char32_t(0xFFFD) : u);
    }
    return out;
}

// Windows' wide text (UTF-16) as UTF-8.
inline std::string utf8_of(std::wstring_view w)
{
    if constexpr (sizeof(wchar_t) == 2) {
        return utf8_of_utf16(w);
    } else {
        std::string out;
        for (const wchar_t c : w) {
            const auto cp = static_cast<char32_t>(c);
            append_utf8(out, cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF) ? char32_t(0xFFFD) : cp);
        }
        return out;
    }
}

}  // namespace kestrova::text

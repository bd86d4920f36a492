#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kestrova::snapshot {

// White space as page text is read: the ASCII controls 9-13 and 28-31, the
// blank, NEL, and the Unicode separators. The recogniser and the label
// renderer keep their own copies of this rule (they use Qt, the receiver
// does not); one table test holds the three equal.
inline bool is_space(std::uint32_t cp)
{
    if (cp < 0x80) return cp == 0x20 || (cp >= 0x09 && cp <= 0x0D) || (cp >= 0x1C && cp <= 0x1F);
    switch (cp) {
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029:
    case 0x202F: case 0x205F: case 0x3000:
        return true;
    default:
        return cp >= 0x2000 && cp <= 0x200A;
    }
}

// The first `max_chars` code points of valid UTF-8 text; never splits a character.
std::string utf8_prefix(std::string_view text, std::size_t max_chars);

// Cuts `text` in place to its first `max_chars` code points.
void utf8_truncate(std::string& text, std::size_t max_chars);

// True when the UTF-8 text holds nothing but Unicode white space (or nothing at all).
bool utf8_is_blank(std::string_view text);

}  // namespace kestrova::snapshot

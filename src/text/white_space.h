#pragma once

// White space as page text is read, one rule for the receiver, the
// recogniser and the label renderer: the ASCII controls 9-13 and 28-31, the
// blank, NEL, and the Unicode separators (no Qt, so the receiver can use it).
#include <cstdint>

namespace kestrova::text {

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

}  // namespace kestrova::text

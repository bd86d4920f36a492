#include "utf8.h"

#include <cstdint>

namespace kestrova::snapshot_server {

namespace {

// Lead byte -> sequence length; continuation or invalid bytes count as one.
std::size_t sequence_length(unsigned char lead)
{
    if (lead < 0x80) return 1;
    if ((lead & 0xE0) == 0xC0) return 2;
    if ((lead & 0xF0) == 0xE0) return 3;
    if ((lead & 0xF8) == 0xF0) return 4;
    return 1;
}

}  // namespace

std::string utf8_prefix(std::string_view text, std::size_t max_chars)
{
    if (text.size() <= max_chars) return std::string(text);
    std::size_t pos = 0;
    std::size_t chars = 0;
    while (pos < text.size() && chars < max_chars) {
        pos += sequence_length(static_cast<unsigned char>(text[pos]));
        ++chars;
    }
    if (pos > text.size()) pos = text.size();
    return std::string(text.substr(0, pos));
}

void utf8_truncate(std::string& text, std::size_t max_chars)
{
    if (text.size() <= max_chars) return;  // never more characters than bytes
    text = utf8_prefix(text, max_chars);
}

bool utf8_is_blank(std::string_view text)
{
    std::size_t pos = 0;
    while (pos < text.size()) {
        const auto lead = static_cast<unsigned char>(text[pos]);
        const std::size_t len = sequence_length(lead);
        if (pos + len > text.size()) return false;
        std::uint32_t cp = len == 1 ? lead : (lead & (0xFF >> (len + 1)));
        for (std::size_t i = 1; i < len; ++i)
            cp = (cp << 6) | (static_cast<unsigned char>(text[pos + i]) & 0x3F);
        if (!is_space(cp)) return false;
        pos += len;
    }
    return true;
}

}  // namespace kestrova::snapshot_server

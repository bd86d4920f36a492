#pragma once

#include "text/white_space.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kestrova::snapshot_server {

using text::is_space;

// The first `max_chars` code points of valid UTF-8 text; never splits a character.
std::string utf8_prefix(std::string_view text, std::size_t max_chars);

// Cuts `text` in place to its first `max_chars` code points.
void utf8_truncate(std::string& text, std::size_t max_chars);

// True when the UTF-8 text holds nothing but Unicode white space (or nothing at all).
bool utf8_is_blank(std::string_view text);

}  // namespace kestrova::snapshot_server

#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace kestrova::snapshot_server {

// One member of the snapshot body's top-level object. Strings are decoded;
// numbers and the literals keep their spelling; arrays and objects are
// validated and only their emptiness is kept.
struct JsonValue {
    enum class Kind { null, boolean, number, string, array, object };
    Kind kind = Kind::null;
    std::string text;     // decoded string, or the spelling of a number or literal
    bool truth = false;   // false for false, null, 0, "", [] and {}
};

// Parses a body that must be valid UTF-8 holding exactly one JSON object
// (RFC 8259, strict). Returns its members (a repeated name keeps the last
// value) or nothing when the body is not such a document. Written for
// 200 KB page texts: strings are scanned in bulk rather than byte by byte.
std::optional<std::unordered_map<std::string, JsonValue>> parse_snapshot_object(std::string_view body);

bool valid_utf8(std::string_view bytes);

}  // namespace kestrova::snapshot_server

#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kestrova::snapshot_server {

// One member of the snapshot body's top-level object. Strings are decoded;
// numbers and the literals keep their spelling; arrays and objects are
// validated and keep their JSON text as sent.
struct JsonValue {
    enum class Kind { null, boolean, number, string, array, object };
    Kind kind = Kind::null;
    std::string text;     // decoded string, the spelling of a number or literal, or an array's or object's JSON
    bool truth = false;   // false for false, null, 0, "", [] and {}
};

// Parses a body that must be valid UTF-8 holding exactly one JSON object
// (RFC 8259, strict). Returns its members (a repeated name keeps the last
// value) or nothing when the body is not such a document. Written for
// 200 KB page texts: strings are scanned in bulk rather than byte by byte.
std::optional<std::unordered_map<std::string, JsonValue>> parse_snapshot_object(std::string_view body);

bool valid_utf8(std::string_view bytes);

// The elements of a JSON array's text as parse_snapshot_object keeps it
// (checked already): each element's own JSON, in order.
std::vector<std::string_view> array_elements(std::string_view array);

}  // namespace kestrova::snapshot_server

// The receiver's own JSON reader against nlohmann/json: on every input it
// accepts exactly what a strict reader accepts, and gives the same members.
#include "snapshot_server/snapshot_json.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <string>

using kestrova::snapshot_server::JsonValue;

namespace {

bool same_text(const JsonValue& ours, const nlohmann::json& theirs)
{
    if (theirs.is_string()) return ours.kind == JsonValue::Kind::string && ours.text == theirs.get<std::string>();
    return ours.kind != JsonValue::Kind::string;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string body(reinterpret_cast<const char*>(data), size);
    const auto ours = kestrova::snapshot_server::parse_snapshot_object(body);
    // A raw NUL is never valid JSON, but nlohmann's reader takes it for the end
    // of the input and accepts what came before: no oracle for these.
    if (body.find('\0') != std::string::npos) {
        if (ours) __builtin_trap();
        return 0;
    }
    nlohmann::json theirs;
    bool accepted = false;
    try {
        theirs = nlohmann::json::parse(body);
        accepted = theirs.is_object();
    } catch (const nlohmann::json::exception&) {
        accepted = false;
    }
    if (accepted != ours.has_value()) __builtin_trap();
    if (!accepted) return 0;
    for (const char* key : {"text", "url", "title", "kind"}) {
        const auto it = ours->find(key);
        const bool in_theirs = theirs.contains(key);
        if ((it != ours->end()) != in_theirs) __builtin_trap();
        if (in_theirs && !same_text(it->second, theirs[key])) __builtin_trap();
    }
    if (theirs.contains("focused")) {
        const auto& f = theirs["focused"];
        const bool truth = !(f.is_null() || (f.is_boolean() && !f.get<bool>()) || (f.is_number() && f == 0) ||
                             (f.is_string() && f.get<std::string>().empty()) || (f.is_array() && f.empty()) ||
                             (f.is_object() && f.empty()));
        if (ours->at("focused").truth != truth) __builtin_trap();
    }
    return 0;
}

#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrova::snapshot_server {

inline constexpr std::size_t MAX_HEAD_BYTES = 8192;

struct RequestHead {
    std::string method;
    std::string target;
    std::string version;
    std::vector<std::pair<std::string, std::string>> fields;  // in arrival order

    // The first field of that name (names compare ignoring case), trimmed.
    std::optional<std::string> field(std::string_view name) const;
};

enum class HeadStatus { incomplete, complete, too_large, malformed };

struct HeadParse {
    HeadStatus status = HeadStatus::incomplete;
    RequestHead head;
    std::size_t head_bytes = 0;  // where the body starts in the buffer
};

// Parses the request line and header block at the start of `buffer`.
// Lines may end in CR LF or LF alone. Never reads past the blank line.
HeadParse parse_request_head(std::string_view buffer, std::size_t max_head = MAX_HEAD_BYTES);

}  // namespace kestrova::snapshot_server

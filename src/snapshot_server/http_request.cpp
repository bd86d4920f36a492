/*
 * Turns the first bytes of a connection into a request line and header fields, or says why it
 * cannot yet or never will. It first cuts the buffer into lines up to the blank line, then checks
 * the request line, then each field. It keeps no state between calls, so after an incomplete
 * result the caller passes the whole buffer again with more bytes added.
 */
#include "http_request.h"

#include <algorithm>
#include <cctype>

namespace kestrova::snapshot_server {

namespace {

std::string_view trim(std::string_view s)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

bool iequals(std::string_view a, std::string_view b)
{
    // The sizes are compared first because std::equal reads b for the full length of a. Only ASCII
    // letters are folded, so the result does not depend on the locale.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; };
               return lower(x) == lower(y);
           });
}

bool is_token_char(char c)
{
    const auto u = static_cast<unsigned char>(c);
    if (u <= 32 || u >= 127) return false;
    return std::string_view("()<>@,;:\\\"/[]?={}").find(c) == std::string_view::npos;
}

}  // namespace

std::optional<std::string> RequestHead::field(std::string_view name) const
{
    // Duplicates stay in the list but the earliest wins. A field sent with no value gives an empty
    // string, whereas nullopt means it was absent.
    for (const auto& [key, value] : fields)
        if (iequals(key, name)) return std::string(value);
    return std::nullopt;
}

HeadParse parse_request_head(std::string_view buffer, std::size_t max_head)
{
    HeadParse result;
    std::vector<std::string_view> lines;
    std::size_t pos = 0;
    bool ended = false;
    while (pos < buffer.size()) {
        const std::size_t nl = buffer.find('\n', pos);
        if (nl == std::string_view::npos) break;
        std::string_view line = buffer.substr(pos, nl - pos);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        pos = nl + 1;
        // Tested before the line is looked at, so a blank line that ends past the limit does not
        // complete the head. Skipped leading blank lines count towards the limit too.
        if (pos > max_head) break;
        if (line.empty()) {
            // Blank lines before the request line are tolerated, as in most servers.
            if (lines.empty()) continue;
            // Reached only once a line has been stored, which is what makes lines.front() valid
            // further down.
            ended = true;
            break;
        }
        lines.push_back(line);
    }
    if (!ended) {
        // With a limit of 8192, an unfinished buffer of 8192 bytes may still grow, but one of 8193
        // is refused.
        result.status = (pos > max_head || buffer.size() > max_head) ? HeadStatus::too_large
                                                                     : HeadStatus::incomplete;
        return result;
    }
    // Counts the line ends and the blank line: "GET / HTTP/1.1" and "Host: a", both ended by CR
    // LF, give 16 + 9 + 2 = 27.
    result.head_bytes = pos;

    // Request line: METHOD SP target SP HTTP/x.y
    const std::string_view request_line = lines.front();
    const std::size_t sp1 = request_line.find(' ');
    const std::size_t sp2 = sp1 == std::string_view::npos ? sp1 : request_line.find(' ', sp1 + 1);
    // Exactly two spaces are required, so a doubled space between method and target is malformed.
    if (sp2 == std::string_view::npos || request_line.find(' ', sp2 + 1) != std::string_view::npos) {
        result.status = HeadStatus::malformed;
        return result;
    }
    const std::string_view method = request_line.substr(0, sp1);
    const std::string_view target = request_line.substr(sp1 + 1, sp2 - sp1 - 1);
    const std::string_view version = request_line.substr(sp2 + 1);
    // The length test comes before the indexing of version. Any single digits pass, even
    // "HTTP/9.9", so judging the version is left to the caller.
    if (method.empty() || !std::all_of(method.begin(), method.end(), is_token_char) ||
        target.empty() || version.size() != 8 || version.substr(0, 5) != "HTTP/" ||
        !std::isdigit(static_cast<unsigned char>(version[5])) || version[6] != '.' ||
        !std::isdigit(static_cast<unsigned char>(version[7]))) {
        result.status = HeadStatus::malformed;
        return result;
    }
    result.head.method = std::string(method);
    result.head.target = std::string(target);
    result.head.version = std::string(version);

    // A failure in this loop leaves the head partly filled; its contents count only when the
    // status is complete.
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::string_view line = lines[i];
        const std::size_t colon = line.find(':');
        if (colon == 0 || colon == std::string_view::npos) {
            result.status = HeadStatus::malformed;
            return result;
        }
        const std::string_view name = line.substr(0, colon);
        // A field value holds no NUL or other control character but the tab
        // (RFC 9110); a reader that let one through could be misled about
        // where the value ends.
        const std::string_view value = line.substr(colon + 1);
        const bool control = std::any_of(value.begin(), value.end(), [](char c) {
            const auto u = static_cast<unsigned char>(c);
            return (u < 0x20 && c != '\t') || u == 0x7F;
        });
        // A space is not a token character, so "Host : a" and a continuation line that starts with
        // a blank are both refused.
        if (control || !std::all_of(name.begin(), name.end(), is_token_char)) {
            result.status = HeadStatus::malformed;
            return result;
        }
        result.head.fields.emplace_back(std::string(name), std::string(trim(line.substr(colon + 1))));
    }
    result.status = HeadStatus::complete;
    return result;
}

}  // namespace kestrova::snapshot_server

#include "snapshot_protocol.h"

#include "snapshot_json.h"
#include "utf8.h"

#include <boost/beast/http.hpp>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <sstream>

namespace kestrova::snapshot_server {

namespace http = boost::beast::http;

namespace {

constexpr std::string_view SERVER_NAME = "Kestrova/2.0";
constexpr std::string_view SNAPSHOT_KIND = "kestrova-snapshot";

Answer plain(int status, std::string body) { return Answer{status, std::move(body), true}; }

std::string lower_ascii(std::string_view s)
{
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

bool starts_with(std::string_view s, std::string_view prefix)
{
    return s.substr(0, prefix.size()) == prefix;
}

// Browsers label every request a page makes with the page's origin; only our
// own extension (running as an extension origin) may post. A local program
// such as curl sends no Origin at all.
bool origin_allowed(const std::optional<std::string>& origin)
{
    if (!origin) return true;
    const std::string o = lower_ascii(*origin);
    for (std::string_view scheme : {"chrome-extension://", "moz-extension://", "safari-web-extension://"})
        if (starts_with(o, scheme) && o.size() > scheme.size()) return true;
    return false;
}

// A page that rebinds its own host name to 127.0.0.1 still sends its own
// name in Host; only the loopback names reach us legitimately.
bool host_allowed(const std::optional<std::string>& host, unsigned short port)
{
    if (!host) return false;
    const std::string h = lower_ascii(*host);
    const std::string suffix = ":" + std::to_string(port);
    return h == "127.0.0.1" + suffix || h == "localhost" + suffix;
}

enum class LengthKind { whole, not_whole };

// Reads a Content-Length the way a lenient integer conversion does: blanks
// around, an optional sign, decimal digits. Values too big to hold are "huge".
std::pair<LengthKind, long long> parse_length(std::string_view text)
{
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return {LengthKind::not_whole, 0};
    long long value = 0;
    for (char c : text) {
        value = value * 10 + (c - '0');
        if (value > 1'000'000'000'000LL) break;  // far beyond any limit; saturate
    }
    return {LengthKind::whole, negative ? -value : value};
}

using Members = std::unordered_map<std::string, JsonValue>;

// Takes the member's text out of the map, cut to `max_chars` characters.
std::string member_text(Members& members, const char* key, std::size_t max_chars)
{
    const auto it = members.find(key);
    if (it == members.end()) return {};
    std::string text;
    switch (it->second.kind) {
    case JsonValue::Kind::string:
    case JsonValue::Kind::number:
    case JsonValue::Kind::boolean:
        // Numbers and booleans read as they were written.
        text = std::move(it->second.text);
        break;
    default:
        break;
    }
    utf8_truncate(text, max_chars);
    return text;
}

// false, null, 0, "", [] and {} are false; anything else is true.
bool member_truth(const Members& members, const char* key)
{
    const auto it = members.find(key);
    return it != members.end() && it->second.truth;
}


// The UTF-16 length of UTF-8 text (valid already): what the extension's
// offsets count.
std::size_t utf16_length(std::string_view text)
{
    std::size_t n = 0;
    for (unsigned char c : text) {
        if ((c & 0xC0) == 0x80) continue;
        n += c >= 0xF0 ? 2 : 1;
    }
    return n;
}

// The `structure` member: [{ "at", "len", "kind", "selected", "disabled",
// "behind_modal" }, ...]. A piece of an unknown kind (a newer extension's) or
// outside the text is left out; so is the whole member when it is not an
// array.
std::vector<TextPiece> member_structure(const Members& members, std::string_view text)
{
    std::vector<TextPiece> out;
    const auto it = members.find("structure");
    if (it == members.end() || it->second.kind != JsonValue::Kind::array) return out;
    const std::size_t limit = utf16_length(text);
    for (std::string_view element : array_elements(it->second.text)) {
        if (out.size() >= MAX_PIECES) break;
        auto piece = parse_snapshot_object(element);
        if (!piece) continue;
        const auto at = member_whole(*piece, "at");
        const auto len = member_whole(*piece, "len");
        const auto kind = piece->find("kind");
        if (!at || !len || *at < 0 || *len < 0 || kind == piece->end() || kind->second.kind != JsonValue::Kind::string)
            continue;
        if (static_cast<unsigned long long>(*at) > limit || static_cast<unsigned long long>(*len) > limit - *at) continue;
        const std::string& name = kind->second.text;
        if (std::find_if(std::begin(PIECE_KINDS), std::end(PIECE_KINDS), [&](const char* k) { return name == k; }) ==
            std::end(PIECE_KINDS))
            continue;
        out.push_back(TextPiece{static_cast<std::size_t>(*at), static_cast<std::size_t>(*len), name,
                                member_truth(*piece, "selected"), member_truth(*piece, "disabled"),
                                member_truth(*piece, "behind_modal")});
    }
    return out;
}

}  // namespace

// A whole number written as a JSON number (tab and window ids), or absent.
std::optional<long long> member_whole(const std::unordered_map<std::string, JsonValue>& members, const char* key)
{
    const auto it = members.find(key);
    if (it == members.end() || it->second.kind != JsonValue::Kind::number) return std::nullopt;
    const std::string& digits = it->second.text;
    long long value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

std::optional<TabRef> member_tab(Members& members)
{
    const auto tab = member_whole(members, "tab");
    if (!tab || *tab < 0) return std::nullopt;
    TabRef ref;
    ref.tab = *tab;
    ref.window = member_whole(members, "window").value_or(-1);
    ref.instance = member_text(members, "instance", MAX_INSTANCE_CHARS);
    return ref;
}

Route route_request(const RequestHead& head, unsigned short port)
{
    Route route;
    if (head.method != "GET" && head.method != "POST") {
        route.answer = Answer{501, {}, false};
        return route;
    }
    if (!host_allowed(head.field("Host"), port) || !origin_allowed(head.field("Origin"))) {
        route.answer = plain(403, "forbidden");
        return route;
    }
    if (head.method == "GET") {
        if (head.target == CHANNEL_PATH)
            route.channel = true;
        else
            route.answer = head.target == "/ping" ? plain(200, "kestrova") : plain(404, "not found");
        return route;
    }
    if (head.target != "/snapshot") {
        route.answer = plain(404, "not found");
        return route;
    }
    // Two lengths that disagree leave the body's end in doubt (the way
    // requests are smuggled past a reader): refused, as HTTP/1.1 asks.
    const auto is_length = [](const std::string& name) {
        return name.size() == 14 && std::equal(name.begin(), name.end(), "content-length", [](char a, char b) {
                   return std::tolower(static_cast<unsigned char>(a)) == b;
               });
    };
    const auto trimmed = [](std::string v) {
        v.erase(0, v.find_first_not_of(" \t"));
        v.erase(v.find_last_not_of(" \t") + 1);
        return v;
    };
    std::optional<std::string> first_length;
    for (const auto& [name, value] : head.fields) {
        if (!is_length(name)) continue;
        if (first_length && *first_length != trimmed(value)) {
            route.answer = plain(400, "bad request");
            return route;
        }
        first_length = trimmed(value);
    }
    const auto length_field = head.field("Content-Length");
    long long length = 0;
    if (length_field) {
        const auto [kind, value] = parse_length(*length_field);
        if (kind == LengthKind::not_whole) {
            route.answer = plain(400, "bad request");
            return route;
        }
        length = value;
    }
    if (length <= 0 || length > static_cast<long long>(MAX_BODY)) {
        route.answer = plain(413, "too large");
        return route;
    }
    route.body_length = static_cast<std::size_t>(length);
    return route;
}

SnapshotRead read_snapshot(std::string_view body, const Clock& clock)
{
    SnapshotRead read;
    auto members = parse_snapshot_object(body);
    if (!members) {
        read.refused = plain(400, "bad request");
        return read;
    }
    const auto kind = members->find("kind");
    if (kind == members->end() || kind->second.kind != JsonValue::Kind::string ||
        kind->second.text != SNAPSHOT_KIND) {
        read.refused = plain(400, "bad kind");
        return read;
    }
    std::string text = member_text(*members, "text", MAX_BODY);
    if (utf8_is_blank(text)) {
        read.refused = plain(400, "empty");
        return read;
    }
    std::optional<TabRef> tab = member_tab(*members);
    // A read's number counts only with the tab it numbers.
    const std::optional<long long> seq = tab ? member_whole(*members, "seq") : std::nullopt;
    read.answer_to = member_whole(*members, "read");
    std::vector<TextPiece> structure = member_structure(*members, text);
    read.snapshot = std::make_shared<const Snapshot>(
        member_text(*members, "url", MAX_URL_CHARS), member_text(*members, "title", MAX_TITLE_CHARS), std::move(text),
        member_truth(*members, "focused"), std::move(tab), member_truth(*members, "changing"), seq, clock,
        std::move(structure));
    return read;
}

Answer accept_snapshot(std::string_view body, SnapshotStore& store)
{
    SnapshotRead read = read_snapshot(body, store.clock());
    if (!read.snapshot) return *read.refused;
    store.put(std::move(read.snapshot));
    return plain(200, "ok");
}

std::string render_answer(const Answer& answer, const std::string& date)
{
    http::response<http::string_body> res;
    res.version(10);
    res.result(static_cast<unsigned>(answer.status));
    res.set(http::field::server, SERVER_NAME);
    res.set(http::field::date, date);
    if (answer.plain) {
        res.set(http::field::content_type, "text/plain; charset=utf-8");
        res.body() = answer.body;
        res.set(http::field::content_length, std::to_string(res.body().size()));
        res.set(http::field::access_control_allow_origin, "*");
    } else {
        const std::string reason(http::obsolete_reason(res.result()));
        const std::string code = std::to_string(answer.status);
        res.set(http::field::content_type, "text/html; charset=utf-8");
        res.body() = "<!DOCTYPE html>\n<html><head><title>" + code + " " + reason +
                     "</title></head>\n<body><h1>" + code + " " + reason +
                     "</h1><p>Kestrova Cloud answers GET /ping and POST /snapshot only.</p></body></html>\n";
        res.set(http::field::content_length, std::to_string(res.body().size()));
    }
    std::ostringstream out;
    out << res;
    return out.str();
}

std::string http_date(std::int64_t unix_seconds)
{
    using namespace std::chrono;
    const sys_seconds now{seconds{unix_seconds}};
    const auto day = floor<days>(now);
    const year_month_day ymd{day};
    const hh_mm_ss hms{now - day};
    static const char* const DAYS[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const MONTHS[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    char buf[40];
    std::snprintf(buf, sizeof buf, "%s, %02u %s %04d %02d:%02d:%02d GMT",
                  DAYS[weekday{day}.c_encoding()], unsigned(ymd.day()),
                  MONTHS[unsigned(ymd.month()) - 1], int(ymd.year()), int(hms.hours().count()),
                  int(hms.minutes().count()), int(hms.seconds().count()));
    return buf;
}

}  // namespace kestrova::snapshot_server

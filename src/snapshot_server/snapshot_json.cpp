/*
 * Reads a JSON object into a map of its top-level members, refusing the whole text at the first
 * error. The bytes are checked as UTF-8 first, then a parser walks them with a cursor. Strings at
 * the top level are decoded, while nested objects and arrays are checked and kept as source text,
 * which array_elements() can cut into pieces without copying.
 */
#include "snapshot_json.h"

#include "text/wide_text.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>

namespace kestrova::snapshot_server {

namespace {

// Deeper nesting than this is refused rather than risking the connection
// thread's small stack.
constexpr int MAX_DEPTH = 256;

// A recursive descent parser over text it does not own, which must outlive it. Reading steps move
// p_ past what they took; after a failure p_ may be left anywhere in the text, so a failed parse
// is abandoned and not resumed.
class Parser {
public:
    explicit Parser(std::string_view s) : p_(s.data()), end_(s.data() + s.size()) {}

    std::optional<std::unordered_map<std::string, JsonValue>> top_object()
    {
        skip_ws();
        if (!eat('{')) return std::nullopt;
        std::unordered_map<std::string, JsonValue> members;
        skip_ws();
        if (!eat('}')) {
            for (;;) {
                skip_ws();
                std::string key;
                if (!string(&key)) return std::nullopt;
                skip_ws();
                if (!eat(':')) return std::nullopt;
                JsonValue v;
                // The outer object counts as level 0, so its members start at 1.
                if (!value(&v, 1)) return std::nullopt;
                // A repeated key overwrites the earlier one: {"a":1,"a":2} gives 2.
                members[std::move(key)] = std::move(v);
                skip_ws();
                if (eat(',')) continue;
                if (eat('}')) break;
                return std::nullopt;
            }
        }
        skip_ws();
        if (p_ != end_) return std::nullopt;
        return members;
    }

private:
    void skip_ws()
    {
        while (p_ < end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r')) ++p_;
    }
    bool eat(char c)
    {
        if (p_ < end_ && *p_ == c) {
            ++p_;
            return true;
        }
        return false;
    }
    bool literal(const char* word)
    {
        const std::size_t n = std::strlen(word);
        // The length is compared first so that memcmp stays inside the text. What follows is not
        // looked at: in truex the x is refused by the caller, which wants a comma or a closing
        // bracket.
        if (static_cast<std::size_t>(end_ - p_) < n || std::memcmp(p_, word, n) != 0) return false;
        p_ += n;
        return true;
    }

    // `out` null: validate only.
    bool value(JsonValue* out, int depth)
    {
        skip_ws();
        if (p_ == end_) return false;
        const char* start = p_;
        switch (*p_) {
        case '"': {
            std::string s;
            if (!string(out ? &s : nullptr)) return false;
            if (out) {
                out->kind = JsonValue::Kind::string;
                // An empty string counts as false and other strings as true, even "0" or "false".
                out->truth = !s.empty();
                out->text = std::move(s);
            }
            return true;
        }
        case '{':
        case '[': {
            // Only containers are refused by depth: a number may still stand at level 256, while
            // an array there may not.
            if (depth >= MAX_DEPTH) return false;
            const bool is_object = *p_ == '{';
            ++p_;
            skip_ws();
            bool empty = true;
            if (!eat(is_object ? '}' : ']')) {
                empty = false;
                for (;;) {
                    if (is_object) {
                        skip_ws();
                        if (!string(nullptr)) return false;
                        skip_ws();
                        if (!eat(':')) return false;
                    }
                    // Inner values are checked and not stored; the outermost container keeps its
                    // whole text instead.
                    if (!value(nullptr, depth + 1)) return false;
                    skip_ws();
                    if (eat(',')) continue;
                    if (eat(is_object ? '}' : ']')) break;
                    return false;
                }
            }
            if (out) {
                out->kind = is_object ? JsonValue::Kind::object : JsonValue::Kind::array;
                out->truth = !empty;
                out->text.assign(start, p_);  // the member's JSON as sent, checked
            }
            return true;
        }
        case 't':
        case 'f':
        case 'n': {
            // literal() leaves the cursor alone on a mismatch, so the three can be tried in turn.
            const bool ok = literal("true") || literal("false") || literal("null");
            if (!ok) return false;
            if (out) {
                out->text.assign(start, p_);
                out->kind = *start == 'n' ? JsonValue::Kind::null : JsonValue::Kind::boolean;
                out->truth = *start == 't';
            }
            return true;
        }
        default:
            return number(out);
        }
    }

    bool digits()
    {
        const char* s = p_;
        while (p_ < end_ && *p_ >= '0' && *p_ <= '9') ++p_;
        return p_ > s;
    }

    bool number(JsonValue* out)
    {
        const char* start = p_;
        eat('-');
        if (p_ == end_) return false;
        // A leading zero stands alone: in 012 the number ends after the 0 and the caller refuses
        // the 1.
        if (*p_ == '0') {
            ++p_;
        } else if (*p_ >= '1' && *p_ <= '9') {
            digits();
        } else {
            return false;
        }
        if (eat('.')) {
            if (!digits()) return false;
        }
        if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
            ++p_;
            if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
            if (!digits()) return false;
        }
        // Judged as the reference reader (nlohmann/json) judges it: a number
        // past the range of a double is refused, one below it reads as zero.
        double value = 0.0;
        const auto [rest, ec] = std::from_chars(start, p_, value);
        if (ec == std::errc::result_out_of_range) {
            // 1e400 is refused here, while 1e-400 goes on as zero, with its text still kept as
            // sent.
            if (too_large(start, p_)) return false;
            value = 0.0;
        } else if (ec != std::errc() || rest != p_) {
            return false;
        }
        if (out) {
            out->kind = JsonValue::Kind::number;
            out->text.assign(start, p_);
            out->truth = value != 0.0;
        }
        return true;
    }

    // Whether a number that does not fit a double is too large (rather than
    // too small): its integer digits and exponent put it at 1 or above.
    static bool too_large(const char* s, const char* e)
    {
        if (s < e && *s == '-') ++s;
        long long whole = 0;  // integer digits after leading zeros
        const char* q = s;
        while (q < e && *q == '0') ++q;
        while (q < e && *q >= '0' && *q <= '9') ++whole, ++q;
        long long exponent = 0;
        if (const char* x = std::find_if(s, e, [](char c) { return c == 'e' || c == 'E'; }); x != e) {
            ++x;
            const bool negative = x < e && *x == '-';
            if (x < e && (*x == '+' || *x == '-')) ++x;
            // Stops taking digits once the exponent reaches a billion, so that a very long one
            // cannot overflow the long long.
            for (; x < e && exponent < 1000000000; ++x) exponent = exponent * 10 + (*x - '0');
            if (negative) exponent = -exponent;
        }
        // 1e400 gives 1 + 400, too large; 1e-400 gives 1 - 400, too small. 0.5e-400 has no whole
        // digits and goes by its exponent alone, too small.
        return whole > 0 ? whole + exponent > 0 : exponent > 0;
    }

    static int hex(char c)
    {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }

    bool hex4(std::uint32_t* cp)
    {
        // The cursor moves only when all four digits are good. 00e9 and 00E9 both build up to
        // 0xE9.
        if (end_ - p_ < 4) return false;
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            const int h = hex(p_[i]);
            if (h < 0) return false;
            v = (v << 4) | static_cast<std::uint32_t>(h);
        }
        p_ += 4;
        *cp = v;
        return true;
    }

    // A string; the input is already known to be valid UTF-8.
    bool string(std::string* out)
    {
        if (!eat('"')) return false;
        if (out) {
            // One allocation: the decoded string is never longer than its source.
            const char* q = p_;
            while (q < end_ && *q != '"') q += (*q == '\\') ? 2 : 1;
            out->reserve(static_cast<std::size_t>(std::min(q, end_) - p_));
        }
        for (;;) {
            // Plain run: everything up to a quote, a backslash or a control character.
            const char* run = p_;
            while (p_ < end_) {
                const auto c = static_cast<unsigned char>(*p_);
                if (c == '"' || c == '\\' || c < 0x20) break;
                ++p_;
            }
            if (out) out->append(run, p_);
            if (p_ == end_) return false;
            const char c = *p_++;
            if (c == '"') return true;
            if (c != '\\') return false;  // raw control character
            if (p_ == end_) return false;
            const char e = *p_++;
            char simple = 0;
            switch (e) {
            case '"': simple = '"'; break;
            case '\\': simple = '\\'; break;
            case '/': simple = '/'; break;
            case 'b': simple = '\b'; break;
            case 'f': simple = '\f'; break;
            case 'n': simple = '\n'; break;
            case 'r': simple = '\r'; break;
            case 't': simple = '\t'; break;
            case 'u': {
                std::uint32_t cp = 0;
                if (!hex4(&cp)) return false;
                if (cp >= 0xD800 && cp <= 0xDBFF) {
                    std::uint32_t low = 0;
                    // A high surrogate must be followed at once by an escaped low one. D83D with
                    // DE00 gives 0x10000 + 0xF400 + 0x200, which is U+1F600.
                    if (!(eat('\\') && eat('u') && hex4(&low)) || low < 0xDC00 || low > 0xDFFF) return false;
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
                    return false;  // a lone surrogate cannot be stored as UTF-8
                }
                if (out) text::append_utf8(*out, cp);
                // The code point is already appended, so the one-byte push after the switch is
                // passed over.
                continue;
            }
            default:
                return false;
            }
            if (out) out->push_back(simple);
        }
    }

    const char* p_;
    const char* end_;
};

}  // namespace

// The first byte fixes the length of a sequence and, for a few values, a narrower range for the
// second byte. Empty input is valid.
bool valid_utf8(std::string_view bytes)
{
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* end = s + bytes.size();
    while (s < end) {
        // ASCII fast path, eight bytes at a time.
        if (end - s >= 8) {
            std::uint64_t word;
            // Uses memcpy because the position need not be aligned to eight bytes. The mask then
            // tests the top bit of all eight at once, which is clear in ASCII.
            std::memcpy(&word, s, 8);
            if ((word & 0x8080808080808080ULL) == 0) {
                s += 8;
                continue;
            }
        }
        const unsigned char c = *s;
        if (c < 0x80) {
            ++s;
            continue;
        }
        int len;
        // These limits apply to the second byte alone. They refuse E0 80 80, a long form of zero,
        // and ED A0 80, which would be U+D800.
        unsigned char lo = 0x80, hi = 0xBF;
        // C0 and C1 could start only overlong forms, and 80 to BF can only continue a sequence, so
        // these end in the refusal below.
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            if (c == 0xE0) lo = 0xA0;       // no overlong forms
            if (c == 0xED) hi = 0x9F;       // no surrogates
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            if (c == 0xF0) lo = 0x90;
            if (c == 0xF4) hi = 0x8F;       // nothing above U+10FFFF
        } else {
            return false;
        }
        // A sequence cut off by the end is refused before its later bytes are read.
        if (end - s < len) return false;
        if (s[1] < lo || s[1] > hi) return false;
        for (int i = 2; i < len; ++i)
            if (s[i] < 0x80 || s[i] > 0xBF) return false;
        s += len;
    }
    return true;
}

// Splits at the commas of the outer level. It does not check the JSON, so it needs array text that
// the parser has passed. The views point into the argument's bytes, must not outlive them, and
// keep white space around an element. [1,[2,3],"a,b"] gives 1, then [2,3], then "a,b".
std::vector<std::string_view> array_elements(std::string_view array)
{
    std::vector<std::string_view> out;
    if (array.size() < 2 || array.front() != '[') return out;
    int depth = 0;
    bool in_string = false;
    std::size_t start = 1;
    for (std::size_t i = 1; i + 1 < array.size(); ++i) {
        const char c = array[i];
        if (in_string) {
            // Skips the escaped character, so that \" does not end the string.
            if (c == '\\') ++i;
            else if (c == '"') in_string = false;
            continue;
        }
        if (c == '"') in_string = true;
        else if (c == '[' || c == '{') ++depth;
        else if (c == ']' || c == '}') --depth;
        else if (c == ',' && depth == 0) {
            out.push_back(array.substr(start, i - start));
            start = i + 1;
        }
    }
    const std::string_view last = array.substr(start, array.size() - 1 - start);
    // The last element has no comma after it. For [] or [ ] the rest is blank and nothing is
    // added.
    if (last.find_first_not_of(" \t\r\n") != std::string_view::npos) out.push_back(last);
    return out;
}

std::optional<std::unordered_map<std::string, JsonValue>> parse_snapshot_object(std::string_view body)
{
    // Must come first: the parser's string reader copies bytes of 0x80 and above without checking
    // them.
    if (!valid_utf8(body)) return std::nullopt;
    return Parser(body).top_object();
}

}  // namespace kestrova::snapshot_server

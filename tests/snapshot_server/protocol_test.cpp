/*
 * Exercises the path a posted snapshot takes, one stage at a time: the request head is parsed, the
 * JSON body is read into a snapshot and stored, and an answer is rendered for the wire. Two UTF-8
 * helpers, for cutting by characters and for spotting blank text, are checked by themselves. Tests
 * that post through accept_snapshot look at the outcome through the store's freshest entry, while
 * the structure test calls read_snapshot and needs no store. A FakeClock supplies the time, so a
 * snapshot's age changes only where a test advances it.
 */
#include "fake_clock.h"
#include "snapshot_server/http_request.h"
#include "snapshot_server/snapshot_protocol.h"
#include "snapshot_server/utf8.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace kestrova::snapshot_server;
using kestrova::test::FakeClock;

namespace {

TEST(ParseRequestHead, Cases)
{
    // The method and target are compared only for complete rows, so the empty strings in the
    // others are fillers. Both incomplete rows lack the blank line that ends a head; each
    // malformed row has it, so waiting for more bytes could not mend them.
    struct Case {
        const char* input;
        HeadStatus status;
        const char* method;
        const char* target;
    };
    const Case cases[] = {
        {"GET /ping HTTP/1.0\r\nHost: x\r\n\r\n", HeadStatus::complete, "GET", "/ping"},
        {"GET /ping HTTP/1.1\nHost: x\n\n", HeadStatus::complete, "GET", "/ping"},  // bare LF
        {"\r\nGET /ping HTTP/1.0\r\n\r\n", HeadStatus::complete, "GET", "/ping"},  // leading blank line
        {"GET /ping HTTP/1.0\r\nHost: x\r\n", HeadStatus::incomplete, "", ""},
        {"GET /ping HTTP/1.0\r\nHo", HeadStatus::incomplete, "", ""},
        {"GET /ping\r\n\r\n", HeadStatus::malformed, "", ""},               // no version
        {"GET /a b HTTP/1.0\r\n\r\n", HeadStatus::malformed, "", ""},       // blank in target
        {"GET /ping HTTP/1.0\r\nNoColon\r\n\r\n", HeadStatus::malformed, "", ""},
        {"GET /ping HTTP/1.0\r\n: empty name\r\n\r\n", HeadStatus::malformed, "", ""},
        {"GET /ping FTP/1.0\r\n\r\n", HeadStatus::malformed, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        const auto r = parse_request_head(c.input);
        EXPECT_EQ(r.status, c.status);
        if (c.status != HeadStatus::complete) continue;
        EXPECT_EQ(r.head.method, c.method);
        EXPECT_EQ(r.head.target, c.target);
    }
}

TEST(ParseRequestHead, FieldsAreFoundIgnoringCaseAndBodyStartIsExact)
{
    // The two length fields differ in letter case as well as value, so one lookup shows that case
    // is ignored, that the first field wins and that the blanks around 12 are dropped.
    const std::string req = "POST /snapshot HTTP/1.0\r\ncontent-length:  12 \r\nContent-Length: 99\r\n\r\nBODY";
    const auto r = parse_request_head(req);
    ASSERT_EQ(r.status, HeadStatus::complete);
    EXPECT_EQ(r.head.field("Content-Length"), "12");  // the first of two, trimmed
    // head_bytes counts the head through its closing blank line, which makes it the index of the
    // first body byte.
    EXPECT_EQ(req.substr(r.head_bytes), "BODY");
    EXPECT_FALSE(r.head.field("Origin").has_value());
}

TEST(ParseRequestHead, HeaderBlockOverTheLimitIsTooLarge)
{
    // The field's value alone fills MAX_HEAD_BYTES, so the request line and field name push the
    // head over the limit whatever that limit is.
    std::string big = "GET /ping HTTP/1.0\r\nX: " + std::string(MAX_HEAD_BYTES, 'a') + "\r\n\r\n";
    EXPECT_EQ(parse_request_head(big).status, HeadStatus::too_large);
    // Unfinished but already over the limit: no point waiting for more.
    EXPECT_EQ(parse_request_head(big.substr(0, MAX_HEAD_BYTES + 10)).status, HeadStatus::too_large);
}

TEST(Utf8Prefix, CutsByCharactersNeverInsideOne)
{
    EXPECT_EQ(utf8_prefix("abc", 2), "ab");
    // Three characters but four bytes: a limit counted in bytes would cut the last character in
    // half.
    EXPECT_EQ(utf8_prefix("Zo\xC3\xAB", 3), "Zo\xC3\xAB");          // ë is one character
    EXPECT_EQ(utf8_prefix("\xF0\x9F\x98\x80x", 1), "\xF0\x9F\x98\x80");  // 4-byte emoji kept whole
    EXPECT_EQ(utf8_prefix("", 5), "");
}

TEST(Utf8IsBlank, UnicodeWhiteSpaceCounts)
{
    EXPECT_TRUE(utf8_is_blank(" \t\r\n"));
    EXPECT_TRUE(utf8_is_blank("\xC2\xA0\xE2\x80\x83\xE3\x80\x80"));  // no-break, em, ideographic space
    EXPECT_FALSE(utf8_is_blank(" x "));
    EXPECT_FALSE(utf8_is_blank("\xE2\x80\x8B"));  // zero-width space is not white space
}

TEST(AcceptSnapshot, FocusedTruthTable)
{
    struct Case {
        const char* focused_json;
        bool expected;
    };
    // A value is false when it is zero, null, false or empty, and true otherwise. Only the
    // container's own emptiness matters, so [0] is true although its one element is zero, and the
    // string "no" is true because it has characters.
    const Case cases[] = {
        {"false", false}, {"null", false}, {"0", false}, {"0.0", false}, {"\"\"", false},
        {"[]", false},    {"{}", false},   {"true", true}, {"1", true}, {"\"no\"", true},
        {"[0]", true},    {"{\"a\":1}", true}, {"-2", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.focused_json);
        // A new store for each row means the freshest entry can only come from that row's post.
        FakeClock clock;
        SnapshotStore store(clock);
        const std::string body = std::string(R"({"kind":"kestrova-snapshot","text":"x","focused":)") +
                                 c.focused_json + "}";
        EXPECT_EQ(accept_snapshot(body, store).status, 200);
        // Ends the test here if nothing was stored, since the next line dereferences the result.
        ASSERT_NE(store.freshest(), nullptr);
        EXPECT_EQ(store.freshest()->focused, c.expected);
    }
}

TEST(AcceptSnapshot, TabIdsAndChangingFlag)
{
    struct Case {
        const char* members;
        std::optional<TabRef> tab;
        bool changing;
    };
    // A missing or non-numeric window becomes -1 and a missing instance becomes empty, but the tab
    // id decides whether there is a TabRef at all: with "tab":"12" the valid window 3 is dropped
    // too. The twenty-digit id is a whole number, yet too large for a 64-bit integer, and is
    // treated like the other unusable ids.
    const Case cases[] = {
        {R"("tab":12,"window":3,"instance":"b1","changing":true)", TabRef{"b1", 3, 12}, true},
        {R"("tab":12)", TabRef{"", -1, 12}, false},
        // An id that is not a whole number names no tab: the post is kept by
        // its address, as an older extension's.
        {R"("tab":"12","window":3)", std::nullopt, false},
        {R"("tab":1.5)", std::nullopt, false},
        {R"("tab":-1)", std::nullopt, false},
        {R"("tab":99999999999999999999)", std::nullopt, false},
        {R"("tab":4,"window":"x","changing":0)", TabRef{"", -1, 4}, false},
        {R"("changing":false)", std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.members);
        FakeClock clock;
        SnapshotStore store(clock);
        const std::string body = std::string(R"({"kind":"kestrova-snapshot","text":"x",)") + c.members + "}";
        EXPECT_EQ(accept_snapshot(body, store).status, 200);
        ASSERT_NE(store.freshest(), nullptr);
        EXPECT_EQ(store.freshest()->tab, c.tab);
        EXPECT_EQ(store.freshest()->changing, c.changing);
    }
}

TEST(AcceptSnapshot, CutsUrlTitleAndTextByCharacters)
{
    FakeClock clock;
    SnapshotStore store(clock);
    // Two-byte characters everywhere: a cut counted in bytes would halve the
    // kept text and could land inside a character.
    const std::string e = "\xC3\xA9";
    std::string url, title, text;
    // Each input is longer than its limit in characters: 600 against 500 for the address, 400
    // against 300 for the title, and one over MAX_BODY for the text. At two bytes a character, the
    // kept address is 1000 bytes long.
    for (int i = 0; i < 600; ++i) url += e;
    for (int i = 0; i < 400; ++i) title += e;
    for (std::size_t i = 0; i < MAX_BODY + 1; ++i) text += e;
    const nlohmann::json body = {{"kind", "kestrova-snapshot"}, {"text", text}, {"url", url}, {"title", title}};
    ASSERT_EQ(accept_snapshot(body.dump(), store).status, 200);
    const auto s = store.freshest();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->url.size(), 500u * 2);
    EXPECT_EQ(s->title.size(), 300u * 2);
    EXPECT_EQ(s->text.size(), MAX_BODY * 2);
    EXPECT_EQ(s->text, text.substr(0, MAX_BODY * 2));
}

TEST(AcceptSnapshot, NonStringMembersAndUrlSharing)
{
    FakeClock clock;
    SnapshotStore store(clock);
    // A number is kept as its text, whereas an array or null leaves no text and is answered
    // "empty".
    EXPECT_EQ(accept_snapshot(R"({"kind":"kestrova-snapshot","text":12})", store).body, "ok");
    EXPECT_EQ(store.freshest()->text, "12");
    EXPECT_EQ(accept_snapshot(R"({"kind":"kestrova-snapshot","text":["a"]})", store).body, "empty");
    EXPECT_EQ(accept_snapshot(R"({"kind":"kestrova-snapshot","text":null})", store).body, "empty");
    // No url: one shared entry under the empty URL.
    EXPECT_EQ(accept_snapshot(R"({"kind":"kestrova-snapshot","text":"b"})", store).body, "ok");
    EXPECT_EQ(store.count(), 1u);
    // Exactly as long as the kept part of an address, so the "1" and "2" appended below are cut
    // off and both posts land on the same key.
    const std::string long_a = std::string(500, 'u');
    clock.advance(1);
    accept_snapshot(nlohmann::json({{"kind", "kestrova-snapshot"}, {"text", "c"}, {"url", long_a + "1"}}).dump(), store);
    clock.advance(1);
    accept_snapshot(nlohmann::json({{"kind", "kestrova-snapshot"}, {"text", "d"}, {"url", long_a + "2"}}).dump(), store);
    // The two entries are the one under the empty address and the one shared by the long
    // addresses.
    EXPECT_EQ(store.count(), 2u);  // equal in their first 500 characters: one entry
    EXPECT_EQ(store.freshest()->text, "d");
}

TEST(RenderAnswer, HeaderOrderAndLengthInBytes)
{
    // The body is four characters but five bytes, and Content-Length must give the bytes.
    const std::string wire = render_answer(Answer{200, "caf\xC3\xA9", true}, "Tue, 15 Dec 2026 07:00:00 GMT");
    EXPECT_EQ(wire,
              "HTTP/1.0 200 OK\r\n"
              "Server: Kestrova/2.0\r\n"
              "Date: Tue, 15 Dec 2026 07:00:00 GMT\r\n"
              "Content-Type: text/plain; charset=utf-8\r\n"
              "Content-Length: 5\r\n"
              "Access-Control-Allow-Origin: *\r\n"
              "\r\n"
              "caf\xC3\xA9");
}

TEST(HttpDate, Vectors)
{
    // RFC 9110's example, the epoch, a leap day, and a two-digit day.
    EXPECT_EQ(http_date(784111777), "Sun, 06 Nov 1994 08:49:37 GMT");
    EXPECT_EQ(http_date(0), "Thu, 01 Jan 1970 00:00:00 GMT");
    EXPECT_EQ(http_date(1709164800), "Thu, 29 Feb 2024 00:00:00 GMT");
    // One second before midnight, so a rounding slip would show up as the next day.
    EXPECT_EQ(http_date(1797292799), "Mon, 14 Dec 2026 23:59:59 GMT");
}

TEST(SnapshotStructure, WhatShowsEachPieceIsKeptAndAnOlderExtensionsPostStillAccepted)
{
    FakeClock clock;
    const auto structure_of = [&](const std::string& member) {
        // "Zoë" counts 3 UTF-16 units, the text 13 in all: "Zoë OKAFOR\nOK".
        const std::string body = R"({"kind":"kestrova-snapshot","text":"Zo\u00eb OKAFOR\nOK")" + member + "}";
        const SnapshotRead read = read_snapshot(body, clock);
        // EXPECT rather than ASSERT, because ASSERT can only be used in a function returning void.
        // The fallback on the next line then keeps a failed read from dereferencing null.
        EXPECT_NE(read.snapshot, nullptr) << body;
        return read.snapshot ? read.snapshot->structure : std::vector<TextPiece>{};
    };
    // A piece is kept only if it ends within the 13 units of text: the one at 12 with length 2
    // would end at 14 and is dropped, while the empty one at 13 ends exactly at 13 and stays. In
    // UTF-8 the text is 14 bytes, so counting bytes would wrongly let the first one in. A bad
    // piece is dropped alone, without losing its neighbours or the snapshot.
    const struct {
        const char* what;
        std::string member;
        std::vector<TextPiece> kept;
    } cases[] = {
        {"no structure: an older extension", "", {}},
        {"a banner and a selected tab",
         R"(,"structure":[{"at":0,"len":10,"kind":"banner"},{"at":11,"len":2,"kind":"tab","selected":true}])",
         {{0, 10, "banner"}, {11, 2, "tab", true}}},
        {"a disabled button behind a modal",
         R"(,"structure":[{"at":11,"len":2,"kind":"button","disabled":1,"behind_modal":true}])",
         {{11, 2, "button", false, true, true}}},
        {"a kind only a newer extension knows, and pieces outside the text",
         R"(,"structure":[{"at":0,"len":3,"kind":"carousel"},{"at":12,"len":2,"kind":"row"},{"at":-1,"len":1,"kind":"row"},)"
         R"({"at":13,"len":0,"kind":"cell"},{"at":0,"kind":"row"},"row",[0,1,"row"]])",
         {{13, 0, "cell"}}},
        {"not an array", R"(,"structure":{"at":0,"len":3,"kind":"banner"})", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(structure_of(c.member), c.kept);
    }
}

}  // namespace

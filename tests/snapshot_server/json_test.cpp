#include "snapshot_server/snapshot_json.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace kestrova::snapshot_server;

namespace {

// The receiver's own parser must accept exactly the JSON objects a strict
// reference parser accepts, and decode strings the same way.
TEST(SnapshotJson, AgreesWithReferenceParser)
{
    const std::vector<std::string> bodies = {
        R"({})",
        R"( {"a":1} )",
        R"({"text":"line\nnext\ttab \"q\" \\ \/ \b\f\r"})",
        R"({"text":"caf\u00e9 \ud83d\ude00 \u0041"})",
        "{\"text\":\"Zo\xC3\xAB \xF0\x9F\x98\x80\"}",
        R"({"n":[1,-0,0.5,-1.25e+10,2E-3,{"x":[[]]}],"t":true,"f":false,"z":null})",
        R"({"a":{"b":{"c":{}}}})",
        // rejected
        R"([1,2])", R"("text")", R"(12)", R"()", R"({)", R"({"a":1,})", R"({"a" 1})", R"({a:1})",
        R"({"a":1}x)", R"({"a":01})", R"({"a":1.})", R"({"a":.5})", R"({"a":-})", R"({"a":1e})",
        R"({"a":+1})", R"({"a":tru})", R"({"a":True})", R"({"a":NaN})", R"({"a":'x'})",
        R"({"a":"\x"})", R"({"a":"\u12"})", R"({"a":"\ud800"})", R"({"a":"\udc00x"})",
        R"({"a":"\ud800\u0041"})", "{\"a\":\"tab\there\"}", "{\"a\":\"nl\nhere\"}",
        "{\"a\":\"\xC3\x28\"}", "{\"a\":\"\xED\xA0\x80\"}", "{\"a\":\"\xC0\xAF\"}", "{\"a\":\"\xF4\x90\x80\x80\"}",
        "{\"a\":\"\xE2\x82\"}", "{\"a\":1}\xFF", R"({"a":[1,]})", R"({"a":[,1]})", R"({"a":{"b"}})",
        "\x0B{}", "{}\x0C",
        // Found by fuzzing: a number past a double's range is refused as the
        // reference refuses it; one below the range is accepted.
        R"({"url": 12e88888888888888888883})", R"({"a": -1e400})", R"({"a": 1e-400, "b": 0.1e-999999})",
    };
    for (const auto& body : bodies) {
        SCOPED_TRACE(body);
        bool reference_ok = false;
        nlohmann::json ref;
        try {
            ref = nlohmann::json::parse(body);
            reference_ok = ref.is_object();
        } catch (const nlohmann::json::exception&) {
        }
        const auto ours = parse_snapshot_object(body);
        ASSERT_EQ(ours.has_value(), reference_ok);
        if (!ours) continue;
        for (const auto& [key, value] : ref.items()) {
            ASSERT_TRUE(ours->count(key)) << key;
            if (value.is_string()) {
                EXPECT_EQ(ours->at(key).text, value.get<std::string>());
            }
        }
    }
}

// "focused" follows the number's value: below a double's range it is zero,
// so false, as the reference reader has it.
TEST(SnapshotJson, NumbersAreTrueByTheirValue)
{
    for (const auto& [body, truth] : std::vector<std::pair<std::string, bool>>{
             {R"({"focused": 0})", false}, {R"({"focused": -0.0e5})", false}, {R"({"focused": 1e-400})", false},
             {R"({"focused": 0.001})", true}, {R"({"focused": 2})", true}}) {
        SCOPED_TRACE(body);
        const auto ours = parse_snapshot_object(body);
        ASSERT_TRUE(ours.has_value());
        EXPECT_EQ(ours->at("focused").truth, truth);
    }
    // A raw NUL is never JSON, even where a reader might take it for the end.
    EXPECT_FALSE(parse_snapshot_object(std::string("{\"a\": 1}\0\0{", 12)).has_value());
}

TEST(SnapshotJson, RepeatedNameKeepsLastValueAndBomIsRefused)
{
    const auto m = parse_snapshot_object(R"({"kind":"x","kind":"kestrova-snapshot"})");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->at("kind").text, "kestrova-snapshot");
    EXPECT_FALSE(parse_snapshot_object("\xEF\xBB\xBF{}"));
}

TEST(SnapshotJson, NestingBeyondTheLimitIsRefusedNotCrashed)
{
    const std::string deep = "{\"a\":" + std::string(100000, '[') + std::string(100000, ']') + "}";
    EXPECT_FALSE(parse_snapshot_object(deep));
    const std::string fine = "{\"a\":" + std::string(100, '[') + std::string(100, ']') + "}";
    EXPECT_TRUE(parse_snapshot_object(fine));
}

}  // namespace

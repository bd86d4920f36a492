// The receiver, the recogniser and the label renderer each keep a copy of the
// white-space rule, so that none of them depends on another; this holds the
// three copies equal over every code point.
#include "app/label.h"
#include "cloud_context/text.h"
#include "snapshot_server/utf8.h"

#include <gtest/gtest.h>

namespace {

TEST(WhiteSpace, TheThreeCopiesAgreeOnEveryCodePoint)
{
    for (std::uint32_t cp = 0; cp <= 0x10FFFF; ++cp) {
        const bool receiver = kestrova::snapshot::is_space(cp);
        ASSERT_EQ(kestrova::context::is_space(cp), receiver) << std::hex << cp;
        ASSERT_EQ(kestrova::app::label_space(cp), receiver) << std::hex << cp;
    }
}

TEST(WhiteSpace, NamedCases)
{
    const std::pair<std::uint32_t, bool> cases[] = {
        {0x20, true},   {0x09, true},   {0x0D, true},   {0x1C, true},    {0x1F, true},   {0x85, true},
        {0xA0, true},   {0x2007, true}, {0x202F, true}, {0x3000, true},  {0x2028, true}, {0x08, false},
        {0x200B, false}, {0xFEFF, false}, {u'A', false}, {0x1F600, false},
    };
    for (const auto& [cp, space] : cases) EXPECT_EQ(kestrova::snapshot::is_space(cp), space) << std::hex << cp;
}

}  // namespace

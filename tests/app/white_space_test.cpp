// The one white-space rule that the receiver, the recogniser and the label
// renderer share, and the UTF-16 reading of the Windows backends.
#include "text/white_space.h"
#include "text/wide_text.h"

#include <gtest/gtest.h>

#include <QChar>

namespace {

using kestrova::text::is_space;

TEST(WhiteSpace, NamedCases)
{
    const std::pair<std::uint32_t, bool> cases[] = {
        {0x20, true},   {0x09, true},   {0x0D, true},   {0x1C, true},    {0x1F, true},   {0x85, true},
        {0xA0, true},   {0x2007, true}, {0x202F, true}, {0x3000, true},  {0x2028, true}, {0x08, false},
        {0x200B, false}, {0xFEFF, false}, {u'A', false}, {0x1F600, false},
    };
    for (const auto& [cp, space] : cases) EXPECT_EQ(is_space(cp), space) << std::hex << cp;
}

// The rule is Qt's white space plus the separators 28-31: a table that fell
// behind Qt's would split or join names differently on the label and in the
// popup.
TEST(WhiteSpace, AgreesWithQtOnEveryCodePoint)
{
    for (std::uint32_t cp = 0; cp <= 0x10FFFF; ++cp)
        ASSERT_EQ(is_space(cp), (cp >= 0x1C && cp <= 0x1F) || QChar::isSpace(static_cast<char32_t>(cp))) << std::hex << cp;
}

TEST(WideText, Utf16ToUtf8)
{
    const struct {
        std::u16string in;
        std::string out;
    } cases[] = {
        {u"", ""},
        {u"Ruth Brannock", "Ruth Brannock"},
        {u"Zo\u00eb \u00c5sa", "Zo\xc3\xab \xc3\x85sa"},
        {u"\u2014\u3000", "\xe2\x80\x94\xe3\x80\x80"},
        {u"\U0001F600", "\xf0\x9f\x98\x80"},
        // Lone surrogates, high at the end and low alone, read as U+FFFD.
        {std::u16string{u'a', char16_t(0xD83D)}, "a\xef\xbf\xbd"},
        {std::u16string{char16_t(0xDE00), u'b'}, "\xef\xbf\xbd" "b"},
        {std::u16string{char16_t(0xD83D), u'c'}, "\xef\xbf\xbd" "c"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(kestrova::text::utf8_of_utf16(std::u16string_view(c.in)), c.out) << c.out;
}

}  // namespace

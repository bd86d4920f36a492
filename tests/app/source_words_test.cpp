// The popup says in words where the name was read; the tags are the report's.
#include "app/source_words.h"

#include "qt_print.h"

#include <gtest/gtest.h>

using namespace kestrova::app;

namespace {

// A source is a route, a slash, then the place the name was found, and the sentence gives them in
// the opposite order: place first, route last. So uia/title becomes the window's title, then read
// from the screen.
TEST(SourceWords, EachTagChainInWordsTable)
{
    const struct {
        // The same route tag reads differently with nothing after it: uia alone means no patient
        // was found. A banner kind without wording of its own still gets a sentence, which says
        // only that the name came from the page, and an empty source reads as none does.
        const char* source;
        const char* words;
    } cases[] = {
        {"extension/banner:name-over-dob",
         "From the patient banner on the page (a name above its date of birth), in the browser extension's copy of the page."},
        {"extension/banner:labelled-field", "From a labelled patient field on the page, in the browser extension's copy of the page."},
        {"uia/banner:record-banner", "From the patient banner on the page, read from the screen."},
        {"screen reader/banner:heading-name", "From the page's heading, read from the screen."},
        {"extension/banner:labelled-field+title",
         "From a labelled patient field on the page, in the browser extension's copy of the page, the name as the window "
         "title gives it."},
        {"title", "From the browser window's title only."},
        {"uia/title", "From the browser window's title only, read from the screen."},
        {"extension/banner:something-new", "From the page, in the browser extension's copy of the page."},
        {"uia", "Nothing: no patient was found on the screen."},
        {"timeout", "Nothing: reading the screen took too long."},
        {"error", "Nothing: the page could not be read."},
        {"none", "Nothing could be read from the browser."},
        {"", "Nothing could be read from the browser."},
    };
    for (const auto& c : cases) EXPECT_EQ(source_in_words(c.source), c.words) << c.source;
}

}  // namespace

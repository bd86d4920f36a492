/*
 * Checks the steps that turn raw text into a person's name: capitalising a single word, tidying a
 * whole string, and deciding whether a string reads like a person's name. Tidying and judging are
 * separate: "J. Smith" tidies to "J Smith", which the name check then turns down. The tables pair
 * an input with its expected result, and the input is printed when a row fails.
 */
#include "cloud_context/names.h"

#include "qt_print.h"

#include <gtest/gtest.h>

using namespace kestrova::cloud_context;

namespace {

TEST(WordTables, Sizes)
{
    EXPECT_EQ(titles().size(), 11);
    EXPECT_EQ(ui_noise().size(), 233);
    EXPECT_EQ(pms_brands().size(), 25);
    EXPECT_EQ(page_suffix_words().size(), 47);
    EXPECT_EQ(brand_fragments().size(), 12);
}

TEST(CapWord, Table)
{
    // Capitals restart after a hyphen or apostrophe, and after Mc or Mac when enough letters
    // follow: "MACKENZIE" gives "MacKenzie" but "mack" stays "Mack".
    const std::pair<const char*, const char*> cases[] = {
        {"o'brien", "O'Brien"}, {"SMITH-JONES", "Smith-Jones"}, {"d\xE2\x80\x99" "arcy", "D\xE2\x80\x99" "Arcy"},
        {"mcdonald", "McDonald"}, {"MACKENZIE", "MacKenzie"}, {"mack", "Mack"}, {"mc", "Mc"},
        {"ZO\xC3\x8B", "Zo\xC3\xAB"}, {"jos\xC3\xA9", "Jos\xC3\xA9"}, {"-x", "-X"}, {"", ""},
        {"\xC7\x86" "a", "\xC7\x85" "a"},  // dž takes its title-case form Dž
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(cap_word(QString::fromUtf8(in)), QString::fromUtf8(out)) << in;
}

TEST(TidyName, Table)
{
    // A comma moves the surname to the end, so "BRANNOCK, Ruth, Anne" becomes "Ruth Anne
    // Brannock". Titles, bracketed parts, ages, dates and record numbers are dropped. At most five
    // words survive, which costs the six-word row its surname. A single letter is kept in the
    // middle but lost at the end, as with the two Qs.
    const std::pair<const char*, const char*> cases[] = {
        {"BRANNOCK, Ruth (04/09/1941)", "Ruth Brannock"},
        {"Mrs ruth BRANNOCK F/42", "Ruth Brannock"},
        {"Ruth Brannock 87yo (F)", "Ruth Brannock"},
        {"Ruth Brannock 87 years", "Ruth Brannock"},
        {"BRANNOCK, Mrs Ruth", "Ruth Brannock"},
        {"o'brien-smith, MARY-JANE", "Mary-Jane O'Brien-Smith"},
        {"BRANNOCK, Ruth, Anne", "Ruth Anne Brannock"},
        {"A, B C D E F", ""},
        {"Ruth [ID 4] Brannock {x} 2024-01-01", "Ruth Brannock"},
        {"Ruth Anne Mary Jo Lee Brannock", "Ruth Anne Mary Jo Lee"},
        {"Ms Ruth Q Brannock Q", "Ruth Q Brannock"},
        {"J. Smith", "J Smith"},
        {"Ruth Brannock URN: 12345", "Ruth Brannock"},
        {"Ruth Brannock No. 4567", "Ruth Brannock"},
        {"Ruth Brannock ID#88", "Ruth Brannock"},
        {"Patient ID 12345 Ruth Brannock", "Ruth Brannock"},
        {"Ruth Brannock DOB: 04/09/1941", "Ruth Brannock"},
        {"Ruth Brannock D.O.B. 04/09/1941", "Ruth Brannock"},
        // Keywords end at a word boundary: these names are kept whole.
        {"DOBSON, Mary Jane", "Mary Jane Dobson"},
        {"Noel Idaho Nora", "Noel Idaho Nora"},
        {"Ida Patientson", "Ida Patientson"},
        {"Zo\xC3\xAB-Ann JOS\xC3\x89", "Zo\xC3\xAB-Ann Jos\xC3\xA9"},
        {"BRANNOCK,\xC2\xA0Ruth", "Ruth Brannock"},  // no-break space
        {"o\xE2\x80\x99" "brien, mary", "Mary O\xE2\x80\x99" "Brien"},
        {"  ", ""},
        {"", ""},
        {"Ruth 2024 Brannock 12", "Ruth Brannock"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(tidy_name(QString::fromUtf8(in)), QString::fromUtf8(out)) << in;
}

TEST(LooksLikePersonName, Table)
{
    // At least two words are needed, and a lone initial fails the string. A capital inside a word
    // passes only in forms such as McDonald, MacKenzie or O'Brien, so "McDonAld" and "MaDonald"
    // fail. Some believable names, such as "Rose Given" and "Tom Best", are expected to be
    // refused, so loosening the word checks will break these rows.
    const std::pair<const char*, bool> cases[] = {
        {"Ruth Brannock", true}, {"Mary-Jane O'Brien-Smith", true}, {"Ruth Q Brannock", false},
        {"J Smith", false}, {"Jane Page", false}, {"Rose Given", false}, {"Tom Best", false},
        {"Jane Medina", false}, {"Ruthanne", false}, {"Jo-Anne Smith", true}, {"Mack O'Neil", true},
        {"A B C D E F", false}, {"Ruth Brann0ck", false}, {"MediRecords Login", false},
        {"Ruth McDonald", true}, {"Ruth MacKenzie", true}, {"Ruth O'Brien-McKay", true},
        {"Ruth McDonAld", false}, {"Ruth MaDonald", false}, {"iPhone User", false},
        {"Zo\xC3\xAB Jos\xC3\xA9", true}, {"Jane Page.", false}, {"Ruth Helixon", false},
        {"Ruth -", false}, {"", false},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(looks_like_person_name(QString::fromUtf8(in)), out) << in;
}

}  // namespace

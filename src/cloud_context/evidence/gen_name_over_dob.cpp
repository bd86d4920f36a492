// A name on a line of its own (bar its sex, age and number) over a birth
// date labelled on the lines right below it, before anyone else is named.
#include "generators.h"

#include "cloud_context/dates.h"
#include "cloud_context/names.h"
#include "cloud_context/text.h"

namespace kestrova::cloud_context::evidence {

using namespace page;

namespace {

void generate(const Page& page, Candidates& out)
{
    for (qsizetype i = 0; i + 1 < page.size() && !out.crowded(); ++i) {
        const Line& line = page.line(i);
        if (line.header || line.role || line.table_row || page.row(i)) continue;
        if (!line.segs.front().label.isEmpty()) continue;
        // A name has no digits, bar a note in brackets: "PIPER, Harold (last seen 02/03/2024)".
        static const auto RE_BRACKETS = unicode_re(R"(\([^)]*\))");
        if (has_digit(QString(line.segs.front().text).remove(RE_BRACKETS))) continue;
        // The name's line holds the name and at most its sex, age and number.
        if (!only_markers(line, 1)) continue;
        const auto p = page.person(line.segs.front().text);
        if (!p || p->staff) continue;
        Found f;
        f.name = p->name;
        f.preferred = p->preferred;
        f.line = i;
        f.key = key_of(p->name);
        f.strength = Strength::name_over_dob;
        resolve_dob(page, f, line.segs.size());
        // Only a date labelled within the lines right below makes it a banner.
        if (!f.dob.isEmpty() && f.dob_below) out.add(std::move(f));
    }
}

}  // namespace

const Generator& name_over_dob_generator()
{
    static const Generator g{
        "name-over-dob",
        generate,
        false,
        {
            {"BRANNOCK, Ruth (Mrs)\nDOB: 04/09/1941", "Ruth Brannock", "04/09/1941"},
            // A title anywhere in a name written family name first is dropped.
            {"HOLLOWAY, Peter James Mr\nDOB: 02/03/1950", "Peter James Holloway", "02/03/1950"},
            {"HOLLOWAY, Mr Peter James\nDOB: 02/03/1950", "Peter James Holloway", "02/03/1950"},
            {"DESAI, Priya Dr\nDOB: 23/06/1990", "Priya Desai", "23/06/1990"},
            {"Aroha Te Wharekura\nPreferred name: Aroha\nNHI: ZHK4127\nDate of birth: 14/01/1985", "Aroha Te Wharekura",
             "14/01/1985"},
            {"Wiremu James TAKERE\n52 y · DOB 11/02/1974 · Male · Ngāti Kahu", "Wiremu James Takere", "11/02/1974"},
            // A banner one field a line: a bare date beside an age that fits it.
            {"QUILTY, Bernadette\nRN 448210\n15/03/1962\n64 yrs\nFemale", "Bernadette Quilty", "15/03/1962"},
            // A bare date beside an age that does not fit it is not a birth date.
            {"QUILTY, Bernadette\nRN 448210\n15/03/1962\n40 yrs\nFemale"},
            // Someone else is named between the name and the date.
            {"Ruth Brannock\nNext of kin: Anna Brannock\nDOB: 04/09/1941"},
            // Staff are not the patient.
            {"Dr Tom Nguyen\nDOB: 04/09/1941"},
            // No birth date below.
            {"Ruth Brannock\nPhone: 0400 000 000"},
        },
    };
    return g;
}

}  // namespace kestrova::cloud_context::evidence

// The record banner: a name on a line with its birth date, or with the sex
// and an age ("BRANNOCK, Ruth (Mrs)  04/09/1941  F  84y"). One name per line,
// the first; never a list's row or a line about someone else.
#include "generators.h"

#include "cloud_context/dates.h"
#include "cloud_context/names.h"

namespace kestrova::cloud_context::evidence {

using namespace page;

namespace {

// The first name cell of the line, and whether it is one name under a title
// ("Ms Wartini" on a banner line with the sex and a labelled birth date).
std::optional<std::pair<std::size_t, Person>> first_person(const Page& page, qsizetype i, bool& one_name)
{
    const Line& line = page.line(i);
    for (std::size_t k = 0; k < line.segs.size(); ++k) {
        const Segment& s = line.segs[k];
        if (!s.label.isEmpty()) continue;
        auto p = page.person(s.text);
        one_name = false;
        if (!p && k == 0 && sex_marker(line) && !page.labelled_dob(i, 1).isEmpty()) {
            p = mononym_in(s.text, true);
            one_name = p.has_value();
        }
        if (p) return std::pair{k, *p};
    }
    return std::nullopt;
}

void generate(const Page& page, Candidates& out)
{
    for (qsizetype i = 0; i < page.size() && !out.crowded(); ++i) {
        const Line& line = page.line(i);
        if (line.header || line.role || line.table_row || page.row(i)) continue;
        // A banner line holds a date, or the sex and an age.
        if (!has_digit(line.text)) continue;
        bool one_name = false;
        const auto found = first_person(page, i, one_name);
        if (!found) continue;
        const auto& [k, p] = *found;
        // A banner names its patient first: a name after the line's date
        // ("52 y · DOB 11/02/1974 · Male · Ngāti Kahu") is something else.
        bool after_date = !page.labelled_dob(i).isEmpty() && page.labelled_dob(i, k).isEmpty();
        for (std::size_t j = 0; j < k && !after_date; ++j) after_date = has_date(line.segs[j].text, page.today());
        if (after_date) continue;
        Found f;
        f.one_name = one_name;
        f.name = p.name;
        f.staff = p.staff;
        f.preferred = p.preferred;
        f.line = i;
        f.key = key_of(p.name);
        f.strength = Strength::banner;
        resolve_dob(page, f, k);
        // A banner carries the birth date on the name's own line; a
        // banner with the sex and age but no date is weaker evidence.
        if (!f.dob.isEmpty() && f.dob_line == i) {
            out.add(std::move(f));
        } else if (k == 0 && only_markers(line, 1) && sex_marker(line) && line_age(line)) {
            f.strength = Strength::name_with_age;
            out.add(std::move(f));
        }
    }
}

}  // namespace

const Generator& banner_generator()
{
    static const Generator g{
        "record-banner",
        generate,
        false,
        {
            {"HARTIGAN, Margaret (12/03/1948)", "Margaret Hartigan", "12/03/1948"},
            {"Ruth BRANNOCK\tDOB: 04/09/1941\tF", "Ruth Brannock", "04/09/1941"},
            {"Tane WIREMU\tM\t42y", "Tane Wiremu"},
            // A date that is not a birth date.
            {"PIPER, Harold (last seen 02/03/2024)"},
            // A name after the line's date is not the banner's.
            {"52 y · DOB 11/02/1974 · Male · Ngāti Kahu"},
            // A number between the words is not a name: a card's number and its letters.
            {"M | 61 y | DOB: 1965-03-08 | Card#: 4410 220 118 RT"},
            // A relative's line.
            {"Next of kin: Anna Brannock 04/09/1941"},
        },
    };
    return g;
}

}  // namespace kestrova::cloud_context::evidence

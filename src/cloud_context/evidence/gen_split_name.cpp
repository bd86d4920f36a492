// A name given in parts under their own labels, anywhere outside a role:
// "Surname: TE WHAREKURA" with "Given name: Aroha" (and a middle name).
#include "generators.h"

#include "cloud_context/names.h"

namespace kestrova::cloud_context::evidence {

using namespace page;

namespace {

struct Parts {
    QString surname, given, middle;
    qsizetype at = -1;  // the line of the first part
};

// The parts, or none when two records stand side by side:
// "Surname<TAB>MACKENZIE<TAB>McKENZIE".
std::optional<Parts> parts_of(const Page& page)
{
    Parts parts;
    for (qsizetype i = 0; i < page.size(); ++i) {
        const Line& line = page.line(i);
        if (line.role || line.header) continue;
        for (std::size_t k = 0; k < line.segs.size(); ++k) {
            const Segment& s = line.segs[k];
            if (s.label_only || s.value.isEmpty()) continue;
            if (k + 1 < line.segs.size() && line.segs[k + 1].label.isEmpty() &&
                (surname_set().contains(s.label) || given_set().contains(s.label)))
                return std::nullopt;
            QString* slot = surname_set().contains(s.label) ? &parts.surname
                            : given_set().contains(s.label)  ? &parts.given
                            : middle_set().contains(s.label) ? &parts.middle
                                                             : nullptr;
            if (!slot || !slot->isEmpty()) continue;
            *slot = s.value;
            if (parts.at < 0) parts.at = i;
        }
    }
    return parts;
}

void generate(const Page& page, Candidates& out)
{
    const auto parts = parts_of(page);
    if (!parts || parts->surname.isEmpty() || parts->given.isEmpty()) return;
    // Each part on its own: a long double surname would pass no whole-name test.
    const QString first = tidy_name(parts->given + u' ' + parts->middle);
    const QString last = tidy_name(parts->surname);
    if (first.isEmpty() || last.isEmpty() || !looks_like_person_name(first.section(u' ', 0, 0) + u' ' + last.section(u' ', -1)))
        return;
    Found f;
    f.name = first + u' ' + last;
    f.line = parts->at;
    f.key = key_of(f.name);
    f.strength = Strength::labelled;
    resolve_dob(page, f, page.line(parts->at).segs.size());
    out.add(std::move(f));
}

}  // namespace

const Generator& split_name_generator()
{
    static const Generator g{
        "split-name",
        generate,
        false,
        {
            {"Surname: TE WHAREKURA\nGiven name: Aroha\nDOB: 14/01/1985", "Aroha Te Wharekura", "14/01/1985"},
            {"Family name: O'Sullivan\nFirst name: Niamh\nMiddle name: Clare", "Niamh Clare O'Sullivan"},
            // Two records side by side: neither is open.
            {"Surname\tMACKENZIE\tMcKENZIE\nGiven name\tIsla\tIsla"},
            // A surname alone is not a name.
            {"Surname: TE WHAREKURA"},
        },
    };
    return g;
}

}  // namespace kestrova::cloud_context::evidence

// A name under a patient label: "Patient: Ruth BRANNOCK", "Name: ...", and the
// strongest of all, a name under a label saying its record is the one open
// ("Open record: ...", "Selected patient: ...").
#include "generators.h"

#include "cloud_context/names.h"

namespace kestrova::cloud_context::evidence {

using namespace page;

namespace {

void generate(const Page& page, Candidates& out)
{
    for (qsizetype i = 0; i < page.size() && !out.crowded(); ++i) {
        const Line& line = page.line(i);
        // A row of a table is one of many: "Open record" in an audit log's
        // action column opens nothing on this page.
        if (line.header || line.table_row || line.role) continue;
        for (std::size_t k = 0; k < line.segs.size(); ++k) {
            const Segment& s = line.segs[k];
            if (s.label_only || !is_patient_label(s.label)) continue;
            const auto p = page.person(s.value);
            if (!p) continue;
            Found f;
            f.name = p->name;
            f.staff = p->staff;
            f.preferred = p->preferred;
            f.line = i;
            f.key = key_of(p->name);
            f.strength = open_labels().contains(s.label) ? Strength::open_record : Strength::labelled;
            f.legal = s.label.contains(QStringLiteral("legal")) || s.label.contains(QStringLiteral("registered"));
            resolve_dob(page, f, k);
            out.add(std::move(f));
            // The label's row goes on with other people: records side by side.
            for (std::size_t more = k + 1; more < line.segs.size() && line.segs[more].label.isEmpty(); ++more) {
                if (const auto other = page.person(line.segs[more].text)) {
                    Found g;
                    g.name = other->name;
                    g.line = i;
                    g.key = key_of(other->name);
                    g.strength = Strength::labelled;
                    out.add(std::move(g));
                }
            }
        }
    }
}

}  // namespace

const Generator& labelled_generator()
{
    static const Generator g{
        "labelled-field",
        generate,
        false,
        {
            {"Patient: Ruth BRANNOCK\nDOB: 04/09/1941", "Ruth Brannock", "04/09/1941"},
            {"Patient name: Aroha Te Wharekura", "Aroha Te Wharekura"},
            // A relative's label is not the patient's.
            {"Next of kin: Anna Brannock\nDOB: 04/09/1941"},
            // A label with no name after it.
            {"Patient: not selected"},
        },
    };
    return g;
}

}  // namespace kestrova::cloud_context::evidence

// A bare name under a heading near the top of the page ("Consult notes —
// Finnegan Ó Dálaigh"): the weakest evidence, asked only when nothing else
// names anyone and the page shows no list.
#include "generators.h"

#include "cloud_context/dates.h"
#include "cloud_context/names.h"
#include "cloud_context/text.h"

#include <algorithm>

namespace kestrova::cloud_context::evidence {

using namespace page;

namespace {

constexpr int HEADING_LINES = 4;  // a bare name under a heading counts only this near the top

void generate(const Page& page, Candidates& out)
{
    const qsizetype n = std::min<qsizetype>(page.size(), HEADING_LINES);
    for (qsizetype i = 1; i < n; ++i) {
        const Line& line = page.line(i);
        const Line& above = page.line(i - 1);
        if (!line.segs.front().label.isEmpty() || line.role || has_digit(line.text) || line.segs.size() > 2) continue;
        if (has_digit(above.text) ||
            std::any_of(above.segs.begin(), above.segs.end(), [&](const Segment& c) { return page.person(c.text).has_value(); }))
            continue;
        // The name alone, or after its heading and a dash: "Consult notes — Finnegan Ó Dálaigh".
        static const auto RE_SPACED_DASH = unicode_re(R"(\s[\x{2013}\x{2014}]\s)");
        if (line.segs.size() == 2 && (page.person(line.segs.front().text) || !line.text.contains(RE_SPACED_DASH))) continue;
        const auto p = page.person(line.segs.back().text);
        if (!p || p->staff) continue;
        Found f;
        f.name = p->name;
        f.line = i;
        f.key = key_of(p->name);
        f.strength = Strength::heading_name;
        out.add(std::move(f));
        return;
    }
}

}  // namespace

const Generator& heading_generator()
{
    static const Generator g{
        "heading-name",
        generate,
        true,
        {
            {"Consult notes\nFinnegan Ó Dálaigh\nPresenting complaint: cough", "Finnegan Ó Dálaigh"},
            // Too far down the page.
            {"Inbox\nResults\nLetters\nReports\nFinnegan Ó Dálaigh"},
            // A staff member under a heading.
            {"Consult notes\nDr Tom Nguyen"},
        },
    };
    return g;
}

}  // namespace kestrova::cloud_context::evidence

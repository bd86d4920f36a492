#include "cross_check.h"

#include "dates.h"
#include "title.h"

#include <algorithm>

namespace kestrova::context {

namespace {
bool same_name(const Candidate& c, const QString& name) { return c.name.toLower() == name.toLower(); }
}  // namespace

QString quoted(const QString& name)
{
    return name.contains(u'\'') ? u'"' + name + u'"' : u'\'' + name + u'\'';
}

PatientContext cross_check_title(PatientContext rec, const QString& title, const QString& text, const Today& today)
{
    if (rec.name.isEmpty() || title.isEmpty()) return rec;
    const PatientContext t = parse_browser_title(title, today);
    if (t.name.isEmpty()) return rec;
    const QString page_low = rec.name.toLower(), title_low = t.name.toLower();
    if (page_low == title_low) {
        rec.confidence = std::min(0.99, rec.confidence + 0.05);
        rec.notes.append(QStringLiteral("confirmed by page title"));
        return rec;
    }
    if (page_low.contains(title_low) || title_low.contains(page_low)) return rec;
    if (name_in_text(t.name, text)) {
        const Candidate old{rec.name, rec.dob, rec.source};
        QString dob = dob_near_name(text, t.name, today);
        if (dob.isEmpty()) dob = t.dob;
        rec.notes.append(QStringLiteral("page pick ") + quoted(old.name) + QStringLiteral(" overridden: the page title names ") +
                         quoted(t.name) + QStringLiteral(" and they are on the page"));
        rec.name = t.name;
        rec.dob = dob;
        rec.source += QStringLiteral("+title");
        rec.confidence = std::max(rec.confidence, 0.9);
        const bool carried = std::any_of(rec.candidates.begin(), rec.candidates.end(),
                                         [&](const Candidate& c) { return same_name(c, t.name); });
        if (!carried) {
            rec.candidates.insert(rec.candidates.begin(), Candidate{t.name, dob, QStringLiteral("title, on page")});
        } else {
            for (Candidate& c : rec.candidates)
                if (same_name(c, t.name) && c.dob.isEmpty()) c.dob = dob;
            std::stable_partition(rec.candidates.begin(), rec.candidates.end(),
                                  [&](const Candidate& c) { return same_name(c, t.name); });
        }
        if (std::none_of(rec.candidates.begin(), rec.candidates.end(), [&](const Candidate& c) { return same_name(c, old.name); }))
            rec.candidates.push_back(old);
        return rec;
    }
    rec.disputed = true;
    rec.confidence = std::min(rec.confidence, 0.55);
    rec.notes.append(QStringLiteral("DISPUTED: page title says ") + quoted(t.name));
    // The popup asks the user to choose: the page's pick and the title's
    // name are the first two candidates, so both are offered.
    std::erase_if(rec.candidates, [&](const Candidate& c) { return same_name(c, t.name); });
    const auto pick = std::find_if(rec.candidates.begin(), rec.candidates.end(), [&](const Candidate& c) { return same_name(c, rec.name); });
    const Candidate page_pick = pick != rec.candidates.end() ? *pick : Candidate{rec.name, rec.dob, rec.source};
    if (pick != rec.candidates.end()) rec.candidates.erase(pick);
    rec.candidates.insert(rec.candidates.begin(), {page_pick, Candidate{t.name, t.dob, QStringLiteral("title")}});
    return rec;
}

}  // namespace kestrova::context

#include "capture.h"

#include "cloud_context/banner.h"
#include "cloud_context/dates.h"
#include "cloud_context/title.h"

#include <cmath>
#include <iostream>

namespace kestrova::cloud {

using context::Candidate;
using context::PatientContext;

QString quoted(const QString& name)
{
    return name.contains(u'\'') ? u'"' + name + u'"' : u'\'' + name + u'\'';
}

namespace {

void cross_check_title(PatientContext& rec, const QString& title, const QString& text, const context::Today& today)
{
    const PatientContext t = context::parse_browser_title(title, today);
    if (t.name.isEmpty()) return;
    const QString page_low = rec.name.toLower(), title_low = t.name.toLower();
    if (page_low == title_low) {
        rec.confidence = std::min(0.99, rec.confidence + 0.05);
        rec.notes.append(QStringLiteral("confirmed by page title"));
        return;
    }
    if (page_low.contains(title_low) || title_low.contains(page_low)) return;
    if (context::name_in_text(t.name, text)) {
        const Candidate old{rec.name, rec.dob, rec.source};
        QString dob = context::dob_near_name(text, t.name, today);
        if (dob.isEmpty()) dob = t.dob;
        rec.notes.append(QStringLiteral("page pick ") + quoted(old.name) + QStringLiteral(" overridden: the page title names ") +
                         quoted(t.name) + QStringLiteral(" and they are on the page"));
        rec.name = t.name;
        rec.dob = dob;
        rec.source += QStringLiteral("+title");
        rec.confidence = std::max(rec.confidence, 0.9);
        const auto same = [&](const Candidate& c, const QString& n) { return c.name.toLower() == n.toLower(); };
        const bool carried = std::any_of(rec.candidates.begin(), rec.candidates.end(),
                                         [&](const Candidate& c) { return same(c, t.name); });
        if (!carried) {
            rec.candidates.insert(rec.candidates.begin(), Candidate{t.name, dob, QStringLiteral("title, on page")});
        } else {
            for (Candidate& c : rec.candidates)
                if (same(c, t.name) && c.dob.isEmpty()) c.dob = dob;
            std::stable_partition(rec.candidates.begin(), rec.candidates.end(),
                                  [&](const Candidate& c) { return same(c, t.name); });
        }
        if (std::none_of(rec.candidates.begin(), rec.candidates.end(), [&](const Candidate& c) { return same(c, old.name); }))
            rec.candidates.push_back(old);
        return;
    }
    rec.disputed = true;
    rec.confidence = std::min(rec.confidence, 0.55);
    rec.notes.append(QStringLiteral("DISPUTED: page title says ") + quoted(t.name));
    // The popup asks the user to choose: the page's pick and the title's
    // name are the first two candidates, so both are offered.
    const auto same = [](const Candidate& c, const QString& n) { return c.name.toLower() == n.toLower(); };
    std::erase_if(rec.candidates, [&](const Candidate& c) { return same(c, t.name); });
    const auto pick = std::find_if(rec.candidates.begin(), rec.candidates.end(), [&](const Candidate& c) { return same(c, rec.name); });
    const Candidate page_pick = pick != rec.candidates.end() ? *pick : Candidate{rec.name, rec.dob, rec.source};
    if (pick != rec.candidates.end()) rec.candidates.erase(pick);
    rec.candidates.insert(rec.candidates.begin(), {page_pick, Candidate{t.name, t.dob, QStringLiteral("title")}});
}

}  // namespace

std::optional<PatientContext> capture_from_extension(const snapshot::SnapshotStore& store, const context::Today& today)
{
    const snapshot::SnapshotPtr snap = snapshot::current_snapshot(store);
    if (!snap) return std::nullopt;
    const QString text = QString::fromStdString(snap->text);
    PatientContext rec = context::parse_patient_banner(text, today);
    rec.source = !rec.name.isEmpty() && !rec.source.isEmpty() ? QStringLiteral("extension/") + rec.source
                                                              : QStringLiteral("extension");
    const QString title = QString::fromStdString(snap->title);
    if (!rec.name.isEmpty() && !title.isEmpty()) cross_check_title(rec, title, text, today);
    const double age = snap->age();
    if (age > SNAPSHOT_AGE_NOTE_S)
        rec.notes.append(QStringLiteral("snapshot is %1s old").arg(static_cast<long long>(std::llround(age))));
    if (!snap->focused) rec.notes.append(QStringLiteral("page was not the focused tab - check carefully"));
    return rec;
}

PatientContext capture_patient(const snapshot::SnapshotStore& store, const context::Today& today)
{
    try {
        if (auto rec = capture_from_extension(store, today); rec && !rec->name.isEmpty()) return *rec;
    } catch (const std::exception& e) {
        std::cout << "[Cloud] extension capture failed: " << e.what() << std::endl;
    }
    // Reading the screen is the later fallback; until then the user types.
    PatientContext none;
    none.source = QStringLiteral("none");
    none.notes.append(QStringLiteral("no fresh page from the browser extension"));
    none.notes.append(QString::fromLatin1(TIP_NOTE));
    return none;
}

}  // namespace kestrova::cloud

/*
 * Learns from printed labels where a practice system shows its open patient, and converts that
 * knowledge to JSON and back. learn_from_print drives the learning: it re-reads the page with the
 * shapes known so far, marks a pre-filled shape the user overrode, asks printed_places where the
 * printed patient stands, and credits that shape with a salted patient tag. Trust is not stored
 * but worked out from the tags, the era and the replaced flag, so moving a system's era on drops
 * trust in its older shapes at once. Repeated misses on a system that had trusted shapes bring
 * that about.
 */
#include "learned.h"

#include "band.h"
#include "dates.h"
#include "evidence/decide.h"
#include "evidence/learned.h"
#include "page_lines.h"
#include "text.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QRandomGenerator>
#include <QUrl>
#include <QUrlQuery>

#include <algorithm>

namespace kestrova::cloud_context {

namespace {

constexpr const char* BROWSERS[] = {"chrome", "edge", "firefox", "safari", "opera", "brave", "explorer", "chromium", "vivaldi"};
constexpr qsizetype MAX_SYSTEM_CHARS = 80;
constexpr int TAG_HEX = 4;  // 16 bits: tells patients apart, and says nearly nothing of who they were

QString iso(const QDateTime& t) { return t.toString(Qt::ISODate); }

// Who a label was for, as a short salted tag: enough to count different
// patients, never enough to say who.
QString patient_tag(const QString& salt, const QString& name, const QString& dob)
{
    const QStringList w = split_ws(lower(page::without_accents(QString(name).replace(u',', u' '))));
    // The last word of the name is joined to the date of birth; without a date the first word
    // stands in for it, so "Ann Lee" gives "lee|ann".
    const QString who = (w.isEmpty() ? QString() : w.last()) + u'|' + (dob.isEmpty() && !w.isEmpty() ? w.first() : dob);
    // Four hex digits allow 65,536 tags, so two patients can share one. They then count as a
    // single patient, which delays trust and does not grant it early.
    return QString::fromLatin1(QCryptographicHash::hash((salt + who).toUtf8(), QCryptographicHash::Sha256).toHex().left(TAG_HEX));
}

QStringList strings(const QJsonValue& v)
{
    QStringList out;
    for (const QJsonValue& e : v.toArray())
        if (e.isString()) out.append(e.toString());
    return out;
}

// Keeps the list newest first without duplicates: an item seen again moves to the front, and past
// 16 the one at the back goes.
void add_bounded(QStringList& list, const QString& item)
{
    if (item.isEmpty()) return;
    list.removeAll(item);
    list.prepend(item);
    while (list.size() > TEMPLATES_PER_SYSTEM) list.removeLast();
}

QJsonObject shape_json(const LearnedShape& s)
{
    return {{"id", s.id},         {"anchor", s.anchor}, {"name_line", s.name_line},
            {"dob_line", s.dob_line}, {"patients", QJsonArray::fromStringList(s.patients)},
            {"labels", s.labels}, {"era", s.era},       {"replaced", s.replaced},
            {"last_used", s.last_used}};
}

LearnedShape shape_of(const QJsonObject& o)
{
    LearnedShape s;
    s.id = o.value("id").toString();
    s.anchor = o.value("anchor").toString();
    s.name_line = o.value("name_line").toString();
    s.dob_line = o.value("dob_line").toString();
    s.patients = strings(o.value("patients")).mid(0, PATIENT_TAGS);
    s.labels = o.value("labels").toInt();
    s.era = o.value("era").toInt();
    s.replaced = o.value("replaced").toBool();
    s.last_used = o.value("last_used").toString();
    return s;
}

// The shape at `place`, added when new; the least recently used untrusted
// shapes make room, then the oldest of the rest.
LearnedShape& shape_at(LearnedSystem& sys, const LearnedShape& place)
{
    // The returned reference points into sys.shapes, so a later call that adds or erases a shape
    // can leave it dangling.
    for (LearnedShape& s : sys.shapes)
        if (s.same_place(place)) return s;
    if (static_cast<int>(sys.shapes.size()) >= SHAPES_PER_SYSTEM) {
        auto victim = sys.shapes.end();
        for (auto it = sys.shapes.begin(); it != sys.shapes.end(); ++it) {
            // Trusted and replaced shapes are not spare. Erasing a replaced one would forget the
            // user's correction, and the same place could earn trust afresh.
            const bool spare = !sys.trusted(*it) && !it->replaced;
            const bool victim_spare = victim != sys.shapes.end() && !sys.trusted(*victim) && !victim->replaced;
            // A spare shape beats one that is not, whatever their dates; between equals the
            // earlier last_used goes. The first shape is taken as a start.
            if (victim == sys.shapes.end() || (spare && !victim_spare) ||
                (spare == victim_spare && it->last_used < victim->last_used))
                victim = it;
        }
        sys.shapes.erase(victim);
    }
    LearnedShape s = place;
    // The counter is not wound back on eviction, so an id still listed in pending does not come to
    // mean another shape.
    s.id = QStringLiteral("s%1").arg(sys.next_id++);
    s.era = sys.era;
    s.patients.clear();
    s.labels = 0;
    s.replaced = false;
    sys.shapes.push_back(std::move(s));
    return sys.shapes.back();
}

// Where the printed patient stands on the page: every place the reading
// found them, or, when it did not (a typed name), the one place where that
// name stands with that date of birth.
std::vector<LearnedShape> printed_places(const evidence::Page& page, const LearnedSystem& sys, const QString& name,
                                        const QString& dob)
{
    std::vector<LearnedShape> places;
    const auto add = [&](qsizetype line, qsizetype dob_line, const QString& who) {
        // When a known shape fits here its stored text is used, so that the lookups in
        // learn_from_print find it again instead of adding a near twin.
        const LearnedShape* known = evidence::shape_here(page, sys, line, dob_line);
        LearnedShape s = known ? *known : evidence::place_of(page, line, dob_line, who);
        if (std::none_of(places.begin(), places.end(), [&](const LearnedShape& p) { return p.same_place(s); }))
            places.push_back(std::move(s));
    };
    std::vector<evidence::Found> all = evidence::finds(page);
    evidence::learned_finds(page, sys, all);
    for (const evidence::Found& f : evidence::people(page, all)) all.push_back(f);
    for (const evidence::Found& f : all)
        if (evidence::same_person(f.name, name) && (dob.isEmpty() || f.dob == dob)) add(f.line, f.dob_line, f.name);
    if (!places.empty()) return places;
    const QStringList w = split_ws(lower(page::without_accents(QString(name).replace(u',', u' '))));
    if (w.size() < 2) return places;
    std::vector<std::pair<qsizetype, qsizetype>> spots;
    for (qsizetype i = 0; i < page.size(); ++i) {
        // The line is folded as the name was and stray punctuation becomes spaces, so "LEE, Ann M"
        // yields lee, ann and m. First and last name must be there as whole words, in either
        // order.
        const QStringList words = split_ws(lower(page::without_accents(page.line(i).text)).replace(QRegularExpression(QStringLiteral("[^\\w'\\s-]")), QStringLiteral(" ")));
        if (!words.contains(w.first()) || !words.contains(w.last())) continue;
        qsizetype at = -1;
        for (qsizetype j = i; !dob.isEmpty() && j < page.size() && j <= i + evidence::NEAR_LINES && at < 0; ++j)
            for (const FoundDate& d : dates_in(page.line(j).text, page.today()))
                if (d.dmy == dob) at = j;
        if (dob.isEmpty() || at >= 0) spots.emplace_back(i, at);
    }
    // Two or more spots leave the place open, so none is added.
    if (spots.size() == 1) add(spots.front().first, spots.front().second, name);
    return places;
}

}  // namespace

// learn_from_print splits this text on the same separator and reads the three parts by position,
// so order and separator must change in both places together.
QString place_key(const LearnedShape& s) { return s.anchor + u'\x1f' + s.name_line + u'\x1f' + s.dob_line; }

bool LearnedSystem::has_trusted() const
{
    return std::any_of(shapes.begin(), shapes.end(), [&](const LearnedShape& s) { return trusted(s); });
}

const LearnedShape* LearnedSystem::find(const LearnedShape& place) const
{
    for (const LearnedShape& s : shapes)
        if (s.same_place(place)) return &s;
    return nullptr;
}

// The user's entry hides the clinic's entry of the same name whole; the two are not merged. The
// clinic object is not owned and must stay alive while it is set.
const LearnedSystem* LearnedShapes::system(const QString& name) const
{
    if (const auto it = systems.find(name); it != systems.end()) return &it->second;
    return clinic_ ? clinic_->system(name) : nullptr;
}

QJsonObject LearnedShapes::to_json() const
{
    QJsonObject all;
    for (const auto& [name, sys] : systems) {
        QJsonArray shapes;
        for (const LearnedShape& s : sys.shapes) shapes.append(shape_json(s));
        all.insert(name, QJsonObject{{"labels", sys.labels},
                                     {"last_used", sys.last_used},
                                     {"era", sys.era},
                                     {"changed", sys.changed},
                                     {"misses", sys.misses},
                                     {"next_id", sys.next_id},
                                     {"pending", QJsonArray::fromStringList(sys.pending)},
                                     {"addresses", QJsonArray::fromStringList(sys.addresses)},
                                     {"titles", QJsonArray::fromStringList(sys.titles)},
                                     {"shapes", shapes}});
    }
    return {{"version", 1}, {"salt", salt}, {"systems", all}};
}

// Reads what it can and drops what exceeds the limits. problem is written when there is no systems
// object and is otherwise left as it was, so pass it in empty.
LearnedShapes LearnedShapes::from_json(const QJsonObject& o, QString* problem)
{
    LearnedShapes out;
    out.salt = o.value("salt").toString();
    if (!o.value("systems").isObject() && problem) *problem = QStringLiteral("it holds no systems");
    const QJsonObject all = o.value("systems").toObject();
    for (auto it = all.begin(); it != all.end() && static_cast<int>(out.systems.size()) < SYSTEMS; ++it) {
        const QJsonObject j = it.value().toObject();
        LearnedSystem sys;
        sys.labels = j.value("labels").toInt();
        sys.last_used = j.value("last_used").toString();
        sys.era = j.value("era").toInt();
        sys.changed = j.value("changed").toBool();
        sys.misses = j.value("misses").toInt();
        sys.next_id = std::max(1, j.value("next_id").toInt(1));
        sys.pending = strings(j.value("pending"));
        sys.addresses = strings(j.value("addresses")).mid(0, TEMPLATES_PER_SYSTEM);
        sys.titles = strings(j.value("titles")).mid(0, TEMPLATES_PER_SYSTEM);
        for (const QJsonValue& s : j.value("shapes").toArray())
            if (s.isObject() && static_cast<int>(sys.shapes.size()) < SHAPES_PER_SYSTEM) sys.shapes.push_back(shape_of(s.toObject()));
        out.systems.emplace(it.key().left(MAX_SYSTEM_CHARS), std::move(sys));
    }
    return out;
}

QString system_of(const QString& url, const QString& title)
{
    if (const QString host = QUrl(url).host().toLower(); !host.isEmpty()) return host.left(MAX_SYSTEM_CHARS);
    static const QRegularExpression sep(QStringLiteral("\\s+[|\\-\u2014\u2013\u00b7]\\s+"));
    QStringList parts = title.split(sep, Qt::SkipEmptyParts);
    if (!parts.isEmpty()) {
        const QString last = lower(parts.last());
        if (std::any_of(std::begin(BROWSERS), std::end(BROWSERS), [&](const char* b) { return last.contains(QLatin1String(b)); }))
            parts.removeLast();
    }
    if (parts.isEmpty()) return {};
    QString product = parts.last().trimmed();
    // Each run of digits becomes 9, so a new release keeps the same key: "Ann Lee - Records 4.12 -
    // Chrome" gives "Records 9.9".
    product.replace(QRegularExpression(QStringLiteral("\\d+")), QStringLiteral("9"));
    return product.left(MAX_SYSTEM_CHARS);
}

// "/pt/1234/summary?tab=2" comes out as the host and "/pt/{id}/summary?tab={v}". The words in
// avoid must already be lower case and without accents, because the segments are folded that way
// before the comparison.
QString address_template(const QString& url, const QStringList& avoid)
{
    const QUrl u(url);
    if (!u.isValid() || u.host().isEmpty()) return {};
    QStringList segs;
    for (const QString& seg : u.path().split(u'/', Qt::SkipEmptyParts))
    {
        const QString folded = lower(page::without_accents(seg));
        // One-letter words are skipped because they would turn up in almost any segment. A longer
        // one blanks the whole segment even when it is just a part of it.
        const bool named = std::any_of(avoid.begin(), avoid.end(), [&](const QString& w) { return w.size() > 1 && folded.contains(w); });
        segs.append(has_digit(seg) || named ? QStringLiteral("{id}") : seg.left(40));
    }
    QString out = u.host().toLower() + u'/' + segs.join(u'/');
    QStringList keys;
    for (const auto& [k, v] : QUrlQuery(u).queryItems()) keys.append(k.left(20) + QStringLiteral("={v}"));
    if (!keys.isEmpty()) out += u'?' + keys.join(u'&');
    return out.left(200);
}

QString learned_match_text(const LearnedMatch& m)
{
    if (!m.consulted) return QStringLiteral("nothing learned is consulted");
    const QString system = m.system.isEmpty() ? QStringLiteral("this system") : m.system;
    if (!m.shape.isEmpty())
        return QStringLiteral("matched %1's learned shape %2 (%3)")
            .arg(system, m.shape, m.trusted ? QStringLiteral("trusted") : QStringLiteral("not yet trusted"));
    return m.warm ? QStringLiteral("matched none of %1's learned shapes").arg(system)
                  : QStringLiteral("%1 is still being learned: no learned shape matched").arg(system);
}

QString title_template(const QString& title, const Today& today) { return evidence::abstract_line(title, today); }

QString learn_from_print(LearnedShapes& shapes, const PrintedLabel& label, const PageReader& reader, const QDateTime& now)
{
    const QString name = system_of(label.url, label.title);
    if (name.isEmpty()) return QStringLiteral("nothing learned: the page's practice system is not known");
    // The salt is made once and then kept: with a new one the same patient would get a new tag and
    // count as a second patient.
    if (shapes.salt.isEmpty()) shapes.salt = QString::number(QRandomGenerator::system()->generate64(), 16);
    // What the popup showed for this page, as the program read it then.
    PageReader before = reader;
    before.consult(&shapes);
    PageSnapshot snap;
    snap.text = label.text;
    snap.title = label.title;
    snap.url = label.url;
    const PatientContext shown = before.read_extension_page(snap);
    const bool prefilled = shown_as(shown).prefill && !shown.name.isEmpty();

    if (!shapes.systems.count(name)) {
        // The clinic's file is where a new system's learning starts.
        if (const LearnedSystem* clinic = shapes.clinic() ? shapes.clinic()->system(name) : nullptr)
            shapes.systems.emplace(name, *clinic);
        while (static_cast<int>(shapes.systems.size()) >= SYSTEMS) {
            auto oldest = std::min_element(shapes.systems.begin(), shapes.systems.end(),
                                           [](const auto& a, const auto& b) { return a.second.last_used < b.second.last_used; });
            shapes.systems.erase(oldest);
        }
    }
    LearnedSystem& sys = shapes.systems[name];
    // Taken before this print changes anything: the replacement below can remove the last trusted
    // shape, and the print itself can create the first.
    const bool was_warm = sys.has_trusted();
    sys.labels += 1;
    sys.last_used = iso(now);
    add_bounded(sys.addresses,
                address_template(label.url, split_ws(lower(page::without_accents(QString(label.name).replace(u',', u' '))))));
    QStringList said;

    // The user replaced what was pre-filled: where it came from never gives blue again.
    bool replaced_trusted = false;
    if (prefilled && !evidence::same_person(shown.name, label.name) && !shown.learned.place.isEmpty()) {
        const QStringList p = shown.learned.place.split(u'\x1f');
        LearnedShape place;
        place.anchor = p.value(0);
        place.name_line = p.value(1);
        place.dob_line = p.value(2);
        LearnedShape& s = shape_at(sys, place);
        // Trust must be read before replaced is set, since trusted() is false for a replaced
        // shape.
        replaced_trusted = sys.trusted(s);
        s.replaced = true;
        s.last_used = iso(now);
        said.append(QStringLiteral("the pre-filled patient was replaced: shape %1 is never blue again").arg(s.id));
    }

    const evidence::Page page(label.text, reader.today());
    // These are copies, so place stays valid when shape_at below adds or erases shapes.
    const std::vector<LearnedShape> places = printed_places(page, sys, label.name, label.dob);
    const LearnedShape* place = nullptr;
    // The choice runs from strongest to weakest: a place whose shape is trusted, then the one the
    // pre-fill came from unless a trusted shape was just replaced, then a place that is the sole
    // one.
    for (const LearnedShape& p : places)
        if (const LearnedShape* s = sys.find(p); s && sys.trusted(*s)) place = &p;
    if (!place)
        for (const LearnedShape& p : places)
            if (place_key(p) == shown.learned.place && prefilled && !replaced_trusted) place = &p;
    if (!place && places.size() == 1) place = &places.front();

    if (!place) {
        said.append(places.empty() ? QStringLiteral("the printed name and date of birth do not stand together on the page")
                                   : QStringLiteral("the printed patient stands in several places on the page"));
    } else {
        add_bounded(sys.titles, title_template(label.title, reader.today()));
        LearnedShape& s = shape_at(sys, *place);
        // Read before this patient is added. A shape that becomes trusted through this very print
        // still counts as a miss, because it was not trusted beforehand.
        const bool hit = sys.trusted(s);
        if (s.era != sys.era) {
            // Learned before the system changed: earned again from here.
            s.era = sys.era;
            s.patients.clear();
        }
        const QString tag = patient_tag(shapes.salt, label.name, label.dob);
        // A second label for the same patient raises labels but not patients, so ten labels for
        // one person do not reach the two patients trust needs.
        if (!s.patients.contains(tag)) {
            s.patients.prepend(tag);
            while (s.patients.size() > PATIENT_TAGS) s.patients.removeLast();
        }
        s.labels += 1;
        s.last_used = iso(now);
        said.append(QStringLiteral("learned from shape %1 (%2 patients%3)")
                        .arg(s.id)
                        .arg(s.patients.size())
                        .arg(sys.trusted(s) ? QStringLiteral(", trusted") : QString()));
        // A hit sets the count back to 0, while a print whose place was not settled leaves it as
        // it is.
        if (was_warm && !hit) {
            sys.misses += 1;
            add_bounded(sys.pending, s.id);
        } else if (hit) {
            sys.misses = 0;
            sys.pending.clear();
        }
    }
    // An overridden trusted pre-fill is a miss in itself. It is added after the branch above, so
    // if the patient stood at another trusted shape the reset comes first and the count ends at 1.
    if (was_warm && replaced_trusted) sys.misses += 1;
    if (was_warm && sys.misses >= MISSES_FOR_CHANGE) {
        // The layout has changed: nothing learned before it is trusted, and
        // the shapes the missed prints taught carry on into the new era.
        sys.era += 1;
        sys.changed = true;
        sys.misses = 0;
        for (LearnedShape& s : sys.shapes) {
            if (!sys.pending.contains(s.id)) continue;
            // Carried on, but trusted only once a label after the change agrees.
            s.era = sys.era;
            // Tags are newest first, so the latest patient is kept. That is one tag of the two
            // needed, and one more different patient completes them.
            s.patients = s.patients.mid(0, 1);
        }
        sys.pending.clear();
        said.append(QString::fromLatin1(CHANGED_NOTE).arg(name));
    }
    // Leaves the flag alone when it was set just above, as no shape is trusted right after an era
    // change; a later print that earns trust clears it.
    if (sys.changed && sys.has_trusted()) sys.changed = false;
    return said.join(QStringLiteral("; "));
}

}  // namespace kestrova::cloud_context

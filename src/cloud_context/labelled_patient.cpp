// The fields a page labels, one value each, and the patient they name: a
// whole name, or a family name and given names, with the birth date and the
// record number labelled beside them.
#include "labelled_fields.h"

#include "dates.h"
#include "names.h"
#include "text.h"

#include <algorithm>
#include <utility>

namespace kestrova::cloud_context {

const QString* field_value(const Fields& fields, const QString& label)
{
    for (const auto& [l, v] : fields)
        if (l == label) return &v;
    return nullptr;
}

namespace {

QString strip_value(const QString& value)
{
    QString v = strip(value);
    qsizetype b = 0, e = v.size();
    const auto junk = [](QChar c) { return c == u',' || c == u';' || c == u'|'; };
    while (b < e && junk(v[b])) ++b;
    while (e > b && junk(v[e - 1])) --e;
    return strip(v.mid(b, e - b));
}

void put_field(Fields& fields, const QString& label, const QString& value)
{
    const QString l = norm_label(label);
    const QString v = strip_value(value);
    if (l.isEmpty() || v.isEmpty() || field_value(fields, l)) return;
    fields.emplace_back(l, v);
}

QString next_value(const QStringList& lines, qsizetype i)
{
    for (qsizetype j = i + 1; j <= i + 2 && j < lines.size(); ++j) {
        const QString t = strip(lines[j]);
        if (t.isEmpty()) continue;
        if (t.endsWith(u':') || known_bare_labels().contains(norm_label(t))) return {};
        return t;
    }
    return {};
}

bool is_address_line(const QString& line)
{
    static const auto re = unicode_re(R"(^\s*[A-Za-z]+://)", QRegularExpression::CaseInsensitiveOption);
    return re.match(line).hasMatch();
}

}  // namespace

Fields extract_labelled_fields(const QStringList& lines)
{
    Fields fields;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString& line = lines[i];
        if (is_address_line(line)) continue;
        const auto tokens = find_label_tokens(line);
        if (!tokens.empty()) {
            if (tokens.front().start != 0 && !strip(line.left(tokens.front().start)).isEmpty()) continue;
            for (std::size_t t = 0; t < tokens.size(); ++t) {
                const qsizetype value_end = t + 1 < tokens.size() ? tokens[t + 1].start : line.size();
                QString value = line.mid(tokens[t].end, value_end - tokens[t].end);
                if (t + 1 == tokens.size() && strip(value).isEmpty()) value = next_value(lines, i);
                put_field(fields, tokens[t].label, value);
            }
        } else if (known_bare_labels().contains(norm_label(line))) {
            put_field(fields, line, next_value(lines, i));
        }
    }
    return fields;
}

std::optional<LabelledPatient> read_labelled_patient(const QStringList& lines, const Today& today)
{
    return read_labelled_patient(extract_labelled_fields(lines), lines, today);
}

std::optional<LabelledPatient> read_labelled_patient(const Fields& fields, const QStringList& lines, const Today& today)
{
    if (fields.empty()) return std::nullopt;

    QString name;
    QString used;
    for (const QString& label : patient_name_labels()) {
        const QString* v = field_value(fields, label);
        if (!v) continue;
        const QString tidy = tidy_name(*v);
        if (!tidy.isEmpty() && looks_like_person_name(tidy)) {
            name = tidy;
            used = label;
            break;
        }
    }
    if (name.isEmpty()) {
        const auto first_present = [&](const QStringList& labels) -> QString {
            for (const QString& l : labels)
                if (const QString* v = field_value(fields, l)) return strip(*v);
            return {};
        };
        const QString surname = first_present(surname_labels());
        const QString given = first_present(given_labels());
        if (!surname.isEmpty() && !given.isEmpty()) {
            const QString tidy = tidy_name(given + u' ' + surname);
            if (!tidy.isEmpty() && looks_like_person_name(tidy)) {
                name = tidy;
                used = QStringLiteral("split name");
            }
        }
    }
    if (name.isEmpty()) return std::nullopt;

    QString dob;
    for (const QString& label : dob_labels()) {
        if (const QString* v = field_value(fields, label)) {
            dob = normalise_dob(*v, today);
            if (!dob.isEmpty()) break;
        }
    }
    if (dob.isEmpty()) {
        for (const QString& line : lines) {
            if (!re_dob_label().match(line).hasMatch()) continue;
            dob = normalise_dob(line, today);
            if (!dob.isEmpty()) break;
        }
    }
    if (dob.isEmpty()) dob = earliest_dob(lines.join(u'\n'), today);

    QString identifier;
    for (const QString& label : id_labels()) {
        const QString* v = field_value(fields, label);
        if (!v) continue;
        const QStringList words = split_ws(strip(*v));
        if (!words.isEmpty() && cp_length(words.front()) >= 1 && cp_length(words.front()) <= 24) {
            identifier = words.front();
            break;
        }
    }

    static const QSet<QString> STRONG = {"patient name", "patient", "resident name", "resident",
                                         "client name", "client", "split name"};
    double confidence = STRONG.contains(used) ? 0.98 : 0.96;
    if (dob.isEmpty()) confidence -= 0.1;
    return LabelledPatient{name, dob, identifier, confidence};
}

bool is_label_line(const QString& text)
{
    const QString t = strip(text);
    return !t.isEmpty() && t.endsWith(u':');
}

QSet<QString> forbidden_names(const Fields& fields)
{
    QSet<QString> out;
    for (const auto& [label, value] : fields) {
        if (!not_patient_labels().contains(label)) continue;
        const QString tidy = tidy_name(value);
        if (!tidy.isEmpty()) out.insert(lower(tidy));
        const QString plain = lower(split_ws(value).join(u' '));
        if (!plain.isEmpty()) out.insert(plain);
    }
    return out;
}

QSet<QString> forbidden_names(const QStringList& lines) { return forbidden_names(extract_labelled_fields(lines)); }

}  // namespace kestrova::cloud_context

#include "title.h"

#include "banner.h"
#include "names.h"
#include "text.h"

#include <algorithm>

namespace kestrova::context {

namespace {

constexpr qsizetype TITLE_RAW_CHARS = 300;
constexpr double TITLE_MAX_CONFIDENCE = 0.9;

bool furniture_segment(const QString& segment)
{
    const QStringList words = split_ws(segment);
    if (words.isEmpty()) return false;
    for (const QString& w : words) {
        const QString low = strip_chars(lower(w), QStringLiteral(".,"));
        if (!pms_brands().contains(low) && !ui_noise().contains(low)) return false;
    }
    return true;
}

}  // namespace

PatientContext parse_browser_title(const QString& title, const Today& today)
{
    // Firefox separates its name with an em dash, the others with a hyphen or en dash.
    static const auto RE_BROWSER_SUFFIX = unicode_re(
        R"(\s*[-\x{2013}\x{2014}]\s*(Google Chrome|Microsoft.\s*Edge|Mozilla Firefox|Chromium|Brave|Opera)\s*$)",
        QRegularExpression::CaseInsensitiveOption);
    static const auto RE_SEPARATOR = unicode_re(R"(\s*[|\x{2013}]\s*|\s+-\s+)");

    PatientContext rec;
    rec.source = QStringLiteral("title");
    rec.raw = cp_left(title, TITLE_RAW_CHARS);
    if (title.isEmpty()) {
        rec.notes.append(QStringLiteral("no title"));
        return rec;
    }

    QString text = title;
    if (const auto m = RE_BROWSER_SUFFIX.match(text); m.hasMatch())
        text = text.left(m.capturedStart()) + text.mid(m.capturedEnd());
    text = strip(text);

    QStringList words = split_ws(text);
    while (words.size() > 2 && page_suffix_words().contains(strip_chars(lower(words.back()), QStringLiteral(".,-"))))
        words.removeLast();
    if (!words.isEmpty()) text = words.join(u' ');

    QStringList kept;
    for (const QString& segment : text.split(RE_SEPARATOR)) {
        const QString s = strip(segment);
        if (!s.isEmpty() && !furniture_segment(s)) kept.append(s);
    }
    const QString probe = kept.isEmpty() ? text : kept.join(u'\n');

    // A title is a line or two: the first rules read it without risk (no
    // list, no relatives), and the window-title cross-check relies on them.
    PatientContext found = parse_patient_banner(probe, today, Rules::as_written);
    if (!found.name.isEmpty()) {
        found.source = QStringLiteral("title");
        found.confidence = std::min(found.confidence, TITLE_MAX_CONFIDENCE);
        found.raw = rec.raw;
        return found;
    }
    rec.notes.append(QStringLiteral("title held no patient"));
    return rec;
}

}  // namespace kestrova::context

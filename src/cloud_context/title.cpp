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

// Format characters (zero-width spaces and joiners, direction marks, the
// byte-order mark) out, white space runs made one space, ends trimmed.
QString comparable_title(const QString& title)
{
    static const auto RE_INVISIBLE = unicode_re(R"(\p{Cf})");
    QString s = title;
    s.remove(RE_INVISIBLE);
    return split_ws(s).join(u' ');
}

}  // namespace

qsizetype window_shows_title(const QString& page_title, const QString& window_title)
{
    // What browsers put after the page's title: " and 2 more pages" for a
    // window with a tab group selected, up to two segments of profile or tab
    // state ("Work", "Audio playing"), then the browser's own name.
    static const auto RE_DECORATION = unicode_re(
        R"(^(?: and \d+ more pages?)?(?: [-\x{2013}\x{2014}] [^-\x{2013}\x{2014}]{1,40}){0,2} [-\x{2013}\x{2014}] )"
        R"((?:Google Chrome|Chromium|Microsoft Edge|Mozilla Firefox|Firefox|Brave|Opera|Vivaldi)(?: [-\x{2013}\x{2014}] [^-\x{2013}\x{2014}]{1,40})?$)",
        QRegularExpression::CaseInsensitiveOption);
    const QString page = comparable_title(page_title);
    const QString window = comparable_title(window_title);
    if (page.isEmpty() || !window.startsWith(page)) return 0;
    if (window.size() == page.size() || RE_DECORATION.match(window.mid(page.size())).hasMatch()) return page.size();
    return 0;
}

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

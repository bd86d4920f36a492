#include "title.h"

#include "first_rules.h"
#include "names.h"
#include "text.h"

#include <algorithm>

namespace kestrova::cloud_context {

namespace {
constexpr qsizetype TITLE_RAW_CHARS = 300;
constexpr double TITLE_MAX_CONFIDENCE = 0.9;
}  // namespace

PatientContext parse_browser_title_as_written(const QString& title, const Today& today)
{
    static const auto RE_BROWSER_SUFFIX = unicode_re(
        R"(\s*[-\x{2013}]\s*(Google Chrome|Microsoft.\s*Edge|Mozilla Firefox|Chromium|Brave|Opera)\s*$)",
        QRegularExpression::CaseInsensitiveOption);
    static const auto RE_SEPARATOR = unicode_re(R"(\s*[|\x{2013}]\s*|\s+-\s+)");
    PatientContext rec;
    rec.source = QStringLiteral("title");
    rec.raw = cp_left(title, TITLE_RAW_CHARS);
    if (title.isEmpty()) {
        rec.note(NoteKind::info, QStringLiteral("no title"));
        return rec;
    }
    QString text = title;
    if (const auto m = RE_BROWSER_SUFFIX.match(text); m.hasMatch()) text = text.left(m.capturedStart());
    text = strip(text);
    // The page words after the name, word by word before the title is cut
    // into parts: a hyphen standing alone stops the trimming.
    QStringList words = split_ws(text);
    while (words.size() > 2 && page_suffix_words().contains(strip_chars(lower(words.back()), QStringLiteral(".,-"))))
        words.removeLast();
    if (!words.isEmpty()) text = words.join(u' ');
    QStringList kept;
    for (const QString& segment : text.split(RE_SEPARATOR))
        if (const QString s = strip(segment); !s.isEmpty() && !furniture_segment(s)) kept.append(s);
    PatientContext found = read_first_rules(kept.isEmpty() ? text : kept.join(u'\n'), today);
    if (found.name.isEmpty()) {
        rec.note(NoteKind::info, QStringLiteral("title held no patient"));
        return rec;
    }
    found.source = QStringLiteral("title");
    found.confidence = std::min(found.confidence, TITLE_MAX_CONFIDENCE);
    found.raw = rec.raw;
    return found;
}

}  // namespace kestrova::cloud_context

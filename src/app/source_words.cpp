#include "source_words.h"

#include <array>
#include <utility>

namespace kestrova::app {

namespace {

// How the page named the person, by the recogniser's tag.
QString how_read(const QString& tag)
{
    static const std::array<std::pair<const char*, const char*>, 8> WORDS = {{
        {"banner:labelled-field", "from a labelled patient field on the page"},
        {"banner:labelled", "from a labelled patient field on the page"},
        {"banner:record-banner", "from the patient banner on the page"},
        {"banner:name-over-dob", "from the patient banner on the page (a name above its date of birth)"},
        {"banner:heading-name", "from the page's heading"},
        {"banner:name-with-age", "from a name shown with an age on the page"},
        {"banner:open-record", "from a link that opens a record on the page"},
        {"banner:name-only", "from a name on the page, without a label"},
    }};
    for (const auto& [t, words] : WORDS)
        if (tag == QLatin1String(t)) return QString::fromLatin1(words);
    if (tag == QLatin1String("title")) return QStringLiteral("from the browser window's title only");
    if (tag.startsWith(QLatin1String("banner:"))) return QStringLiteral("from the page");
    return {};
}

}  // namespace

QString source_in_words(const QString& source)
{
    if (source.isEmpty() || source == QLatin1String("none")) return QStringLiteral("Nothing could be read from the browser.");
    if (source == QLatin1String("timeout")) return QStringLiteral("Nothing: reading the screen took too long.");
    if (source == QLatin1String("error")) return QStringLiteral("Nothing: the page could not be read.");
    QString rest = source;
    bool from_title = false;
    if (rest.endsWith(QLatin1String("+title"))) {
        rest.chop(6);
        from_title = true;
    }
    QString where;
    if (const qsizetype slash = rest.indexOf(u'/'); slash >= 0) {
        where = rest.left(slash) == QLatin1String("extension") ? QStringLiteral(", in the browser extension's copy of the page")
                                                                 : QStringLiteral(", read from the screen");
        rest = rest.mid(slash + 1);
    } else if (rest != QLatin1String("title") && !rest.startsWith(QLatin1String("banner:"))) {
        // The screen reader's own tag alone: it read, and found no one.
        return QStringLiteral("Nothing: no patient was found on the screen.");
    }
    QString text = how_read(rest);
    if (text.isEmpty()) text = QStringLiteral("from the page");
    text += where;
    if (from_title) text += QStringLiteral(", the name as the window title gives it");
    text[0] = text[0].toUpper();
    return text + u'.';
}

}  // namespace kestrova::app

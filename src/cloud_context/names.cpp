/*
 * Cleans raw text into a display name and judges whether a text reads as a person's name.
 * tidy_name removes identifiers, dates, ages and titles, puts the family name last and has
 * cap_word set the capitals; looks_like_person_name rejects a text on the first word that fails
 * its tests. Both compare lower-cased words with fixed word lists, which are built on first use
 * and shared from then on. The two agree on form: at most five words, and the capitals cap_word
 * writes after Mc and Mac are accepted by has_inner_capital.
 */
#include "names.h"

#include "dates.h"
#include "text.h"

namespace kestrova::cloud_context {

namespace {
// Entries must be lower case, since the lookups in this code lower the word first and compare
// exactly.
QSet<QString> word_set(std::initializer_list<const char*> words)
{
    QSet<QString> s;
    for (const char* w : words) s.insert(QString::fromLatin1(w));
    return s;
}
}  // namespace

// Listed without full stops: tidy_name looks words up after punctuation has been blanked out, so
// "Mr." arrives as "mr".
const QSet<QString>& titles()
{
    static const auto s = word_set({"dr", "madam", "master", "miss", "mr", "mrs", "ms", "mx", "prof", "rev", "sir"});
    return s;
}

// A single word from this list makes looks_like_person_name reject the whole text, so a word added
// here that is also a family name shuts out the people who bear it.
const QSet<QString>& ui_noise()
{
    static const auto s = word_set({
        "account", "acrobat", "add", "address", "admission", "admitted", "adobe", "aged", "allergies",
        "appointment", "appointments", "ask", "back", "bedtime", "billing", "blank", "bookmark", "bookmarks",
        "breakfast", "browser", "cancel", "capsule", "capsules", "cease", "ceased", "chart", "charted",
        "chemist", "chrome", "claim", "clinical", "close", "cloudflare", "commence", "commenced", "consult",
        "control", "copilot", "correspondence", "cream", "created", "customise", "customize", "daily",
        "dashboard", "date", "dates", "delete", "demographics", "dinner", "discharge", "discharged",
        "dispensary", "documents", "dose", "doses", "download", "downloads", "drive", "drops", "edge", "edit",
        "error", "evening", "expires", "expiry", "extension", "extensions", "favorites", "favourites", "file",
        "firefox", "five", "fortnightly", "forward", "four", "gemini", "given", "gmail", "google", "guest",
        "half", "health", "healthcare", "help", "history", "home", "hospital", "hostel", "hourly", "image",
        "immunisations", "in", "inbox", "inc", "incognito", "inhaler", "injection", "invoice", "invoices",
        "issued", "letter", "letters", "list", "loading", "lodge", "log", "login", "logout", "ltd", "lunch",
        "mane", "maximise", "maximize", "medicare", "medication", "medications", "medicine", "medicines",
        "menu", "microsoft", "minimise", "minimize", "modified", "month", "monthly", "morning", "mozilla",
        "needed", "new", "next", "night", "nocte", "none", "notes", "nursing", "ointment", "one", "oral", "out",
        "outlook", "packed", "page", "patch", "pathology", "patient", "payments", "pharmacists", "pharmacy",
        "photo", "photos", "picture", "previous", "print", "printed", "prn", "profile", "pty", "puff", "puffs",
        "radiology", "recall", "recalls", "record", "records", "referral", "referrals", "refresh", "reload",
        "repeat", "repeats", "reports", "required", "restore", "results", "review", "reviewed", "room",
        "sachet", "save", "screen", "search", "select", "settings", "setup", "share", "sidebar", "sign",
        "signed", "six", "solution", "split", "spray", "started", "stopped", "summary", "supply", "support",
        "surgery", "suspension", "tab", "tablet", "tablets", "take", "teams", "test", "three", "times", "today",
        "toolbar", "tools", "topical", "translate", "twice", "two", "unit", "unknown", "untitled", "updated",
        "valid", "view", "village", "wafer", "waiting", "warning", "week", "weekly", "window", "wing",
        "withheld", "workspace", "workspaces", "zoom",
    });
    return s;
}

const QSet<QString>& pms_brands()
{
    static const auto s = word_set({
        "best", "bestpractice", "clinic", "clinictocloud", "cliniko", "cloud", "coreplus", "director", "genie",
        "gentu", "halaxy", "helix", "map", "medi", "medical", "medicaldirector", "medimap", "medirecords",
        "omni", "practice", "shexie", "software", "solutions", "vipnet", "zedmed",
    });
    return s;
}

const QSet<QString>& page_suffix_words()
{
    static const auto s = word_set({
        "admission", "chart", "charts", "client", "clinical", "consult", "consultation", "dashboard",
        "demographics", "detail", "details", "documents", "encounter", "episode", "file", "history", "home",
        "medication", "medications", "note", "notes", "overview", "page", "patient", "profile", "record",
        "records", "resident", "results", "summary", "view", "progress", "immunisations", "immunisation",
        "vaccinations", "allergies", "letters", "referrals", "correspondence", "timeline", "messages", "billing",
        "tasks", "plan", "plans", "visit", "visits",
    });
    return s;
}

// Matched inside a word as well as at its start, unlike the whole words of pms_brands. Entries
// must be lower case and not empty, because holds_brand_fragment reads their first letter.
const QStringList& brand_fragments()
{
    static const QStringList s = {"pms", "cloud", "medi", "helix", "gentu", "genie",
                                  "halaxy", "omni", "zedmed", "cliniko", "emr", "ehr"};
    return s;
}

namespace {
bool is_name_separator(QChar c) { return c == u'-' || c == u'\'' || c == u'\u2019'; }

// One pass over the word, trying only the fragments that start with the
// letter at hand (all fragments are ASCII).
bool holds_brand_fragment(const QString& low)
{
    const QStringList& frags = brand_fragments();
    for (qsizetype i = 0; i < low.size(); ++i) {
        const QChar c = low[i];
        for (const QString& f : frags)
            if (f[0] == c && QStringView(low).mid(i).startsWith(f)) return true;
    }
    return false;
}

}  // namespace

// Each piece between hyphens and apostrophes gets its own capital: "SMITH-JONES" gives
// "Smith-Jones" and "o'brien" gives "O'Brien". "macdonald" becomes "MacDonald", while "mack", at
// four letters, is too short for the Mac rule and becomes "Mack".
QString cap_word(const QString& word)
{
    if (word.isEmpty()) return word;
    QString out;
    qsizetype start = 0;
    const auto flush_piece = [&](qsizetype end) {
        if (end <= start) return;
        const QString piece = lower(word.mid(start, end - start));
        if (piece.startsWith(u"mc") && cp_length(piece) > 2)
            out += QStringLiteral("Mc") + capitalize(piece.mid(2));
        else if (piece.startsWith(u"mac") && cp_length(piece) > 4)
            out += QStringLiteral("Mac") + capitalize(piece.mid(3));
        else
            out += capitalize(piece);
    };
    for (qsizetype i = 0; i < word.size(); ++i) {
        if (is_name_separator(word[i])) {
            flush_piece(i);
            out += word[i];
            start = i + 1;
        }
    }
    // The last piece has no separator after it, so the loop has not written it yet.
    flush_piece(word.size());
    return out;
}

namespace {

// Cheap tests that spare a pattern search on most lines.
bool may_hold_identifier_keyword(const QString& s)
{
    // One pass: every keyword holds "id", "no", "rn", "pa", "do" or "d." in
    // ASCII letters (any case), so a string with none of those pairs holds
    // none of the keywords and skips the pattern.
    for (qsizetype i = 0; i + 1 < s.size(); ++i) {
        // Setting bit 0x20 folds ASCII capitals to small letters. A pair found in an ordinary
        // name, such as the "no" in Noel, just costs a pattern search; a keyword added to RE_ID
        // without one of these pairs would be missed.
        const char16_t a = s[i].unicode() | 0x20, b = s[i + 1].unicode();
        const char16_t bl = b | 0x20;
        if ((a == u'i' && bl == u'd') || (a == u'n' && bl == u'o') || (a == u'r' && bl == u'n') ||
            (a == u'p' && bl == u'a') || (a == u'd' && (bl == u'o' || b == u'.')))
            return true;
    }
    return false;
}

bool has_digit_run(const QString& s, int length)
{
    int run = 0;
    for (QChar c : s) {
        run = c.isDigit() ? run + 1 : 0;
        if (run >= length) return true;
    }
    return false;
}

// Must stay in step with RE_PUNCT in tidy_name: a character the pattern removes but this test
// passes over would stay in the name.
bool has_punctuation(const QString& s)
{
    for (QChar c : s)
        if (!c.isLetterOrNumber() && c != u'_' && !c.isSpace() && c != u'\'' && c != u'\u2019' && c != u'-')
            return true;
    return false;
}

}  // namespace

// The steps build on each other: "HOLLOWAY, Peter James Mr (URN 12345)" loses its brackets, is
// turned round at the comma to "Peter James Mr HOLLOWAY", loses the title and ends as "Peter James
// Holloway". The result is empty when nothing is left.
QString tidy_name(const QString& raw)
{
    static const auto RE_BRACKETS = unicode_re(R"([\(\[\{][^\)\]\}]*[\)\]\}])");
    // The keyword ends at a word boundary (before its optional full stop), so
    // names such as Noel, Ida or Dobson are not taken for identifiers.
    static const auto RE_ID = unicode_re(R"(\b(?:URN|MRN|ID|No|Patient|DOB|D\.O\.B)\b(?!\s*,)\.?\s*[:#]?\s*\w*)",
                                         QRegularExpression::CaseInsensitiveOption);
    static const auto RE_AGE = unicode_re(R"(\b\d{1,3}\s*(y|yo|yrs?|years?)\b)", QRegularExpression::CaseInsensitiveOption);
    static const auto RE_SEX_AGE = unicode_re(R"(\b[MFXmfx]\s*/\s*\d{1,3}\b)");
    static const auto RE_LONG_NUMBER = unicode_re(R"(\b\d{4,}\b)");
    static const auto RE_PUNCT = unicode_re(R"([^\w\s'\x{2019}\-])");

    if (raw.isEmpty()) return {};
    QString s = strip(raw);
    if (s.contains(u'(') || s.contains(u'[') || s.contains(u'{')) s = blank_out(s, RE_BRACKETS);
    if (may_hold_identifier_keyword(s)) s = blank_out(s, RE_ID);
    // Dates, ages, sex/age markers and long numbers all hold digits.
    if (has_digit(s)) {
        // Dates go first, because the long-number pattern would take the year out of a date and
        // leave its day and month behind.
        s = blank_out_dates(s);
        if (s.contains(u'y', Qt::CaseInsensitive)) s = blank_out(s, RE_AGE);
        if (s.contains(u'/')) s = blank_out(s, RE_SEX_AGE);
        if (has_digit_run(s, 4)) s = blank_out(s, RE_LONG_NUMBER);
    }

    bool surname_first = false;
    // Must run before punctuation is blanked, which removes the comma. The sides are swapped if
    // both hold text and the right has at most four words; otherwise the order stays.
    if (const qsizetype comma = s.indexOf(u','); comma >= 0) {
        const QString left = strip(s.left(comma));
        const QString right = strip(s.mid(comma + 1));
        if (!left.isEmpty() && !right.isEmpty() && word_count(right) <= 4) {
            s = right + u' ' + left;
            surname_first = true;
        }
    }
    if (has_punctuation(s)) s = blank_out(s, RE_PUNCT);

    // Leading titles go first, then single letters at the end, such as a trailing initial.
    QStringList words = split_ws(s);
    while (!words.isEmpty() && titles().contains(lower(words.front()))) words.removeFirst();
    // Family name first: its title may stand anywhere ("HOLLOWAY, Peter James Mr").
    if (surname_first) words.removeIf([](const QString& w) { return titles().contains(lower(w)); });
    while (!words.isEmpty() && cp_length(words.back()) == 1 && is_alpha(words.back())) words.removeLast();
    words.removeIf([](const QString& w) { return is_digits(w); });
    if (words.isEmpty()) return {};
    // Five is also the most looks_like_person_name accepts.
    if (words.size() > 5) words = words.mid(0, 5);
    for (QString& w : words) w = cap_word(w);
    return words.join(u' ');
}

namespace {

bool ascii_lower(QChar c) { return c >= u'a' && c <= u'z'; }
bool ascii_upper(QChar c) { return c >= u'A' && c <= u'Z'; }

// A lower-case letter directly followed by a capital, other than the capital
// that follows a leading Mc or Mac of the word or of a piece after - ' ’.
bool has_inner_capital(const QString& w)
{
    qsizetype piece_start = 0;
    for (qsizetype i = 0; i + 1 < w.size(); ++i) {
        if (is_name_separator(w[i])) {
            piece_start = i + 1;
            continue;
        }
        if (!ascii_lower(w[i]) || !ascii_upper(w[i + 1])) continue;
        const QStringView piece = QStringView(w).mid(piece_start);
        // In "McDonald" the small letter before the capital is at index 1 of the piece, in
        // "MacDonald" at index 2; a capital anywhere else, as in "DashBoard", counts. The prefix
        // is matched with its capital M, so "mcDonald" is reported too.
        const bool after_mc = i == piece_start + 1 && piece.startsWith(u"Mc");
        const bool after_mac = i == piece_start + 2 && piece.startsWith(u"Mac");
        if (!after_mc && !after_mac) return true;
    }
    return false;
}

}  // namespace

bool looks_like_person_name(const QString& text)
{
    if (text.isEmpty()) return false;
    const QStringList words = split_ws(text);
    // One word alone is too little to tell a name from a label.
    if (words.size() < 2 || words.size() > 5) return false;
    for (const QString& w : words) {
        const QString low = strip_chars(lower(w), QStringLiteral(".,"));
        if (ui_noise().contains(low) || pms_brands().contains(low)) return false;
    }
    for (const QString& w : words) {
        for (QChar c : w)
            if (c.digitValue() >= 0) return false;
        QString core = w;
        // Hyphens and apostrophes are allowed in a name, so they are taken out before the letters
        // are tested and counted.
        core.remove(u'-').remove(u'\'').remove(u'\u2019');
        if (!is_alpha(core) || cp_length(core) < 2) return false;
        // Tests w and not core: with its hyphen gone, "Smith-Jones" would read "SmithJones" and
        // seem to hold an inner capital.
        if (has_inner_capital(w)) return false;
        const QString low_core = lower(core);
        if (holds_brand_fragment(low_core)) return false;
    }
    return true;
}

}  // namespace kestrova::cloud_context

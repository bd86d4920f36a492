/*
 * Holds the recogniser's vocabulary as sets of words, with tests that tell whether a text is a
 * label and of what kind. Each set is built on the first call of its function, kept for the life
 * of the process and handed out by const reference. The label tests look up their argument as
 * given, so a label must be normalised first; label_text alone takes raw text. Some sets build on
 * others: role_labels() subtracts the patient labels, and known_label_set() joins several.
 */
#include "page_lines.h"

#include "dates.h"
#include "labelled_fields.h"
#include "text.h"

namespace kestrova::cloud_context::page {

namespace {

// The words are read as UTF-8 and normalised as page labels are, so both sides of a lookup have
// the same form. Two words that normalise alike make one entry.
QSet<QString> normalised(std::initializer_list<const char*> words)
{
    QSet<QString> s;
    for (const char* w : words) s.insert(norm_label(QString::fromUtf8(w)));
    return s;
}

}  // namespace

// role_labels() takes these words out of its own set, so a label added here stops counting as
// someone else's there.
const QSet<QString>& patient_labels()
{
    static const QSet<QString> s = normalised({"patient", "patient name", "pt", "name", "full name", "resident",
                                               "resident name", "client", "client name", "child", "child name",
                                               "consumer", "re", "prescription for", "open record", "open patient",
                                               "current patient", "selected patient", "service user",
                                               "filed to record", "filed to", "ingoa", "ingoa / name", "legal name",
                                               "full legal name", "registered name"});
    return s;
}
const QSet<QString>& open_labels()
{
    // These four are in patient_labels() as well; a label added only here would not pass
    // is_patient_label() unless it ended in " for".
    static const QSet<QString> s = normalised({"open record", "open patient", "current patient", "selected patient"});
    return s;
}
// Labels whose value is someone other than the patient.
const QSet<QString>& role_labels()
{
    static const QSet<QString> s = [] {
        QSet<QString> set = normalised(
            {"mother", "father", "parent", "parent/guardian", "guardian", "partner", "husband", "wife", "son",
             "daughter", "sibling", "account holder", "primary contact", "bill to", "key worker", "case manager",
             "psychiatrist", "psychologist", "obstetrician", "midwife", "consultant", "discharging consultant",
             "referral", "referring doctor", "requesting doctor", "from", "to", "dear", "cc", "signed",
             "signed by", "seen by", "charted by", "given by", "interpreter", "nurse in charge", "family",
             "school", "attending", "sender", "recipient", "therapist", "physio", "physiotherapist", "dentist",
             "emergency contact", "next of kin", "nok", "contact", "carer"});
        for (const QString& l : not_patient_labels()) set.insert(norm_label(l));
        // This must come after both insertions: a patient label that the shared list also holds
        // would otherwise stay, and would mean the patient and someone else at once.
        for (const QString& l : patient_labels()) set.remove(l);
        return set;
    }();
    return s;
}
// The shared label lists, normalised as the page's labels are.
QSet<QString> normalised(const QStringList& labels, QSet<QString> set = {})
{
    for (const QString& l : labels) set.insert(norm_label(l));
    return set;
}

const QSet<QString>& dob_label_set()
{
    static const QSet<QString> s = normalised(dob_labels());
    return s;
}
const QSet<QString>& surname_set()
{
    static const QSet<QString> s = normalised(surname_labels());
    return s;
}
const QSet<QString>& given_set()
{
    static const QSet<QString> s = normalised(given_labels(), normalised({"given name(s)", "first name(s)"}));
    return s;
}
const QSet<QString>& middle_set()
{
    static const QSet<QString> s = normalised({"middle name", "middle names", "middle name(s)", "second given name"});
    return s;
}
const QSet<QString>& id_set()
{
    static const QSet<QString> s = [] {
        QSet<QString> set = normalised({"medicare", "medicare no", "ihi", "urn", "ur", "mrn", "nhi", "chi", "nhs",
                                        "patient no"});
        for (const QString& l : id_labels()) set.insert(norm_label(l));
        return set;
    }();
    return s;
}
// Column headings that make a table a list of people.
const QSet<QString>& person_columns()
{
    // Five of these, such as "patient" and "regarding", are in column_words() too, but "member",
    // "child", "consumer" and "pt" are not, so neither set can stand in for the other.
    static const QSet<QString> s =
        normalised({"patient", "name", "client", "resident", "regarding", "member", "child", "consumer", "pt"});
    return s;
}
const QSet<QString>& staff_titles()
{
    static const QSet<QString> s =
        normalised({"dr", "doctor", "nurse", "rn", "en", "np", "prof", "professor", "sister", "midwife"});
    return s;
}
const QSet<QString>& personal_titles()
{
    static const QSet<QString> s = normalised({"mr", "mrs", "ms", "miss", "mx", "master", "mme", "mlle", "sir", "dame"});
    return s;
}
const QSet<QString>& sex_words()
{
    static const QSet<QString> s =
        normalised({"m", "f", "x", "male", "female", "non binary", "nonbinary", "intersex", "unknown", "femme",
                    "homme"});
    return s;
}
const QSet<QString>& particles()
{
    // These skip norm_label and are stored as spelled: lower case, with accents. A lookup must use
    // the same form, so "Van" or an unaccented "o" finds nothing.
    static const QSet<QString> s = [] {
        QSet<QString> set;
        for (const char* w : {"van", "der", "den", "de", "la", "le", "du", "von", "ter", "ten", "da", "di", "dos",
                              "das", "del", "bin", "binti", "al", "el", "y", "ó", "ní", "nic", "mac", "ui", "ap"})
            set.insert(QString::fromUtf8(w));
        return set;
    }();
    return s;
}

// Relations and roles as written in brackets after a name: "(husband)", "(GP)".
const QSet<QString>& relation_words()
{
    static const QSet<QString> s = normalised(
        {"mother", "father", "parent", "guardian", "husband", "wife", "partner", "son", "daughter", "brother",
         "sister", "grandmother", "grandfather", "grandparent", "aunt", "uncle", "carer", "nok", "gp", "physio",
         "podiatrist", "nurse", "doctor", "specialist", "cardiology", "dermatology", "pharmacist", "spouse",
         "friend", "sibling", "niece", "nephew", "grandson", "granddaughter", "stepmother", "stepfather"});
    return s;
}

// "Patient", "Resident name", "Re", and any "... for": "Script for", "Request for".
bool is_patient_label(const QString& label)
{
    // The blank in the suffix makes "for" a word of its own: "script for" passes, "therefor" does
    // not. The comparison is case-sensitive, so "Script For" does not pass either.
    return patient_labels().contains(label) || label.endsWith(QStringLiteral(" for"));
}

// "DOB", "Date of birth", and "Client date of birth": a label ending in one.
bool is_dob_label(const QString& label)
{
    // "client dob" passes by its ending, while a bare "dob" has no blank before it and passes only
    // through the set.
    return dob_label_set().contains(label) || label.endsWith(QStringLiteral(" date of birth")) ||
           label.endsWith(QStringLiteral(" dob"));
}

// Starts from a copy of the shared bare labels, so uniting the others leaves that list as it was.
// surname_set() and id_set() are not joined in: a label from either is known only when one of the
// joined lists holds it too.
const QSet<QString>& known_label_set()
{
    static const QSet<QString> s = [] {
        QSet<QString> set = known_bare_labels();
        for (const QSet<QString>* more : {&patient_labels(), &role_labels(), &middle_set(), &given_set(), &dob_label_set()})
            set.unite(*more);
        return set;
    }();
    return s;
}

// Exact membership: the endings that is_patient_label() and is_dob_label() accept are not tried
// here, so a label can pass one of those and still be unknown.
bool is_known_label(const QString& n) { return known_label_set().contains(n); }

// Text that can stand before a colon as a label: a few words, no digits but
// a number at the end ("Parent/Guardian 1").
bool label_text(const QString& raw)
{
    // A numbered label ("Phone 2"): up to two digits at the end, and the
    // blanks before them, are not part of it.
    qsizetype cut = raw.size();
    while (cut > 0 && raw.size() - cut < 2 && raw[cut - 1].isDigit()) --cut;
    // Blanks go only when a digit was cut: "Phone 2" loses the 2, then the blank, and leaves
    // "Phone".
    if (cut < raw.size())
        while (cut > 0 && raw[cut - 1].isSpace()) --cut;
    const QString head = raw.left(cut);
    // At most two digits were cut, so "Phone 123" leaves "Phone 1" and is refused for its digit;
    // "12" leaves nothing and is refused as empty.
    if (head.isEmpty() || has_digit(head)) return false;
    bool letter = false;
    // One character outside the letters and the short list below ends the test: "Parent/Guardian"
    // goes through, a comma or an ampersand does not. isLetter() covers accented letters too.
    for (QChar c : head) {
        if (c.isLetter()) letter = true;
        else if (!(c == u' ' || c == u'.' || c == u'\'' || c == u'/' || c == u'(' || c == u')' || c == u'-'))
            return false;
    }
    // "(-)" gets through the loop without a letter and is refused here. The word limit keeps a
    // long sentence before a colon from passing as a label.
    return letter && word_count(head) <= MAX_LABEL_WORDS;
}

// Words that head a table's columns.
const QSet<QString>& column_words()
{
    static const QSet<QString> s = normalised(
        {"time", "date", "type", "status", "dose", "batch", "vaccine", "test", "flag", "received", "result", "recall",
         "due", "bed", "age", "consultant", "issues", "arrived", "appointment", "doctor", "wait", "sex", "gender",
         "practitioner", "measurement", "value", "centile", "requested", "from", "regarding", "treatment",
         "clinician", "provider", "role", "contact", "relationship", "phone", "email", "address", "compare",
         "record a", "record b", "dob", "date given", "given by", "range", "units", "notes", "reason", "room",
         "ward", "location", "priority", "task", "action", "mobile", "name", "patient", "client", "resident"});
    return s;
}

// Words that head sections and forms; a "name" made of them is a heading.
const QSet<QString>& heading_words()
{
    // Each entry is a single word, so a phrase such as "care plan" matches only when split and
    // looked up word by word. "Ward", "Lane" and "Close" are surnames as well, so one matching
    // word does not rule out a person's name.
    static const QSet<QString> s = normalised(
        {"plan", "plans", "care", "team", "arrangements", "management", "summary", "record", "records", "report",
         "reports", "results", "result", "details", "detail", "history", "chart", "notes", "note", "letter",
         "letters", "referral", "consult", "consultation", "review", "assessment", "overview", "profile", "list",
         "book", "appointments", "appointment", "inbox", "dashboard", "settings", "account", "accounts",
         "family", "members", "contacts", "contact", "demographics", "medications", "medication", "allergies",
         "immunisations", "immunisation", "vaccines", "observations", "pathology", "imaging", "radiology",
         "discharge", "admission", "ward", "round", "handover", "clinic", "centre", "center", "practice", "health",
         "medical", "hospital", "services", "service", "group", "unit", "department", "cloud", "portal", "form",
         "print", "edit", "save", "cancel", "close", "search", "new", "open", "recent", "tasks", "task",
         "request", "requests", "prescription", "script", "invoice", "billing", "payment", "queue", "waiting",
         "room", "status", "home", "help", "sign", "login", "logout", "welcome", "today", "date", "time", "dear",
         "hi", "hello", "thanks", "regards", "sincerely", "yours", "attn", "parent", "guardian", "relationship",
         // addresses
         "st", "street", "rd", "road", "ave", "avenue", "lane", "ln", "way", "court", "ct", "place", "pl",
         "crescent", "cres", "terrace", "tce", "highway", "hwy", "parade", "pde", "boulevard", "blvd", "close",
         "square", "unit", "flat", "level", "suite", "po", "box", "vic", "nsw", "qld", "tas", "act",
         // products and screens
         "telehealth", "video", "call", "portal", "app", "online", "connect", "visit", "visits", "timeline",
         "messages", "workflow", "manager", "rounds", "reminders", "documents", "correspondence",
         "investigations", "prescriptions", "problems", "encounters", "consultations", "claims", "recalls",
         "diary", "registration", "reporting", "configuration", "calendar", "administration", "utilities",
         "duplicate", "duplicates", "merge", "plans", "overview", "workspace",
         // form controls
         "enter", "lookup", "select", "choose", "add", "find", "view", "update", "submit", "nhi", "mrn", "urn",
         "ihi", "medicare"});
    return s;
}

}  // namespace kestrova::cloud_context::page

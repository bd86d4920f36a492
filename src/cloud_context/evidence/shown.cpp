// What of a page is the open record, by the page's structure: the text the
// user reads as the record, with what is drawn over it or beside it set
// aside (shown.h).
#include "shown.h"

#include "cloud_context/names.h"
#include "cloud_context/page_lines.h"

#include <QSet>

#include <algorithm>

namespace kestrova::cloud_context::evidence {

using namespace page;

namespace {

// The text with the characters where `blank` says so turned to spaces; line
// breaks stay, so the lines the user sees stay where they are.
QString blanked(const QString& text, const std::vector<bool>& blank)
{
    QString out = text;
    for (qsizetype i = 0; i < out.size(); ++i)
        if (blank[std::size_t(i)] && out[i] != u'\n' && out[i] != u'\r') out[i] = u' ';
    return out;
}

// The people the cells of a text name, by key (staff left out).
QSet<QString> people_of(const QString& text)
{
    QSet<QString> keys;
    for (const Line& line : read_lines(text))
        for (const Segment& s : line.segs)
            if (s.label.isEmpty() || is_patient_label(s.label))
                if (const auto p = person_in(s.label.isEmpty() ? s.text : s.value); p && !p->staff) keys.insert(key_of(p->name));
    return keys;
}

// Where each character stands: inside the banner or a heading (the record's
// own title), inside a piece of each kind that is not the record, inside
// any piece that is not a dialog (a part of the page drawn behind one).
struct Where {
    std::vector<bool> titled, pressed, hidden_tab, linked, listed, floating, dialog, drawn;
};

Where where_of(const QString& text, const PageStructure& structure)
{
    const std::size_t n = std::size_t(text.size());
    Where w{std::vector<bool>(n), std::vector<bool>(n), std::vector<bool>(n), std::vector<bool>(n),
            std::vector<bool>(n), std::vector<bool>(n), std::vector<bool>(n), std::vector<bool>(n)};
    for (const PagePiece& p : structure) {
        const qsizetype from = std::clamp<qsizetype>(p.at, 0, text.size());
        const qsizetype to = std::clamp<qsizetype>(qsizetype(p.at) + std::max(p.length, 0), from, text.size());
        for (qsizetype i = from; i < to; ++i) {
            const std::size_t c = std::size_t(i);
            if (p.kind != PieceKind::dialog) w.drawn[c] = true;
            switch (p.kind) {
            case PieceKind::heading:
            case PieceKind::banner: w.titled[c] = true; break;
            // A button's label is never a person; a link, an inactive tab
            // leads to another record.
            case PieceKind::button: w.pressed[c] = true; break;
            case PieceKind::link: w.linked[c] = true; break;
            case PieceKind::tab:
                if (!p.selected) w.hidden_tab[c] = true;
                break;
            case PieceKind::list_item:
            case PieceKind::row: w.listed[c] = true; break;
            case PieceKind::tooltip:
            case PieceKind::overlay: w.floating[c] = true; break;
            case PieceKind::dialog: w.dialog[c] = true; break;
            case PieceKind::navigation:
            case PieceKind::aside:
            case PieceKind::main:
            case PieceKind::cell: break;
            }
        }
    }
    return w;
}

}  // namespace

Shown shown_of(const QString& text, const PageStructure& structure)
{
    Shown out;
    out.text = text;
    if (structure.empty()) return out;
    const Where w = where_of(text, structure);
    const std::size_t n = std::size_t(text.size());
    const bool has_dialog = std::find(w.dialog.begin(), w.dialog.end(), true) != w.dialog.end();

    // Links, list items and rows in the banner or a heading are the
    // record's own. Elsewhere a link leads to another record, and list
    // items and rows are a list, and not the record when they name two
    // people or more (a table of one person's details is the record's).
    std::vector<bool> listed(n), not_listed(n, true), pressed(n);
    for (std::size_t c = 0; c < n; ++c) {
        listed[c] = w.listed[c] && !w.titled[c];
        not_listed[c] = !listed[c];
        pressed[c] = w.pressed[c] || (w.linked[c] && !w.titled[c]);
    }
    const bool a_list = people_of(blanked(text, not_listed)).size() >= 2;

    // Cards and tooltips drawn over the page, the tabs not shown, and
    // dialogs over the record, are read apart: their lines are not the
    // record's (a button's label stays, for what it says of the record).
    // A dialog is the record view when the page behind it is seen and
    // names no one.
    const auto elsewhere = [&](bool dialogs) {
        std::vector<bool> blank(n);
        for (std::size_t c = 0; c < n; ++c)
            blank[c] = pressed[c] || w.hidden_tab[c] || w.floating[c] || (dialogs && w.dialog[c]) || (a_list && listed[c]);
        return blank;
    };
    std::vector<bool> blank = elsewhere(true);
    QString record = blanked(text, blank);
    QSet<QString> record_people = people_of(record);
    bool dialogs_apart = has_dialog;
    // The page behind must be seen, drawn as parts of a page, to name no
    // one: a screen reader shows nothing behind a modal dialog (a line of
    // the page's title at most), and a dialog alone may be over anyone's
    // record.
    bool behind_seen = false;
    for (std::size_t c = 0; c < n && !behind_seen; ++c)
        behind_seen = w.drawn[c] && !w.dialog[c] && !text[qsizetype(c)].isSpace();
    if (has_dialog && record_people.isEmpty() && behind_seen) {
        blank = elsewhere(false);
        record = blanked(text, blank);
        record_people = people_of(record);
        dialogs_apart = false;
    }
    std::vector<bool> apart(n);
    for (std::size_t c = 0; c < n; ++c) apart[c] = w.floating[c] || w.hidden_tab[c] || (dialogs_apart && w.dialog[c]);
    out.text = blanked(text, apart);
    for (const QString& key : people_of(out.text))
        if (!record_people.contains(key)) out.not_the_record.insert(key);
    return out;
}

}  // namespace kestrova::cloud_context::evidence

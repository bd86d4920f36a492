/*
 * Reads a page's text into lines and answers what the mark rules and the birth-date search ask of
 * it: whom a cell names, which birth date a line or the whole page labels, and why a found
 * person's record may not be open. The constructor reads the lines first and then runs the mark
 * rules on the page itself, so they call these methods while the marks are still filling.
 */
#include "page.h"

#include "shown.h"

#include "cloud_context/dates.h"
#include "cloud_context/labelled_fields.h"
#include "cloud_context/names.h"
#include "cloud_context/text.h"

#include <algorithm>

namespace kestrova::cloud_context::evidence {

using namespace page;

Page::Page(const QString& text, const Today& today, const PageStructure& structure)
    : Page(
          [&] {
              Shown s = shown_of(text, structure);
              // Without a structure the string stays null, which tells the other constructor to
              // read its lines from the whole text.
              return std::pair{structure.empty() ? QString() : in_english_months(s.text), std::move(s.not_the_record)};
          }(),
          in_english_months(text), today)
{
}

// The lambda that reads the lines uses month_first_, so that member has to be initialised before
// lines_.
Page::Page(std::pair<QString, QSet<QString>> shown, const QString& text, const Today& today)
    : month_first_(writes_month_first(text)),
      lines_(read_lines([&] {
          const QString& read = shown.first.isNull() ? text : shown.first;
          return month_first_ ? with_day_and_month_swapped(read) : read;
      }())),
      today_(today)
{
    // The marks read the whole text: a warning in a dialog is the record's too.
    for (const Mark& m : mark_rules()) m.mark(*this, text, marks_);
    marks_.shown_elsewhere = std::move(shown.second);
}

const std::optional<Person>& Page::person(const QString& cell) const
{
    auto it = persons_.find(cell);
    // A cell that names no one is kept too, as an empty optional, so it is parsed only once.
    if (it == persons_.end()) it = persons_.insert(cell, person_in(cell));
    return *it;
}

// Searches from segment `from` rightwards for the first date that normalises; a label with an
// unreadable date does not end the search.
QString Page::labelled_dob(qsizetype i, std::size_t from) const
{
    const Line& l = line(i);
    for (std::size_t k = from; k < l.segs.size(); ++k) {
        const Segment& s = l.segs[k];
        if (is_dob_label(s.label))
            if (QString d = normalise_dob(day_first(s.value, today_.date()), today_); !d.isEmpty()) return d;
        // "Ms Isla MACGREGOR, DOB: 28/02/1970", "(DOB 30/04/1985)": a label inside a cell.
        if (s.label.isEmpty() || is_patient_label(s.label)) {
            // The letter check after the label keeps "Dobson" from matching as "Dob", and the
            // capture stops at a closing bracket.
            static const auto RE_INNER_DOB =
                unicode_re(R"((?:\bD\.?\s?O\.?\s?B\.?|\bdate\s+of\s+birth|\bborn)(?![\p{L}])\s*:?\s*([^)]*))",
                           QRegularExpression::CaseInsensitiveOption);
            if (const auto m = RE_INNER_DOB.match(s.value); m.hasMatch())
                if (QString d = normalise_dob(day_first(m.captured(1), today_.date()), today_); !d.isEmpty()) return d;
        }
    }
    return {};
}

bool Page::names_someone(qsizetype i) const
{
    const Line& l = line(i);
    if (l.role) return true;
    for (std::size_t k = 0; k < l.segs.size(); ++k) {
        const Segment& s = l.segs[k];
        if (!(s.label.isEmpty() || is_patient_label(s.label)) || !person(s.label.isEmpty() ? s.text : s.value)) continue;
        // A name after the line's own birth date is not whose date it is:
        // "52 y · DOB 11/02/1974 · Male · Ngāti Kahu" below the name.
        if (k > 0 && s.label.isEmpty() && !labelled_dob(i).isEmpty() && labelled_dob(i, k).isEmpty()) continue;
        return true;
    }
    return false;
}

// Needs finished marks: the answer is kept, so a call from a mark rule would fix one that still
// counts list rows and other people's blocks. One date labelled twice counts once, at its last
// line; two different dates give an empty string and -1.
std::pair<QString, qsizetype> Page::page_dob() const
{
    if (!page_dob_) {
        QSet<QString> dates;
        qsizetype where = -1;
        for (qsizetype j = 0; j < size(); ++j) {
            if (line(j).role || row(j) || marks_.other_lines.contains(j)) continue;
            if (QString d = labelled_dob(j); !d.isEmpty()) {
                dates.insert(d);
                where = j;
            }
        }
        page_dob_ = dates.size() == 1 ? std::pair{*dates.begin(), where} : std::pair{QString(), qsizetype(-1)};
    }
    return *page_dob_;
}

QString Page::not_opened(const Found& f) const
{
    constexpr qsizetype OPEN_PANEL_LINES = 12;
    if (marks_.not_live)
        return QStringLiteral("the page shows a duplicate or replaced record, not the live one: open the live "
                              "record, then press again");
    if (!marks_.not_the_record.isEmpty()) return marks_.not_the_record;
    // The button near the name, or further down the same panel: no one
    // else is named between the person and the button.
    const qsizetype end = std::max(f.line, f.dob_line);
    const auto in_panel = [&](qsizetype b) {
        if (b < f.line - 1 || b > end + OPEN_PANEL_LINES) return false;
        for (qsizetype j = end + 1; j < b; ++j) {
            if (line(j).header) return false;
            if (line(j).role) continue;  // staff and relatives belong to the panel
            for (const Segment& s : line(j).segs) {
                if (!s.label.isEmpty() && !is_patient_label(s.label)) continue;
                if (const auto& p = person(s.label.isEmpty() ? s.text : s.value); p && !p->staff && key_of(p->name) != f.key)
                    return false;
            }
        }
        return true;
    };
    for (const qsizetype b : marks_.open_buttons)
        if ((b >= f.line - 1 && b <= end + NEAR_LINES) || in_panel(b))
            return QStringLiteral("the page offers to open %1's record, so it is not open yet: open it, then press "
                                  "again")
                .arg(f.name);
    return {};
}

// The key is recomputed from the name, and seen_ takes it before `f` is moved from. A person
// already seen is still appended.
void Candidates::add(Found&& f)
{
    f.key = key_of(f.name);
    seen_.insert(f.key);
    found_.push_back(std::move(f));
}

}  // namespace kestrova::cloud_context::evidence

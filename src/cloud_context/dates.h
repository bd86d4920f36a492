#pragma once

#include "today.h"

#include <QRegularExpression>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace kestrova::cloud_context {

inline constexpr int UNLABELLED_DOB_MIN_AGE_DAYS = 1095;

// The date shapes, searched by a hand-written scanner that finds exactly the
// matches of the three date patterns (left to right, not overlapping) in one
// pass; the equivalence test holds it to them.
enum class DateShape { Ymd, Dmy, Dmony };
struct DateMatch {
    qsizetype start = 0, end = 0;
    // The pattern's three groups: Ymd year, month, day; Dmy day, month, year;
    // Dmony day, month name, year.
    QStringView g1, g2, g3;
};
std::vector<DateMatch> find_dates(QStringView text, DateShape shape);

// The birth-date labels, compiled once.
const QRegularExpression& re_dob_worded();
const QRegularExpression& re_dob_label();

QString normalise_dob(const QString& text, const Today& today);
// A date of birth typed by the user, read with the same rules: empty stays
// empty; otherwise the whole entry must be one date, no later than today,
// given back as dd/mm/yyyy. nullopt: not a possible date of birth.
std::optional<QString> read_typed_dob(const QString& text, const Today& today);
bool dob_is_labelled(const QString& text);
bool plausible_unlabelled_dob(const QString& dob, const Today& today);
QString earliest_dob(const QString& text, const Today& today);
QString page_dob(const QString& text, const Today& today);
// The same, with the text's earliest date from the caller, who may hold it already.
QString page_dob(const QString& text, const Today& today, const std::function<QString()>& earliest);
// The first labelled segment's date only (page_dob without its fallback).
QString labelled_page_dob(const QString& text, const Today& today);
bool has_digit(const QString& text);
// Every day-month-year, year-month-day and day-monthname-year date, in that
// order, replaced by a blank.
QString blank_out_dates(const QString& text);
// Every short DOB label replaced by a blank.
QString blank_out_dob_labels(const QString& text);
bool name_in_text(const QString& name, const QString& text);
QString dob_near_name(const QString& text, const QString& name, const Today& today);

// Words for name comparison: lower-cased, split at anything but a-z and "'".
QStringList comparison_words(const QString& text);

// One date found in a text: where it stands and what it reads as (dd/mm/yyyy).
struct FoundDate {
    qsizetype start = 0, end = 0;
    QString dmy;
};
// Every readable date of the text, left to right.
std::vector<FoundDate> dates_in(const QString& text, const Today& today);
// Whether the text holds a date dates_in would give, without reading them all.
bool has_date(const QString& text, const Today& today);
// A dd/mm/yyyy text as a date (invalid when it is not one).
QDate parse_dmy(const QString& dob);

// Whether the text's numeric dates put the month first: one of them cannot
// be read day first ("06/15/2026") and none cannot be read month first
// ("15/06/2026"), counting only real dates of real years.
bool writes_month_first(const QString& text);
// The text with the first two fields of every numeric date swapped.
QString with_day_and_month_swapped(const QString& text);
// The text with its numeric dates written day first: swapped when the text
// writes them month first, so that "04/07/1961" there reads 7 April; any
// other text given back unchanged.
QString in_day_first_order(const QString& text);
// The text with French and Welsh month names in dates written as English
// ones ("12 février 1961" as "12 Feb 1961"), which the date rules read.
QString in_english_months(const QString& text);

}  // namespace kestrova::cloud_context

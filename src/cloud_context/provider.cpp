/*
 * Turns a window's title and accessibility text into one patient record. The work has two halves
 * joined by a ScreenReads value: read_screen fetches the raw text and recognises nothing, and
 * recognise turns the sources into separate reads for page_reader_ to merge. Before recognition, a
 * first line that repeats the window title is cut from the harvest, and the structure's offsets
 * move by the same amount so that both still describe the same text.
 */
#include "provider.h"

#include "learned.h"

#include "cross_check.h"
#include "dates.h"
#include "evidence.h"
#include "title.h"

#include <algorithm>

namespace kestrova::cloud_context {

// The result refers into r, so use it before r is moved from or destroyed.
const QString& page_text_of(const PatientContext& r) { return r.full_text.isEmpty() ? r.raw : r.full_text; }

CloudContextProvider::CloudContextProvider(AccessibilityReader& reader, QStringList prefer, PageReader page_reader)
    : reader_(reader), prefer_(prefer.isEmpty() ? QStringList{QStringLiteral("title"), QStringLiteral("uia")} : prefer),
      page_reader_(page_reader)
{
}

PatientContext CloudContextProvider::read(const std::optional<QString>& title_override,
                                          const std::optional<QString>& text_override)
{
    return recognise(read_screen(title_override, text_override));
}

ScreenReads CloudContextProvider::read_screen(const std::optional<QString>& title_override,
                                              const std::optional<QString>& text_override, std::uintptr_t window)
{
    ScreenReads s;
    for (const QString& source : prefer_) {
        if (source == QLatin1String("title")) {
            s.title = title_override ? *title_override : reader_.get_focused_window_title();
        } else if (source == QLatin1String("uia")) {
            // Tested for presence, not content: an empty override still keeps the harvest from
            // being read.
            if (text_override) {
                s.given_text = *text_override;
            } else {
                PageHarvest page = reader_.read_focused_page(window);
                s.text = std::move(page.text);
                s.structure = std::move(page.structure);
                s.record = std::move(page.record);
            }
        }
    }
    return s;
}

QString page_of_harvest(const QString& text, const QString& window_title)
{
    // With no title, as when prefer_ leaves that source out, there is nothing to compare and the
    // first line stays.
    if (window_title.isEmpty()) return text;
    const qsizetype end = text.indexOf(u'\n');
    const QString first = (end < 0 ? text : text.left(end)).trimmed();
    if (first.isEmpty() || window_shows_title(first, window_title) == 0) return text;
    return end < 0 ? QString() : text.mid(end + 1);
}

PageStructure structure_of_page(const QString& text, const QString& window_title, const PageStructure& structure)
{
    // The page is the whole text or its tail, so the difference in size is what was cut from the
    // front. With a 12-character title line the cut is 13, newline included: a piece at 20 moves
    // to 7, a piece at 0 is dropped.
    const qsizetype cut = text.size() - page_of_harvest(text, window_title).size();
    if (cut == 0) return structure;
    PageStructure out;
    for (PagePiece p : structure)
        if (p.at >= cut) {
            p.at -= int(cut);
            out.push_back(p);
        }
    return out;
}

PatientContext CloudContextProvider::recognise(const ScreenReads& s)
{
    // On the screen path the system is the title's product part.
    const QString system = system_of({}, s.title);
    // Kept in prefer_ order, because best_read gives a tie to the earlier read.
    std::vector<PatientContext> reads;
    for (const QString& source : prefer_) {
        if (source == QLatin1String("title")) {
            if (!s.title.isEmpty()) reads.push_back(page_reader_.read_title(s.title));
        } else if (source == QLatin1String("uia")) {
            if (s.given_text) {
                PatientContext r = page_reader_.read_page_of(page_of_harvest(*s.given_text, s.title), system);
                r.source = r.source.isEmpty() ? QStringLiteral("uia") : QStringLiteral("uia/") + r.source;
                reads.push_back(std::move(r));
            } else {
                reads.push_back(recognise_harvest(page_of_harvest(s.text, s.title), s.record, page_reader_,
                                                  structure_of_page(s.text, s.title, s.structure), system));
            }
        }
    }
    for (PatientContext& r : reads)
        if (r.learned.consulted) r.learned.title = s.title;  // what a print from this capture learns from
    return page_reader_.merge_screen_reads(std::move(reads));
}

}  // namespace kestrova::cloud_context

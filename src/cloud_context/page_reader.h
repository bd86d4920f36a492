#pragma once

// The recogniser's one way in. A reader is made once per capture with the day
// it is (for ages and birth dates) and the rules it reads by, chosen there
// once (reading.h), and every reading of that capture goes through it: a
// page's text, a window title, a page the extension sent, the screen's reads
// merged.
#include "page_structure.h"
#include "patient_context.h"
#include "rules.h"
#include "today.h"

#include <QString>

#include <vector>

namespace kestrova::cloud_context {

// A snapshot older than this gets a note.
inline constexpr double SNAPSHOT_AGE_NOTE_S = 10.0;

// A page as the browser extension sent it.
struct PageSnapshot {
    QString text;
    QString title;
    double age_s = 0.0;
    bool focused = true;  // the page's tab had the focus
    PageStructure structure{};  // what shows each piece of `text`; empty when not known
    QString url{};  // the page's address; empty when not known
};

class Reading;
class LearnedShapes;

class PageReader {
public:
    // The reader keeps `today` by reference: it must outlive the reader.
    explicit PageReader(const Today& today, Rules rules = Rules::safe);
    PageReader(const Today&& today, Rules rules = Rules::safe) = delete;

    const Today& today() const { return *today_; }

    // What was learned of the clinic's practice systems, read as evidence
    // by every later reading; null (the default): nothing is consulted, and
    // pages are read on their own evidence alone. Kept by pointer: it must
    // outlive the reader's readings.
    void consult(const LearnedShapes* learned) { learned_ = learned; }
    const LearnedShapes* learned() const { return learned_; }

    // A page's text read with what was learned of `system` (see consult()).
    PatientContext read_page_of(const QString& text, const QString& system, const PageStructure& structure = {}) const;

    // Who the patient of a page's text is (the safe reading, evidence.h, or
    // the first rules, first_rules.h).
    // With the page's structure, when its source gave it: what is drawn
    // over the record, and who is named only in buttons, links, inactive
    // tabs, lists, cards and dialogs, is not the record (evidence/shown.h).
    PatientContext read_page(const QString& text, const PageStructure& structure = {}) const;

    // The person a window title names (title.h).
    PatientContext read_title(const QString& title) const;

    // The page's pick checked against the page's title: a title naming the
    // same person confirms it; one naming someone else disputes it (the
    // first rules let a title naming someone on the page override it); a
    // phrase the page shows as a heading, or a person only in a list, is set
    // aside. A record without a name, or an empty title, is returned
    // unchanged.
    PatientContext cross_check_title(PatientContext rec, const QString& title, const QString& text) const;

    // Whether the window title's reading may name the patient of a page whose
    // reading named no one: the page has loaded (it is not a short shell or
    // "Loading..."), does not list people or show several records, does not
    // show the title's name as a heading or only in a list, and does not
    // label a birth date other than the title's. A title alone is weak
    // evidence; see hold_title_only (cross_check.h).
    bool allows_title_only(const PatientContext& page_read, const QString& page_text,
                           const PatientContext& title_read) const;

    // A page the extension sent: the page's reading, the title cross-check,
    // and the notes on its age and focus. Source "extension/" + the page
    // reading's source when a name was found, else "extension"; never fails.
    PatientContext read_extension_page(const PageSnapshot& page) const;

    // The screen's reads (in source order: window title, accessibility
    // harvest) merged into one record under fixed rules: override,
    // agreement, a missing date of birth, the cap.
    PatientContext merge_screen_reads(std::vector<PatientContext> reads) const;

private:
    const Today* today_;
    const Reading* reading_;
    const LearnedShapes* learned_ = nullptr;
};

// A page's text read as read_page does.
PatientContext parse_patient_banner(const QString& text, const Today& today, Rules rules = Rules::safe);

}  // namespace kestrova::cloud_context

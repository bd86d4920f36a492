#pragma once

// The rules a PageReader reads by, chosen once where the reader is made: the
// safe reading the program uses (safe_reading.cpp), or the rules as first
// written (first_rules_reading.cpp), kept so that every change can be
// compared with them. Each is whole: neither asks which one it is.
#include "page_reader.h"
#include "patient_context.h"

#include <QString>

#include <vector>

namespace kestrova::cloud_context {

class Reading {
public:
    virtual ~Reading() = default;
    virtual PatientContext read_page(const PageReader& reader, const QString& text, const PageStructure& structure) const = 0;
    // With what was learned of the page's system as evidence; rules that do
    // not learn read the page alone.
    virtual PatientContext read_page_of(const PageReader& reader, const QString& text, const PageStructure& structure,
                                        const QString& /*system*/) const
    {
        return read_page(reader, text, structure);
    }
    virtual PatientContext read_title(const PageReader& reader, const QString& title) const = 0;
    virtual PatientContext read_extension_page(const PageReader& reader, const PageSnapshot& page) const = 0;
    virtual PatientContext cross_check_title(const PageReader& reader, PatientContext rec, const QString& title,
                                             const QString& text) const = 0;
    virtual PatientContext merge_screen_reads(const PageReader& reader, std::vector<PatientContext> reads) const = 0;
};

const Reading& safe_reading();
const Reading& first_rules_reading();

// Steps both readings take, in their words (reading_steps.cpp).
namespace steps {

// The reads that name someone, and the best-scoring of them (on a tie the earlier source).
std::vector<std::size_t> named_reads(const std::vector<PatientContext>& reads);
std::size_t best_read(const std::vector<PatientContext>& reads, const std::vector<std::size_t>& named);
// No source named anyone.
PatientContext nobody();
// A title alone named someone, and the page read does not show them: the
// page's reasons, or that it shows no patient yet.
PatientContext no_patient_yet(const PatientContext& page_read);
// Two sources name the same person.
void confirm(PatientContext& w, const QString& by);
// Two sources name different people: the user chooses.
void dispute(PatientContext& w, const PatientContext& other, const QString& note);
// A date of birth found for the pick in a read's text.
void recover_dob(PatientContext& w, const QString& dob, const PatientContext& from);
// No date of birth anywhere.
void hold_without_dob(PatientContext& w);
// The window title's person against the record's pick: true when that
// settles it (the same person, or one name inside the other).
bool title_settles(PatientContext& rec, const PatientContext& title_read);
// The title names someone else: a dispute, both offered, the page's pick first.
void dispute_title(PatientContext& rec, const PatientContext& title_read, const QString& title_dob);
// A page the extension sent, read: its source, then the notes on its age and focus.
void mark_extension_source(PatientContext& rec);
void note_snapshot(PatientContext& rec, const PageSnapshot& page);

}  // namespace steps

}  // namespace kestrova::cloud_context

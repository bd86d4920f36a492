/*
 * Forwards each kind of reading to the rule set picked at construction, handing over the reader
 * itself so that the rules can reach its day and what it consults.
 */
#include "page_reader.h"

#include "reading.h"

namespace kestrova::cloud_context {

// Both rule sets are held by pointer and not freed here; a value other than Rules::safe selects
// the first rules.
PageReader::PageReader(const Today& today, Rules rules)
    : today_(&today), reading_(rules == Rules::safe ? &safe_reading() : &first_rules_reading())
{
}

PatientContext PageReader::read_page(const QString& text, const PageStructure& structure) const
{
    return reading_->read_page(*this, text, structure);
}

PatientContext PageReader::read_page_of(const QString& text, const QString& system, const PageStructure& structure) const
{
    return reading_->read_page_of(*this, text, structure, system);
}

PatientContext PageReader::read_title(const QString& title) const { return reading_->read_title(*this, title); }

PatientContext PageReader::read_extension_page(const PageSnapshot& page) const
{
    return reading_->read_extension_page(*this, page);
}

PatientContext PageReader::cross_check_title(PatientContext rec, const QString& title, const QString& text) const
{
    return reading_->cross_check_title(*this, std::move(rec), title, text);
}

PatientContext PageReader::merge_screen_reads(std::vector<PatientContext> reads) const
{
    return reading_->merge_screen_reads(*this, std::move(reads));
}

PatientContext parse_patient_banner(const QString& text, const Today& today, Rules rules)
{
    // This reader lasts for one call and consults no learned shapes, and the page is read without
    // structure.
    return PageReader(today, rules).read_page(text);
}

}  // namespace kestrova::cloud_context

/*
 * Chooses between the two page readings by `rules_`; parse_patient_banner wraps that choice in a
 * temporary reader that borrows the caller's `today` for one call.
 */
#include "page_reader.h"

#include "evidence.h"
#include "first_rules.h"

namespace kestrova::cloud_context {

PatientContext PageReader::read_page(const QString& text) const
{
    return rules_ == Rules::safe ? read_page_evidence(text, *today_) : read_first_rules(text, *today_);
}

PatientContext parse_patient_banner(const QString& text, const Today& today, Rules rules)
{
    return PageReader(today, rules).read_page(text);
}

}  // namespace kestrova::cloud_context

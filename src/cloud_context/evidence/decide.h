#pragma once

// The decision: the people the generators found, weighed once, and the one
// table of strengths and confidences that turns them into the result.
#include "cloud_context/patient_context.h"
#include "learned.h"
#include "page.h"

#include <vector>

namespace kestrova::cloud_context::evidence {

// Everyone the page names as its patient, one entry each, strongest first:
// the generators' finds without relatives, contacts, staff and a newborn's
// mother, one entry per person.
std::vector<Found> people(const Page& page);
// The same, from the generators' finds (finds(), learned.h).
std::vector<Found> people(const Page& page, std::vector<Found> finds);

// The result of a page: the one person chosen, or none and why, with the
// people offered to choose from. What the user is told of it is band.h's.
// The learned shapes' evidence, when a profile is in use: on a system with
// trusted shapes only a person standing at one may be chosen; before then
// nothing is blue.
PatientContext decide(const Page& page, const std::vector<Found>& people, const LearnedEvidence& learned = {});

}  // namespace kestrova::cloud_context::evidence

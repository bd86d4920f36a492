#pragma once

#include "patient_context.h"
#include "today.h"

namespace kestrova::context {

PatientContext parse_browser_title(const QString& title, const Today& today = system_today());

}  // namespace kestrova::context

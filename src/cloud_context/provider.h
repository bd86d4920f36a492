#pragma once

// The screen-reading provider: the focused window's title and accessibility
// text, each read and then merged into one record under fixed rules
// (override, agreement, missing date of birth, cap). Made anew per capture.
#include "accessibility.h"
#include "patient_context.h"
#include "rules.h"
#include "today.h"

#include <QStringList>

#include <optional>
#include <vector>

namespace kestrova::context {

class CloudContextProvider {
public:
    // `prefer`: the sources in order ("title", "uia"); empty means both, title first.
    explicit CloudContextProvider(AccessibilityReader& reader, QStringList prefer = {}, Rules rules = Rules::safe);

    // Overrides, when given (also when empty), replace the focused window's
    // title and the accessibility harvest.
    PatientContext read(const std::optional<QString>& title_override = std::nullopt,
                        const std::optional<QString>& text_override = std::nullopt,
                        const Today& today = system_today());

    const QStringList& prefer() const { return prefer_; }

private:
    AccessibilityReader& reader_;
    QStringList prefer_;
    Rules rules_;
};

// The merge alone, on reads already made (in source order).
PatientContext merge_screen_reads(std::vector<PatientContext> reads, const Today& today, Rules rules = Rules::safe);

}  // namespace kestrova::context

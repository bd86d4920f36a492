#pragma once

#include "app/console.h"
#include "cloud_context/accessibility.h"
#include "cloud_context/patient_context.h"
#include "cloud_context/today.h"
#include "snapshot_server/snapshot_store.h"

#include <memory>
#include <optional>

namespace kestrova::cloud {

// How long a capture waits for the screen-reading worker.
inline constexpr double CAPTURE_TIMEOUT_S = 6.0;
inline constexpr const char* TIP_NOTE =
    "TIP: install the Kestrova Connector browser extension (see INSTALL_EXTENSION.txt) - it captures reliably on "
    "every computer with no settings";

// The patient of the freshest page from the browser extension, cross-checked
// against the page's title; absent when no page is fresh enough.
std::optional<context::PatientContext> capture_from_extension(const snapshot::SnapshotStore& store,
                                                               const context::Today& today);

// The capture: the extension's record when it names a patient, otherwise the
// screen-reading provider on a worker thread, waited for at most `timeout_s`.
// Never fails and never blocks longer than the time-out (plus the extension
// step, which works in memory).
context::PatientContext capture_patient(const snapshot::SnapshotStore& store, const context::Today& today,
                                        app::Console& console, std::shared_ptr<context::AccessibilityReader> screen,
                                        double timeout_s = CAPTURE_TIMEOUT_S);

}  // namespace kestrova::cloud

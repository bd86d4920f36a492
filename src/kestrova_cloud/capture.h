#pragma once

#include "app/console.h"
#include "cloud_context/patient_context.h"
#include "cloud_context/today.h"
#include "snapshot_server/snapshot_store.h"

#include <optional>

namespace kestrova::cloud {

inline constexpr double SNAPSHOT_AGE_NOTE_S = 10.0;
inline constexpr const char* TIP_NOTE =
    "TIP: install the Kestrova Connector browser extension (see INSTALL_EXTENSION.txt) - it captures reliably on "
    "every computer with no settings";

// The patient of the freshest page from the browser extension, cross-checked
// against the page's title; absent when no page is fresh enough.
std::optional<context::PatientContext> capture_from_extension(const snapshot::SnapshotStore& store,
                                                               const context::Today& today);

// The capture as far as it exists: the extension's record when it names a
// patient, otherwise a nameless record for the user to fill in.
context::PatientContext capture_patient(const snapshot::SnapshotStore& store, const context::Today& today,
                                        app::Console& console);

}  // namespace kestrova::cloud

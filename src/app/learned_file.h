#pragma once

// The learned file (learned.json beside settings.json): what the program has
// learned of the clinic's practice systems from the labels printed. Written
// whole and atomically as the settings are; a damaged or oversized file is
// set aside as settings.json is and reported, never fatal. IT may place a
// clinic-wide one (learned.json beside the clinic defaults), read only, under
// what the user learns.
#include "cloud_context/learned.h"

#include <QString>

namespace kestrova::app {

// The learned file beside a settings file.
QString learned_file_beside(const QString& settings_file);

// A missing file is nothing learned, with no problem. A file that cannot be
// read, or is larger than MAX_LEARNED_FILE_BYTES, gives nothing learned; it
// is renamed aside when `set_aside` (the user's own, never IT's) and
// `problem` receives a sentence for the user.
cloud_context::LearnedShapes load_learned(const QString& file, QString* problem = nullptr, bool set_aside = true);

// Writes the whole file, replacing it atomically; false and `problem` on failure.
bool save_learned(const cloud_context::LearnedShapes& shapes, const QString& file, QString* problem = nullptr);

}  // namespace kestrova::app

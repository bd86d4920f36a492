#pragma once

// A capture's source tags ("extension/banner:name-over-dob", "uia/title")
// are for the capture report and the console; the popup says in words where
// the name was read.
#include <QString>

namespace kestrova::app {

// "From a name above its date of birth on the page, in the browser
// extension's copy of the page." Any tag before "/" other than "extension"
// is the screen reader, whatever this system calls it.
QString source_in_words(const QString& source);

}  // namespace kestrova::app

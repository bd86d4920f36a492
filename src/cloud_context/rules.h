#pragma once

namespace kestrova::cloud_context {

// Which reading of a page: the safe one the program uses (evidence.h), or the
// rules as first written, kept so that every change can be compared with them.
enum class Rules { safe, as_written };

}  // namespace kestrova::cloud_context

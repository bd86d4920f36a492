#pragma once

namespace kestrova::cloud_context {

// Which reading a PageReader reads by, chosen once where it is made
// (reading.h): the safe one the program uses, or the rules as first written,
// kept so that every change can be compared with them.
enum class Rules { safe, as_written };

}  // namespace kestrova::cloud_context

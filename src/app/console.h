#pragma once

#include <string>

namespace kestrova::app {

// Where the program's console trace goes ("[Cloud] ", "[Print] ", ...): one
// line per call, written and flushed at once. Tests pass a recording sink.
class Console {
public:
    virtual ~Console() = default;
    virtual void line(const std::string& text) = 0;
};

// The process's standard output and standard error.
Console& standard_output();
Console& standard_error();

}  // namespace kestrova::app

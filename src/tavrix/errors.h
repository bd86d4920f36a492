#pragma once

#include <stdexcept>
#include <string>

namespace kestrova::tavrix {

// Every failure of the printer package: its text is what the print flow shows
// (it may be empty for protocol failures).
class PrinterError : public std::runtime_error {
public:
    explicit PrinterError(const std::string& what) : std::runtime_error(what) {}
};

// Bytes that are not one well-framed packet. Carries no text of its own.
class FramingError : public PrinterError {
public:
    FramingError() : PrinterError(std::string()) {}
};

}  // namespace kestrova::tavrix

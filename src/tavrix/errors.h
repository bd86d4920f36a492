#pragma once

#include <stdexcept>
#include <string>

namespace kestrova::tavrix {

// A reply that could not be read, whatever the command.
inline constexpr const char* UNREADABLE_REPLY_MESSAGE = "The printer's reply could not be understood.";

// Every failure of the printer package: its text is what the print flow
// shows, written where the failure is found.
class PrinterError : public std::runtime_error {
public:
    explicit PrinterError(const std::string& what) : std::runtime_error(what) {}
};

// Bytes that are not one well-framed packet.
class FramingError : public PrinterError {
public:
    FramingError() : PrinterError(UNREADABLE_REPLY_MESSAGE) {}
};

}  // namespace kestrova::tavrix

#pragma once

#include "console.h"

#include "tavrix/printer_client.h"
#include "tavrix/transport.h"

#include <QImage>
#include <QString>

#include <functional>
#include <memory>
#include <stdexcept>

namespace kestrova::app {

inline constexpr double WAKE_SETTLE_S = 0.3;
inline constexpr double WAKE_RETRY_S = 0.2;
inline constexpr int WAKE_PASSES = 2;

// Opens the byte link to a port for one attempt; throws PrinterError.
using TransportFactory = std::function<std::unique_ptr<tavrix::BaseTransport>(const QString& port)>;
TransportFactory serial_transports();

// Two status queries that rouse an idle printer; never fails.
void wake_printer(tavrix::PrinterClient& client, const tavrix::Pause& pause);

// Prints the raster on one port; returns once the printer accepted the end
// of the job. Throws PrinterError (the port is closed first).
// The wake-up line goes to `console`; `elapsed` counts the END_PRINT bound.
void print_to_printer(const QImage& image, const QString& port, bool wake_first = false,
                      const TransportFactory& open = serial_transports(),
                      const tavrix::Pause& pause = tavrix::real_pause(), app::Console& console = app::standard_output(),
                      const tavrix::Elapsed& elapsed = tavrix::steady_elapsed());

// The printer status query was stopped because a print wants the port.
class QueryStopped : public std::runtime_error {
public:
    QueryStopped() : std::runtime_error("the printer status query was stopped for a print") {}
};

// Asked before every read, write and pause of a status query.
using StopAsked = std::function<bool()>;

// One heartbeat on one port, for the main window's printer status. Replies
// are read a packet at a time, so a printer that answers holds its port for
// milliseconds instead of a read time-out. Throws PrinterError (the port is
// closed first), or QueryStopped as soon as `stop_asked` says so.
tavrix::Heartbeat read_heartbeat(const QString& port, const StopAsked& stop_asked,
                                 const TransportFactory& open = serial_transports(),
                                 const tavrix::Pause& pause = tavrix::real_pause(),
                                 const tavrix::Elapsed& elapsed = tavrix::steady_elapsed());

}  // namespace kestrova::app

#pragma once

// The print flow's engine: everything of a print but the windows. The window
// thread prepares a job (render, keep last_label.png, decide on the wake-up,
// order the ports), a worker runs it (the serial I/O, which can take seconds
// per port), and the window thread applies the outcome (remember the port,
// write the audit row).
#include "clock.h"
#include "console.h"
#include "label.h"
#include "ports.h"
#include "settings.h"

#include <QImage>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

namespace kestrova::app {

// Idle time after which the printer is woken before printing; the first print
// of a run always wakes it.
inline constexpr double WAKE_AFTER_IDLE_S = 1800;

// Prints one raster on one port; throws with the text shown to the user.
using PortPrinter = std::function<void(const QImage& image, const QString& port, bool wake_first)>;
using PortLister = std::function<std::vector<PortInfo>()>;

struct PrintJob {
    QImage image;
    QStringList ports;  // in the order to try; never empty
    bool wake_first = false;
};

struct PortFailure {
    QString port, error;
    bool operator==(const PortFailure&) const = default;
};

struct PrintOutcome {
    QString port;                       // the port that printed; empty when none did
    std::vector<PortFailure> failures;  // the ports that failed, in the order tried
    bool printed() const { return !port.isEmpty(); }
    QString last_error() const { return failures.empty() ? QString() : failures.back().error; }
};

// Tries the job's ports in order until one prints; each failed port leaves
// the console line "[Cloud] print failed on PORT: ERROR". It touches no
// widget, file or setting, so it may run on any thread; `trying` hears of
// each port before it is tried.
PrintOutcome run_print_job(const PrintJob& job, const PortPrinter& print, Console& console,
                           const std::function<void(const QString& port)>& trying = {});

// The copies of one label, each its own print job: the first tries the
// job's ports, every later copy starts on the port that printed the one
// before and does not wake the printer again. Stops at the first copy that
// no port printed. `copy_done` hears of each copy's outcome (copy counted
// from 0) on the calling thread.
void run_copies(const PrintJob& job, int copies, const PortPrinter& print, Console& console,
                const std::function<void(int copy, const QString& port)>& trying,
                const std::function<void(int copy, const PrintOutcome& outcome)>& copy_done);

// The printer's port is used by one thing at a time: a print, or the main
// window's printer status query. A print always goes first: it asks a query
// under way to stop and waits only until that query lets go of the port; a
// query does not start while a print holds or wants the port.
class PortTurns {
public:
    std::unique_lock<std::mutex> print_turn();
    // Does not own the lock when a print holds or wants the port.
    std::unique_lock<std::mutex> query_turn();
    // Asked by a running query between its steps.
    bool print_waiting() const { return prints_waiting_.load() > 0; }

private:
    std::mutex port_;
    std::atomic<int> prints_waiting_{0};
};

// The window thread's side of printing: it owns the wake-up time stamp and
// works on the main window's settings map.
class LabelPrinter {
public:
    LabelPrinter(Settings& settings, ProgramFiles files, const Clock& clock, PortLister ports, Console& console);

    // Renders the label with the settings' tape size and clinic name, keeps
    // the 1-bit copy as last_label.png, decides on the wake-up and orders the
    // ports. Throws LabelError (or std::invalid_argument for a tape size that
    // is no whole number) with the text for the user.
    PrintJob prepare(const QString& name, const QString& dob, const QString& notes, const QString& identifier = {}) const;
    // A job for a raster rendered earlier (the reprint): the wake-up and the
    // ports decided now, nothing rendered or written.
    PrintJob job_for(const QImage& image) const;
    // The label as it would print now, for the preview: no file is written.
    // Throws as prepare does.
    QImage preview(const QString& name, const QString& dob, const QString& notes, const QString& identifier = {}) const;
    // The ports a print would try, in order; without `fallback`, only the
    // chosen port or those that look like the printer (possibly none).
    QStringList ports(bool fallback = true) const;

    // After a success: the time stamp, last_good_port, and settings.json.
    void printed_on(const QString& port);
    // The audit row of one print attempt, at the clock's time. `source` says
    // how the print came about: "cloud", "cloud-reprint", "manual-retry".
    void audit(const QString& name, const QString& dob, bool printed, const QString& error = {},
               const std::string& source = "cloud") const;

    bool wake_due() const;

private:
    double now_s() const;
    LabelInput input(const QString& name, const QString& dob, const QString& notes, const QString& identifier) const;

    Settings& settings_;
    ProgramFiles files_;
    const Clock& clock_;
    PortLister ports_;
    Console& console_;
    double last_print_ts_ = 0.0;  // no print yet: the first one wakes the printer
};

}  // namespace kestrova::app

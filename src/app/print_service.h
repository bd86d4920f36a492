#pragma once

// What happens when the user presses Print, start to end:
//
//   1. print() renders the label with the settings' tape size and clinic name
//      and keeps it as last_label.png (LabelPrinter::prepare); a label that
//      cannot be built is refused here and nothing is sent.
//   2. A worker thread takes the port's turn (a printer status query under
//      way stops and lets go of it) and runs the copies: each copy is its own
//      job, the first tries the ports in order, later ones start on the port
//      that printed (run_copies). trying_copy() is heard before each port.
//   3. Each copy's outcome comes back to the owner's thread. A printed copy:
//      the time stamp, the remembered port and settings.json are updated,
//      copy_printed() is heard, and its audit row is written. A failed one:
//      its audit row with the error.
//      Before the last copy is reported, the worker asks the printer that
//      took it for its state: an answer saying it cannot print (no paper,
//      lid open) means it took the label without printing it. That copy is
//      heard as printed_but() instead of copy_printed(), and its audit row
//      keeps success "yes" with the printer's report in the error column.
//   4. The run ends: the thread is joined, busy_changed(false) is heard. A
//      run that failed is heard as run_failed(), with what retry() needs to
//      print the copies it left. A print still running after SLOW_PRINT is
//      heard as slow_print().
//
// The printer status query (refresh_status) runs on a worker too, and never
// holds the port while a print wants it. Nothing here touches a widget.
#include "console.h"
#include "print_dispatch.h"
#include "print_job.h"

#include "tavrix/printer_state.h"

#include <QImage>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QThread;
class QTimer;

namespace kestrova::app {

// The printer's state read on one port; throws with the reason when it does
// not answer, and QueryStopped as soon as `stop_asked` says so.
using StateReader = std::function<tavrix::PrinterState(const QString& port, const StopAsked& stop_asked)>;

struct PrinterQuery {
    QStringList ports;                // asked, in order
    std::optional<QString> found_on;  // the first port whose printer answered
    tavrix::PrinterState state;       // that printer's answer
    QString error;                    // the last port's failure when none answered
};

// Asks each port in turn until a printer answers. A QueryStopped from the
// reader is not a port's failure: it leaves this function unchanged.
PrinterQuery query_printer(const QStringList& ports, const std::function<tavrix::PrinterState(const QString& port)>& read);
// What stops the printer that answered from printing a label: "no paper",
// "the lid open", or empty.
QString printer_complaint(const PrinterQuery& query);

// "Sent, but the printer reports no paper: check the label": what the user is
// told, and what the audit row's error column keeps, for a label the printer
// took while saying it could not print.
QString sent_but_text(const QString& complaint);

// How old the printer's last complaint may be for the question before a
// print ("The printer reports no paper. Print anyway?"); an older one is
// asked for again first: the paper may have been loaded, or the lid opened,
// since.
inline constexpr double STATUS_TRUST_S = 5.0;
// A print running this long is said to be running where the user looks.
inline constexpr std::chrono::milliseconds SLOW_PRINT{1000};

// The audit's source column: the label as asked for, the last label again,
// and a Retry after a failed print.
inline constexpr const char* FROM_CLOUD = "cloud";
inline constexpr const char* FROM_REPRINT = "cloud-reprint";
inline constexpr const char* FROM_RETRY = "manual-retry";

struct PrintRequest {
    QString name, dob, notes, identifier;
    int copies = 1;
};

// The last label rendered in this run: what a reprint sends again.
struct LastLabel {
    QImage image;
    QString name, dob;
};

// The copies a failed run left, as that run made them: rendered again from
// the request, or the same raster (a reprint).
struct Retry {
    std::optional<PrintRequest> render;
    std::optional<LastLabel> raster;
    int copies_left = 0;
};

class PrintService : public QObject {
    Q_OBJECT
public:
    // `off_thread`: the serial I/O runs on a thread of its own so that the
    // caller's thread answers meanwhile; tests may run it in place. An empty
    // `read_state` asks no printer for its state.
    PrintService(Settings& settings, ProgramFiles files, const Clock& clock, PortLister ports, Console& console,
                 PortPrinter print, StateReader read_state, bool off_thread = true, QObject* parent = nullptr);
    // A status query under way stops at its next step; a print still running
    // ends within its bounds (no reply, END_PRINT), and its report is dropped.
    ~PrintService() override;

    // Starts printing the label. Returns the reason when it cannot be built
    // (nothing is sent then). Call only while nothing prints.
    std::optional<QString> print(const PrintRequest& request, const char* source = FROM_CLOUD);
    // The last label's raster again, once. Call only when there is one and
    // nothing prints.
    void reprint(const char* source = FROM_REPRINT);
    // The copies a failed run left, with the source "manual-retry". Returns
    // as print() does. Call only while nothing prints.
    std::optional<QString> retry(const Retry& retry);

    bool printing() const { return printing_; }
    bool querying() const { return querying_; }
    const std::optional<LastLabel>& last_label() const { return last_label_; }
    // The printer's last answer, if any.
    const std::optional<PrinterQuery>& last_query() const { return last_query_; }
    // What the last answer says stops the printer, or empty.
    QString complaint() const { return last_query_ ? printer_complaint(*last_query_) : QString(); }
    // Runs `then` once the printer's last complaint, if any, is young enough
    // to ask the user about (STATUS_TRUST_S): at once when it is, when there
    // is none, or when nobody asks the printer; otherwise after asking it
    // again (whether or not it answers). Dropped when the service closes first.
    void with_fresh_status(std::function<void()> then);
    // Asks the printer for its state, unless a print runs or a query is under
    // way. Only the chosen port or ports that look like the printer are asked:
    // nothing is sent to other devices that happen to be attached.
    void refresh_status();
    // The label as it would print now, the ports a print would try.
    const LabelPrinter& printer() const { return printer_; }

signals:
    void busy_changed(bool printing);
    void trying_copy(int copy, int copies, const QString& port);
    void copy_printed(const QString& name, const QString& dob, int copy, int copies, const QString& port);
    // `copies`: as asked for; `printed`: how many of them did.
    void run_failed(const QString& name, const QString& dob, int copies, int printed, const QString& error,
                    const kestrova::app::Retry& retry);
    void query_started();
    void state_read(const kestrova::app::PrinterQuery& query);
    // The last copy was sent, but the printer then said it cannot print.
    void printed_but(const QString& complaint);
    void slow_print();

private:
    // `again`: how this run's copies are made, for a retry.
    void start(const PrintJob& job, const QString& name, const QString& dob, int copies, const char* source, Retry again);
    void copy_done(const QString& name, const QString& dob, int copy, int copies, const PrintOutcome& outcome,
                   const char* source, const QString& complaint = {});
    void run_done(const QString& name, const QString& dob, int copies, const PrintOutcome& last, int printed,
                  Retry again, const std::optional<PrinterQuery>& after);
    void query_done(const std::optional<PrinterQuery>& query);
    // Runs `work` on a thread of its own, or in place.
    void run(std::unique_ptr<QThread>& thread, std::function<void()> work);

    LabelPrinter printer_;
    Console& console_;
    PortPrinter print_;
    StateReader read_state_;
    bool off_thread_;
    bool printing_ = false;
    bool querying_ = false;
    const Clock& clock_;
    std::optional<LastLabel> last_label_;
    std::optional<PrinterQuery> last_query_;
    QDateTime last_query_at_;
    std::vector<std::function<void()>> after_query_;  // waiting for a fresh answer
    QTimer* slow_timer_ = nullptr;
    // The port belongs to a print or to a status query, never to both.
    PortTurns port_turns_;
    std::atomic<bool> closing_{false};
    // QThreads, because the serial port needs Qt's event dispatcher in the
    // thread that uses it. Joined when they report, and by the destructor.
    std::unique_ptr<QThread> print_thread_, query_thread_;
};

}  // namespace kestrova::app

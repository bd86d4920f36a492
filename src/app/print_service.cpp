#include "print_service.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMetaObject>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <exception>

namespace kestrova::app {

PrinterQuery query_printer(const QStringList& ports, const std::function<tavrix::PrinterState(const QString& port)>& read)
{
    PrinterQuery q;
    q.ports = ports;
    for (const QString& port : ports) {
        try {
            q.state = read(port);
        } catch (const QueryStopped&) {
            throw;
        } catch (const std::exception& e) {
            q.error = QString::fromUtf8(e.what());
            continue;
        }
        q.found_on = port;
        q.error.clear();
        break;
    }
    return q;
}

QString printer_complaint(const PrinterQuery& q)
{
    if (!q.found_on) return {};
    if (!q.state.paper.value_or(true)) return QStringLiteral("no paper");
    if (q.state.lid_open.value_or(false)) return QStringLiteral("the lid open");
    return {};
}

QString sent_but_text(const QString& complaint)
{
    return QStringLiteral("Sent, but the printer reports %1: check the label").arg(complaint);
}

PrintService::PrintService(Settings& settings, ProgramFiles files, const Clock& clock, PortLister ports, Console& console,
                           PortPrinter print, StateReader read_state, bool off_thread, QObject* parent)
    : QObject(parent),
      printer_(settings, std::move(files), clock, std::move(ports), console),
      console_(console),
      print_(std::move(print)),
      read_state_(std::move(read_state)),
      off_thread_(off_thread),
      clock_(clock)
{
    slow_timer_ = new QTimer(this);
    slow_timer_->setSingleShot(true);
    slow_timer_->setInterval(SLOW_PRINT);
    connect(slow_timer_, &QTimer::timeout, this, [this] {
        if (printing_) emit slow_print();
    });
}

PrintService::~PrintService()
{
    closing_ = true;
    if (query_thread_) query_thread_->wait();
    if (print_thread_) print_thread_->wait();
    // The outcomes the print reported while we waited: every copy gets its
    // audit row, and a printed one its time stamp and port, even when the
    // program is closing. Nobody is told any more.
    blockSignals(true);
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
}

void PrintService::run(std::unique_ptr<QThread>& thread, std::function<void()> work)
{
    if (!off_thread_) {
        work();
        return;
    }
    thread.reset(QThread::create(std::move(work)));
    thread->start();
}

std::optional<QString> PrintService::print(const PrintRequest& request, const char* source)
{
    if (printing_) return QStringLiteral("a label is still printing");
    PrintJob job;
    try {
        job = printer_.prepare(request.name, request.dob, request.notes, request.identifier);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
    // The label kept for a reprint is the one last_label.png now holds.
    last_label_ = LastLabel{job.image, request.name, request.dob};
    start(job, request.name, request.dob, std::max(request.copies, 1), source, Retry{request, std::nullopt, 0});
    return std::nullopt;
}

void PrintService::reprint(const char* source)
{
    if (!last_label_ || printing_) return;
    start(printer_.job_for(last_label_->image), last_label_->name, last_label_->dob, 1, source,
          Retry{std::nullopt, last_label_, 0});
}

std::optional<QString> PrintService::retry(const Retry& retry)
{
    if (printing_) return QStringLiteral("a label is still printing");
    if (retry.copies_left < 1) return std::nullopt;
    if (retry.raster) {
        // The raster the failed run sent, whatever was printed since.
        start(printer_.job_for(retry.raster->image), retry.raster->name, retry.raster->dob, 1, FROM_RETRY, retry);
        return std::nullopt;
    }
    if (!retry.render) return std::nullopt;
    PrintRequest request = *retry.render;
    request.copies = retry.copies_left;
    return print(request, FROM_RETRY);
}

void PrintService::start(const PrintJob& job, const QString& name, const QString& dob, int copies, const char* source,
                         Retry again)
{
    printing_ = true;
    emit busy_changed(true);
    // Reports from the worker are queued to this object's thread; run in
    // place, they are applied at once.
    const auto here = [this](auto f) { QMetaObject::invokeMethod(this, std::move(f), Qt::AutoConnection); };
    slow_timer_->start();
    run(print_thread_, [this, job, name, dob, copies, source, again = std::move(again), here] {
        int printed = 0;
        PrintOutcome last;
        std::optional<PrinterQuery> after;
        {
            // A status query under way stops at its next step and lets go of
            // the port. The port is let go before the outcome is reported: a
            // retry prints again.
            const std::unique_lock<std::mutex> turn = port_turns_.print_turn();
            run_copies(
                job, copies, print_, console_,
                [&](int copy, const QString& port) { here([this, copy, copies, port] { emit trying_copy(copy, copies, port); }); },
                [&](int copy, const PrintOutcome& outcome) {
                    last = outcome;
                    if (outcome.printed()) ++printed;
                    // The last copy waits for what the printer says after it.
                    if (outcome.printed() && copy + 1 == copies && read_state_) return;
                    here([this, name, dob, copy, copies, outcome, source] { copy_done(name, dob, copy, copies, outcome, source); });
                });
            if (last.printed() && read_state_) {
                // The printer's state may have changed with the print (paper
                // run out, lid opened): a printer that says it cannot print
                // took the label without printing it.
                try {
                    after = query_printer({last.port}, [&](const QString& port) {
                        return read_state_(port, [this] { return closing_.load(); });
                    });
                } catch (const QueryStopped&) {
                }
                const QString complaint = after ? printer_complaint(*after) : QString();
                here([this, name, dob, copies, last, source, complaint] {
                    copy_done(name, dob, copies - 1, copies, last, source, complaint);
                });
            }
        }
        here([this, name, dob, copies, last, printed, again, after] { run_done(name, dob, copies, last, printed, again, after); });
    });
}

void PrintService::copy_done(const QString& name, const QString& dob, int copy, int copies, const PrintOutcome& outcome,
                             const char* source, const QString& complaint)
{
    if (!outcome.printed()) {
        printer_.audit(name, dob, false, outcome.last_error(), source);
        return;
    }
    // The order is the flow's: time stamp, remembered port, settings file,
    // what the user is told, audit row. A label the printer took while
    // saying it cannot print was sent: its row says "yes", and what the
    // printer said.
    printer_.printed_on(outcome.port);
    if (complaint.isEmpty()) emit copy_printed(name, dob, copy, copies, outcome.port);
    else emit printed_but(complaint);
    printer_.audit(name, dob, true, complaint.isEmpty() ? QString() : sent_but_text(complaint), source);
}

void PrintService::run_done(const QString& name, const QString& dob, int copies, const PrintOutcome& last, int printed,
                            Retry again, const std::optional<PrinterQuery>& after)
{
    if (print_thread_) print_thread_->wait();  // it has nothing left to do but end
    print_thread_.reset();
    printing_ = false;
    slow_timer_->stop();
    if (closing_) return;
    emit busy_changed(false);
    if (last.printed()) {
        if (after && after->found_on) {
            last_query_ = after;
            last_query_at_ = clock_.local_now();
            emit state_read(*after);
        } else {
            refresh_status();  // the printer's state, on every port it may be on
        }
        return;
    }
    again.copies_left = copies - printed;
    emit run_failed(name, dob, copies, printed, last.last_error(), again);
}

void PrintService::with_fresh_status(std::function<void()> then)
{
    const bool fresh = last_query_ && last_query_at_.isValid() &&
                       last_query_at_.msecsTo(clock_.local_now()) <= static_cast<qint64>(STATUS_TRUST_S * 1000);
    // Only a complaint is asked about: without one, nothing waits (a print
    // goes first, and the printer's answer after it is heard against it).
    if (!read_state_ || fresh || printing_ || complaint().isEmpty()) {
        then();
        return;
    }
    after_query_.push_back(std::move(then));
    if (!querying_) refresh_status();
}

void PrintService::refresh_status()
{
    if (!read_state_ || printing_ || querying_) return;
    const QStringList ports = printer_.ports(false);
    querying_ = true;
    emit query_started();
    const auto here = [this](auto f) { QMetaObject::invokeMethod(this, std::move(f), Qt::AutoConnection); };
    run(query_thread_, [this, ports, here] {
        std::optional<PrinterQuery> result;
        if (const std::unique_lock<std::mutex> turn = port_turns_.query_turn(); turn.owns_lock()) {
            const StopAsked stop = [this] { return closing_.load() || port_turns_.print_waiting(); };
            try {
                result = query_printer(ports, [&](const QString& port) { return read_state_(port, stop); });
            } catch (const QueryStopped&) {
                // A print wanted the port: its own outcome says more than this query would.
            }
        }
        here([this, result] { query_done(result); });
    });
}

void PrintService::query_done(const std::optional<PrinterQuery>& query)
{
    if (query_thread_) query_thread_->wait();
    query_thread_.reset();
    querying_ = false;
    if (closing_) return;
    if (query) {
        last_query_ = query;
        last_query_at_ = clock_.local_now();
        emit state_read(*query);
    }
    // Asked for afresh, answered or not: what waited for it goes on now.
    std::vector<std::function<void()>> waiting;
    waiting.swap(after_query_);
    for (const auto& then : waiting) then();
}

}  // namespace kestrova::app

#include "print_job.h"

#include "audit_log.h"

namespace kestrova::app {

PrintOutcome run_print_job(const PrintJob& job, const PortPrinter& print, Console& console,
                           const std::function<void(const QString& port)>& trying)
{
    PrintOutcome outcome;
    for (const QString& port : job.ports) {
        if (trying) trying(port);
        try {
            print(job.image, port, job.wake_first);
        } catch (const std::exception& e) {
            const QString error = QString::fromUtf8(e.what());
            console.line(QStringLiteral("[Cloud] print failed on %1: %2").arg(port, error).toStdString());
            outcome.failures.push_back({port, error});
            continue;
        }
        outcome.port = port;
        break;
    }
    return outcome;
}

void run_copies(const PrintJob& job, int copies, const PortPrinter& print, Console& console,
                const std::function<void(int copy, const QString& port)>& trying,
                const std::function<void(int copy, const PrintOutcome& outcome)>& copy_done)
{
    PrintJob next = job;
    for (int copy = 0; copy < copies; ++copy) {
        const PrintOutcome outcome =
            run_print_job(next, print, console, [&](const QString& port) { if (trying) trying(copy, port); });
        if (copy_done) copy_done(copy, outcome);
        if (!outcome.printed()) return;
        // The printer is awake and answers on this port: the next copy goes there first.
        next.ports.removeAll(outcome.port);
        next.ports.prepend(outcome.port);
        next.wake_first = false;
    }
}

std::unique_lock<std::mutex> PortTurns::print_turn()
{
    ++prints_waiting_;
    std::unique_lock<std::mutex> turn(port_);
    --prints_waiting_;
    return turn;
}

std::unique_lock<std::mutex> PortTurns::query_turn()
{
    if (print_waiting()) return {};
    std::unique_lock<std::mutex> turn(port_, std::try_to_lock);
    if (turn.owns_lock() && print_waiting()) turn.unlock();  // a print came while the lock was taken
    return turn;
}

LabelPrinter::LabelPrinter(Settings& settings, ProgramFiles files, const Clock& clock, PortLister ports,
                           Console& console)
    : settings_(settings), files_(std::move(files)), clock_(clock), ports_(std::move(ports)), console_(console)
{
}

double LabelPrinter::now_s() const { return static_cast<double>(clock_.local_now().toMSecsSinceEpoch()) / 1000.0; }

bool LabelPrinter::wake_due() const { return now_s() - last_print_ts_ > WAKE_AFTER_IDLE_S; }

LabelInput LabelPrinter::input(const QString& name, const QString& dob, const QString& notes,
                               const QString& identifier) const
{
    return {name,
            dob,
            tape_size(settings_, keys::TAPE_WIDTH, DEFAULT_TAPE_WIDTH_MM),
            tape_size(settings_, keys::TAPE_HEIGHT, DEFAULT_TAPE_HEIGHT_MM),
            setting_text(settings_, keys::CLINIC_NAME, QString()),
            notes,
            // Only when the clinic asked for it: otherwise labels stay as they were.
            prints_identifier(settings_) ? identifier : QString()};
}

PrintJob LabelPrinter::prepare(const QString& name, const QString& dob, const QString& notes,
                               const QString& identifier) const
{
    const QImage image = generate_label_image(input(name, dob, notes, identifier), clock_.local_now(), files_.last_label);
    // The 1-bit copy replaces the renderer's grey one; a failure is ignored.
    image.save(files_.last_label, "PNG");
    return job_for(image);
}

PrintJob LabelPrinter::job_for(const QImage& image) const
{
    PrintJob job;
    job.image = image;
    // Decided once for every port of this job.
    job.wake_first = wake_due();
    job.ports = ports();
    return job;
}

QImage LabelPrinter::preview(const QString& name, const QString& dob, const QString& notes,
                             const QString& identifier) const
{
    return generate_label_image(input(name, dob, notes, identifier), clock_.local_now());
}

QStringList LabelPrinter::ports(bool fallback) const
{
    const QString setting = setting_text(settings_, keys::COM_PORT, QString::fromLatin1(DEFAULT_COM_PORT));
    const QString last_good = setting_text(settings_, keys::LAST_GOOD_PORT, QString());
    return fallback ? resolve_printer_ports(setting, last_good, ports_())
                    : resolve_printer_ports(setting, last_good, ports_(), QStringList());
}

void LabelPrinter::printed_on(const QString& port)
{
    last_print_ts_ = now_s();
    settings_[keys::LAST_GOOD_PORT] = port.toStdString();
    save_settings(settings_, files_.settings, console_);
}

void LabelPrinter::audit(const QString& name, const QString& dob, bool printed, const QString& error,
                         const std::string& source) const
{
    audit_log(files_.audit, clock_.local_now(), name.toStdString(), dob.toStdString(), source, printed,
              error.toStdString(), console_);
}

}  // namespace kestrova::app

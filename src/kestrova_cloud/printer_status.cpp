#include "printer_status.h"

#include "ui_style.h"

#include "app/print_dispatch.h"

namespace kestrova::cloud {

PrinterQuery query_printer(const QStringList& ports, const HeartbeatReader& read)
{
    PrinterQuery q;
    q.ports = ports;
    for (const QString& port : ports) {
        try {
            q.heartbeat = read(port);
        } catch (const app::QueryStopped&) {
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

StatusLine printer_status_checking() { return {QStringLiteral("Printer: checking\u2026"), QString::fromLatin1(SLATE)}; }

StatusLine printer_status_line(const PrinterQuery& q)
{
    if (!q.found_on) {
        if (q.ports.isEmpty())
            return {QStringLiteral("Printer: not found - no serial port looks like the label printer. Plug it in, or "
                                   "choose its port in Settings."),
                    QString::fromLatin1(BAD_COLOUR)};
        QString text = QStringLiteral("Printer: not found on ") + q.ports.join(QStringLiteral(", "));
        if (!q.error.isEmpty()) text += QStringLiteral(" - ") + q.error;
        return {text, QString::fromLatin1(BAD_COLOUR)};
    }
    const tavrix::Heartbeat& h = q.heartbeat;
    QStringList parts;
    bool attention = false;
    if (h.powerlevel) {
        const int level = *h.powerlevel;
        if (level >= 0 && level <= BATTERY_BARS) {
            parts.append(QStringLiteral("battery %1/%2").arg(level).arg(BATTERY_BARS));
            attention |= level <= 1;
        } else {
            parts.append(QStringLiteral("battery level %1").arg(level));
        }
    }
    if (h.paperstate) {
        parts.append(*h.paperstate == 0 ? QStringLiteral("paper loaded") : QStringLiteral("NO PAPER"));
        attention |= *h.paperstate != 0;
    }
    if (h.closingstate) {
        parts.append(*h.closingstate == 0 ? QStringLiteral("lid closed") : QStringLiteral("LID OPEN"));
        attention |= *h.closingstate != 0;
    }
    QString text = QStringLiteral("Printer: found on ") + *q.found_on;
    if (!parts.isEmpty()) text += QStringLiteral(" - ") + parts.join(QStringLiteral(", "));
    return {text, QString::fromLatin1(attention ? AMBER : GOOD_COLOUR)};
}

QString printer_complaint(const PrinterQuery& q)
{
    if (!q.found_on) return {};
    if (q.heartbeat.paperstate.value_or(0) != 0) return QStringLiteral("no paper");
    if (q.heartbeat.closingstate.value_or(0) != 0) return QStringLiteral("the lid open");
    return {};
}

}  // namespace kestrova::cloud

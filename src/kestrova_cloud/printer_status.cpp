#include "printer_status.h"

#include "ui_style.h"

namespace kestrova::cloud {

StatusLine printer_status_checking() { return {QStringLiteral("Printer: checking\u2026"), QString::fromLatin1(SLATE)}; }

StatusLine printer_status_line(const app::PrinterQuery& q)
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
    const auto& state = q.state;
    QStringList parts;
    bool attention = false;
    if (state.battery) {
        const int level = *state.battery;
        if (level >= 0 && level <= tavrix::BATTERY_BARS) {
            parts.append(QStringLiteral("battery %1/%2").arg(level).arg(tavrix::BATTERY_BARS));
            attention |= level <= 1;
        } else {
            parts.append(QStringLiteral("battery level %1").arg(level));
        }
    }
    if (state.paper) {
        parts.append(*state.paper ? QStringLiteral("paper loaded") : QStringLiteral("NO PAPER"));
        attention |= !*state.paper;
    }
    if (state.lid_open) {
        parts.append(*state.lid_open ? QStringLiteral("LID OPEN") : QStringLiteral("lid closed"));
        attention |= *state.lid_open;
    }
    QString text = QStringLiteral("Printer: found on ") + *q.found_on;
    if (!parts.isEmpty()) text += QStringLiteral(" - ") + parts.join(QStringLiteral(", "));
    return {text, QString::fromLatin1(attention ? AMBER : GOOD_COLOUR)};
}

}  // namespace kestrova::cloud

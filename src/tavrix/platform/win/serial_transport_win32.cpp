#include "tavrix/serial_transport.h"

#include "com_port.h"
#include "tavrix/errors.h"

namespace kestrova::tavrix {

struct SerialTransport::Device {
    platform::ComPort port;
};

SerialTransport::SerialTransport(const QString& port) : port_(port), device_(std::make_unique<Device>())
{
    if (!device_->port.open(port.toStdWString(), BAUD_RATE, READ_TIMEOUT_MS, QUIET_GAP_MS, WRITE_GUARD_MS))
        throw PrinterError(
            QStringLiteral("Could not open %1: %2").arg(port, QString::fromStdString(device_->port.error())).toStdString());
}

SerialTransport::~SerialTransport() = default;

void SerialTransport::fail(const QString& what)
{
    // Once the port is open, a failed read or write means the device went
    // away (unplugged, switched off) or the line broke.
    const QString message = QStringLiteral("Lost the connection to the printer on %1 (%2: %3)")
                                .arg(port_, what, QString::fromStdString(device_->port.error()));
    device_->port.close();
    throw PrinterError(message.toStdString());
}

QByteArray SerialTransport::read(int length)
{
    QByteArray out(length, '\0');
    const long got = device_->port.read(out.data(), static_cast<std::size_t>(length));
    if (got < 0) fail(QStringLiteral("read failed"));
    out.truncate(static_cast<int>(got));
    return out;
}

void SerialTransport::write(const QByteArray& data)
{
    if (!device_->port.write(data.constData(), static_cast<std::size_t>(data.size())))
        fail(QStringLiteral("write failed"));
}

}  // namespace kestrova::tavrix

#include "tavrix/serial_transport.h"

#include "tavrix/errors.h"

#include <QSerialPort>

#include <QElapsedTimer>
#include <QFileInfo>

namespace kestrova::tavrix {

struct SerialTransport::Device {
    QSerialPort serial;
};

SerialTransport::SerialTransport(const QString& port) : port_(port), device_(std::make_unique<Device>())
{
    // The serial library's lock against a second user is keyed by the name it
    // is given, so a device reached through a link (/dev/serial/by-id/...) would
    // be open to two programs at once under two names. The device's own name
    // keeps the lock shared; messages keep the name the user chose.
    const QFileInfo info(port);
    const QString device = info.isSymLink() && info.exists() ? info.canonicalFilePath() : port;
    device_->serial.setPortName(device);
    device_->serial.setBaudRate(BAUD_RATE);
    if (!device_->serial.open(QIODevice::ReadWrite))
        throw PrinterError(QStringLiteral("Could not open %1: %2").arg(port, device_->serial.errorString()).toStdString());
}

SerialTransport::~SerialTransport()
{
    if (device_->serial.isOpen()) device_->serial.close();
}

void SerialTransport::fail(const QString& what)
{
    // Once the port is open, a failed read or write means the device went
    // away (unplugged, switched off) or the line broke.
    const QString message = QStringLiteral("Lost the connection to the printer on %1 (%2: %3)")
                                .arg(port_, what, device_->serial.errorString());
    device_->serial.close();
    throw PrinterError(message.toStdString());
}

QByteArray SerialTransport::read(int length)
{
    QByteArray out;
    QElapsedTimer clock;
    clock.start();
    while (out.size() < length) {
        if (device_->serial.bytesAvailable() == 0) {
            // Nothing yet: wait out the time-out. Something already: wait
            // only for the line to go quiet, never past the time-out.
            const qint64 left = READ_TIMEOUT_MS - clock.elapsed();
            const qint64 wait = out.isEmpty() ? left : std::min<qint64>(QUIET_GAP_MS, left);
            if (wait <= 0) break;
            if (!device_->serial.waitForReadyRead(static_cast<int>(wait))) {
                if (device_->serial.error() == QSerialPort::TimeoutError || device_->serial.error() == QSerialPort::NoError) {
                    device_->serial.clearError();
                    break;
                }
                fail(QStringLiteral("read failed"));
            }
        }
        out.append(device_->serial.read(length - out.size()));
    }
    return out;
}

void SerialTransport::write(const QByteArray& data)
{
    if (device_->serial.write(data) != data.size()) fail(QStringLiteral("write failed"));
    QElapsedTimer clock;
    clock.start();
    while (device_->serial.bytesToWrite() > 0) {
        const qint64 left = WRITE_GUARD_MS - clock.elapsed();
        if (left <= 0) fail(QStringLiteral("write timed out"));
        if (!device_->serial.waitForBytesWritten(static_cast<int>(left)) && device_->serial.error() != QSerialPort::NoError &&
            device_->serial.error() != QSerialPort::TimeoutError)
            fail(QStringLiteral("write failed"));
    }
}

}  // namespace kestrova::tavrix

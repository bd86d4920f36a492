#pragma once

#include "transport.h"

#include <QString>

#include <memory>

namespace kestrova::tavrix {

inline constexpr qint32 BAUD_RATE = 115200;
inline constexpr int READ_TIMEOUT_MS = 500;
// A read that has bytes returns once the line has been quiet this long: the
// printer sends each reply in one burst, so waiting out the whole time-out
// would only add idle time to every command.
inline constexpr int QUIET_GAP_MS = 8;
// A write that the driver cannot hand on within this time fails (an
// unplugged or wedged device) instead of hanging the window.
inline constexpr int WRITE_GUARD_MS = 10000;

// The serial link: opened exclusively at 115200 baud by the constructor,
// closed by the destructor. Throws PrinterError with the port's message.
// The serial library on Linux, Win32 on Windows (chosen by CMake).
class SerialTransport : public BaseTransport {
public:
    explicit SerialTransport(const QString& port);
    ~SerialTransport() override;
    SerialTransport(const SerialTransport&) = delete;
    SerialTransport& operator=(const SerialTransport&) = delete;

    QByteArray read(int length) override;
    void write(const QByteArray& data) override;

    struct Device;  // the platform's open port

private:
    [[noreturn]] void fail(const QString& what);
    QString port_;
    std::unique_ptr<Device> device_;
};

}  // namespace kestrova::tavrix

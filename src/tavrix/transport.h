#pragma once

#include <QByteArray>

namespace kestrova::tavrix {

// The byte link to the printer.
class BaseTransport {
public:
    virtual ~BaseTransport() = default;
    // Up to `length` bytes from the printer, possibly none, after waiting at
    // most the link's read time-out.
    virtual QByteArray read(int length) = 0;
    // Sends all of `data`.
    virtual void write(const QByteArray& data) = 0;
};

}  // namespace kestrova::tavrix

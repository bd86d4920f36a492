#pragma once

#include <QByteArray>

#include <functional>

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

// A link that hands its reader one packet per read (the head, then as many
// bytes as its length byte announces) and asks `check` before every read and
// write; `check` stops the exchange by throwing. Never stopped half-way
// through a packet: the rest would wait in the line and break the framing of
// the next exchange's first reply. A whole stale packet is harmless: the
// next client drops it.
class PacketAtATimeLink final : public BaseTransport {
public:
    PacketAtATimeLink(BaseTransport& inner, std::function<void()> check) : inner_(inner), check_(std::move(check)) {}
    QByteArray read(int length) override;
    void write(const QByteArray& data) override;
    void check() const
    {
        if (check_) check_();
    }

private:
    BaseTransport& inner_;
    std::function<void()> check_;
};

}  // namespace kestrova::tavrix

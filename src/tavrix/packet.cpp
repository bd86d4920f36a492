#include "packet.h"

#include "errors.h"
#include "transport.h"

#include <algorithm>

namespace kestrova::tavrix {

namespace {
std::uint8_t checksum(std::uint8_t type, const QByteArray& data)
{
    std::uint8_t c = type ^ static_cast<std::uint8_t>(data.size());
    for (char b : data) c ^= static_cast<std::uint8_t>(b);
    return c;
}
}  // namespace

QByteArray Packet::to_bytes() const
{
    if (data.size() > 255) throw PrinterError("packet payload longer than 255 bytes");
    QByteArray out;
    out.reserve(data.size() + 7);
    out.append("\x55\x55", 2);
    out.append(static_cast<char>(type));
    out.append(static_cast<char>(data.size()));
    out.append(data);
    out.append(static_cast<char>(checksum(type, data)));
    out.append("\xAA\xAA", 2);
    return out;
}

Packet Packet::from_bytes(const QByteArray& bytes)
{
    const auto at = [&](qsizetype i) { return static_cast<std::uint8_t>(bytes[i]); };
    if (bytes.size() < 7 || at(0) != 0x55 || at(1) != 0x55) throw FramingError();
    const qsizetype n = bytes.size();
    if (at(n - 2) != 0xAA || at(n - 1) != 0xAA) throw FramingError();
    const std::uint8_t type = at(2);
    const qsizetype len = at(3);
    // The caller cuts packets by their length byte; a mismatch is a framing fault.
    if (len + 7 != n) throw FramingError();
    Packet p(type, bytes.mid(4, len));
    if (checksum(type, p.data) != at(n - 3)) throw FramingError();
    return p;
}

QString Packet::to_text() const
{
    return QStringLiteral("<Packet type=%1 data=%2>").arg(type).arg(QString::fromLatin1(data.toHex()));
}

quint64 packet_to_int(const Packet& packet)
{
    quint64 v = 0;
    for (char b : packet.data) v = (v << 8) | static_cast<std::uint8_t>(b);
    return v;
}

QString hex_colons(const QByteArray& bytes) { return QString::fromLatin1(bytes.toHex(':')); }

QByteArray PacketAtATimeLink::read(int length)
{
    check();
    QByteArray got = inner_.read(std::min(length, PACKET_HEAD_BYTES));
    if (got.size() == PACKET_HEAD_BYTES && packet_head(got))
        got += inner_.read(packet_size(static_cast<std::uint8_t>(got[3])) - PACKET_HEAD_BYTES);
    return got;
}

void PacketAtATimeLink::write(const QByteArray& data)
{
    check();
    inner_.write(data);
}

}  // namespace kestrova::tavrix

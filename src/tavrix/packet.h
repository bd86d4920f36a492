#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace kestrova::tavrix {

// The printer's request codes.
enum RequestCodeEnum : std::uint8_t {
    GET_INFO = 0x40,
    GET_RFID = 0x1A,
    HEARTBEAT = 0xDC,
    SET_LABEL_TYPE = 0x23,
    SET_LABEL_DENSITY = 0x21,
    START_PRINT = 0x01,
    END_PRINT = 0xF3,
    START_PAGE_PRINT = 0x03,
    END_PAGE_PRINT = 0xE3,
    ALLOW_PRINT_CLEAR = 0x20,
    SET_DIMENSION = 0x13,
    SET_QUANTITY = 0x15,
    GET_PRINT_STATUS = 0xA3,
};

// Keys of GET_INFO.
enum InfoEnum : std::uint8_t {
    DENSITY = 1,
    PRINTSPEED = 2,
    LABELTYPE = 3,
    LANGUAGETYPE = 6,
    AUTOSHUTDOWNTIME = 7,
    DEVICETYPE = 8,
    SOFTVERSION = 9,
    BATTERY = 10,
    DEVICESERIAL = 11,
    HARDVERSION = 12,
};

// Packet types outside the request codes.
inline constexpr std::uint8_t IMAGE_ROW_TYPE = 0x85;
inline constexpr std::uint8_t ERROR_REPLY_TYPE = 0xDB;
inline constexpr std::uint8_t NOT_IMPLEMENTED_TYPE = 0x00;

// The first bytes of every packet: 55 55, type, length.
inline constexpr int PACKET_HEAD_BYTES = 4;
// A packet's whole size from its length byte: the head, the payload, the
// checksum and the two end bytes.
inline constexpr int packet_size(std::uint8_t length) { return PACKET_HEAD_BYTES + length + 3; }
// Whether these bytes open a packet (two start bytes, then type and length).
inline bool packet_head(const QByteArray& bytes)
{
    return bytes.size() >= PACKET_HEAD_BYTES && static_cast<unsigned char>(bytes[0]) == 0x55 &&
           static_cast<unsigned char>(bytes[1]) == 0x55;
}

// One framed packet: 55 55, type, length, payload, XOR checksum, AA AA.
struct Packet {
    std::uint8_t type = 0;
    QByteArray data;

    Packet() = default;
    Packet(std::uint8_t t, QByteArray d) : type(t), data(std::move(d)) {}

    // Throws PrinterError for a payload over 255 bytes.
    QByteArray to_bytes() const;
    // Exactly one complete packet; throws FramingError otherwise.
    static Packet from_bytes(const QByteArray& bytes);
    // "<Packet type=64 data=0b>", for diagnostics.
    QString to_text() const;

    bool operator==(const Packet&) const = default;
};

// The payload as one unsigned big-endian number; empty reads as 0.
quint64 packet_to_int(const Packet& packet);

// Bytes as "55:55:40:…", the debug log's spelling.
QString hex_colons(const QByteArray& bytes);

}  // namespace kestrova::tavrix

#pragma once

#include "packet.h"
#include "transport.h"

#include <QImage>
#include <QVariant>

#include <functional>
#include <optional>
#include <vector>

namespace kestrova::tavrix {

// Pauses go through one function so that tests run without waiting.
using Pause = std::function<void(double seconds)>;
Pause real_pause();
// Seconds on a monotonic scale, for the bounds that are counted in elapsed
// time; tests move it with their pauses.
using Elapsed = std::function<double()>;
Elapsed steady_elapsed();

inline constexpr int READ_CHUNK_BYTES = 1024;
inline constexpr int READS_PER_COMMAND = 6;
inline constexpr double RETRY_PAUSE_S = 0.1;
inline constexpr double END_PRINT_PAUSE_S = 0.3;
inline constexpr double END_PRINT_RETRY_PAUSE_S = 0.1;
// How long a printer may keep refusing END_PRINT before the print fails.
inline constexpr double END_PRINT_TIMEOUT_S = 10.0;
// The largest raster a job can carry: its height goes into u16 fields (the
// size, the row numbers), and a row packet's payload (6 bytes and the row's
// bits) into one length byte.
inline constexpr int MAX_RASTER_ROWS = 0xFFFF;
inline constexpr int MAX_RASTER_WIDTH_DOTS = (255 - 6) * 8;
inline constexpr int PRINT_DENSITY = 3;
inline constexpr int LABEL_TYPE = 1;

struct Heartbeat {
    std::optional<int> closingstate, powerlevel, paperstate, rfidreadstate;
    bool operator==(const Heartbeat&) const = default;
};

struct RfidTag {
    QString uuid, barcode, serial;
    int used_len = 0, total_len = 0, type = 0;
    bool operator==(const RfidTag&) const = default;
};

struct PrintStatus {
    int page = 0, progress1 = 0, progress2 = 0;
    bool operator==(const PrintStatus&) const = default;
};

// The debug line for a packet's bytes: "send: 55:55:40:…".
QString log_line(const QString& prefix, const QByteArray& bytes);
// Debug lines go to the "kestrova.printer" logging category, off unless
// enabled with QT_LOGGING_RULES.

// One image-row packet per raster row: row number (u16), three zero counts,
// 0x01, then the row's bits, ink = 1, leftmost pixel first.
class RowEncoder {
public:
    explicit RowEncoder(const QImage& image);
    int rows() const { return height_; }
    Packet row(int y) const;

private:
    QImage mono_;
    int width_ = 0, height_ = 0;
};

class PrinterClient {
public:
    explicit PrinterClient(BaseTransport& transport, Pause pause = real_pause(), Elapsed elapsed = steady_elapsed());

    // null: no reply. DEVICESERIAL: hex text; SOFTVERSION/HARDVERSION: value/100
    // as double; others: the value as qulonglong.
    QVariant get_info(InfoEnum key);
    Heartbeat heartbeat();
    std::optional<RfidTag> get_rfid();
    bool set_label_type(int n);
    bool set_label_density(int n);
    bool start_print();
    bool end_print();
    bool start_page_print();
    bool end_page_print();
    bool set_dimension(int first, int second);
    PrintStatus get_print_status();

    // Throws PrinterError before sending anything when the raster is empty or
    // does not fit the protocol's fields, and when the printer refuses
    // END_PRINT for longer than END_PRINT_TIMEOUT_S.
    void print_image(const QImage& image, int density = PRINT_DENSITY);

    // The internal steps, public for tests.
    void send(const Packet& packet);
    std::vector<Packet> recv();
    std::optional<Packet> transceive(std::uint8_t reqcode, const QByteArray& data, int respoffset = 1);

private:
    bool acknowledged(std::uint8_t reqcode, const QByteArray& data, int respoffset = 1);
    Packet required(std::uint8_t reqcode, const QByteArray& data, int respoffset = 1);

    BaseTransport& transport_;
    Pause pause_;
    Elapsed elapsed_;
    QByteArray packetbuf_;
};

// The message of a command that got no reply within its reads.
extern const char* const NO_REPLY_MESSAGE;
// The message of an error reply to a command.
extern const char* const ERROR_REPLY_MESSAGE;
// The message of a printer that kept refusing to end the job.
extern const char* const END_PRINT_TIMEOUT_MESSAGE;

}  // namespace kestrova::tavrix

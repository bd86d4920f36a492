#include "printer_client.h"

#include "errors.h"

#include <QLoggingCategory>
#include <QStringDecoder>

#include <chrono>
#include <thread>

namespace kestrova::tavrix {

Q_LOGGING_CATEGORY(printer_log, "kestrova.printer", QtWarningMsg)

const char* const NO_REPLY_MESSAGE = "The printer did not answer.";
const char* const ERROR_REPLY_MESSAGE = "The printer refused the command.";
const char* const END_PRINT_TIMEOUT_MESSAGE = "The printer did not finish the label - check it and print again.";

Pause real_pause()
{
    return [](double s) { std::this_thread::sleep_for(std::chrono::duration<double>(s)); };
}

Elapsed steady_elapsed()
{
    return [] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    };
}

QString log_line(const QString& prefix, const QByteArray& bytes) { return prefix + QStringLiteral(": ") + hex_colons(bytes); }

namespace {
QByteArray one_byte(int v) { return QByteArray(1, static_cast<char>(v)); }
QByteArray u16(int v)
{
    QByteArray out(2, '\0');
    out[0] = static_cast<char>((v >> 8) & 0xFF);
    out[1] = static_cast<char>(v & 0xFF);
    return out;
}
int byte_at(const QByteArray& d, qsizetype i) { return static_cast<std::uint8_t>(d[i]); }
}  // namespace

RowEncoder::RowEncoder(const QImage& image)
{
    // Grey, inverted, back to one bit: ink becomes 1, paper 0.
    QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
    grey.invertPixels();
    mono_ = grey.convertToFormat(QImage::Format_Mono, Qt::ThresholdDither);
    width_ = mono_.width();
    height_ = mono_.height();
}

Packet RowEncoder::row(int y) const
{
    const int nbytes = (width_ + 7) / 8;
    QByteArray bits(nbytes, '\0');
    // The row's bits as one big-endian number, aligned to its last byte.
    const int pad = nbytes * 8 - width_;
    // After the inversion ink is the value 255, the palette's white entry.
    const int ink = mono_.color(0) == qRgb(255, 255, 255) ? 0 : 1;
    for (int x = 0; x < width_; ++x) {
        if (mono_.pixelIndex(x, y) != ink) continue;
        const int bit = pad + x;
        bits[bit / 8] = static_cast<char>(static_cast<std::uint8_t>(bits[bit / 8]) | (0x80 >> (bit % 8)));
    }
    QByteArray data = u16(y);
    data.append("\x00\x00\x00\x01", 4);
    data.append(bits);
    return Packet(IMAGE_ROW_TYPE, data);
}

PrinterClient::PrinterClient(BaseTransport& transport, Pause pause, Elapsed elapsed)
    : transport_(transport), pause_(std::move(pause)), elapsed_(std::move(elapsed))
{
}

void PrinterClient::send(const Packet& packet) { transport_.write(packet.to_bytes()); }

std::vector<Packet> PrinterClient::recv()
{
    std::vector<Packet> out;
    packetbuf_.append(transport_.read(READ_CHUNK_BYTES));
    while (packetbuf_.size() > PACKET_HEAD_BYTES) {
        const qsizetype len = packet_size(byte_at(packetbuf_, 3));
        if (packetbuf_.size() < len) break;
        const QByteArray bytes = packetbuf_.left(len);
        Packet p = Packet::from_bytes(bytes);  // a framing error ends the command
        qCDebug(printer_log).noquote() << log_line(QStringLiteral("recv"), bytes);
        out.push_back(std::move(p));
        packetbuf_.remove(0, len);
    }
    return out;
}

std::optional<Packet> PrinterClient::transceive(std::uint8_t reqcode, const QByteArray& data, int respoffset)
{
    const int awaited = reqcode + respoffset;
    const Packet request(reqcode, data);
    const QByteArray bytes = request.to_bytes();
    qCDebug(printer_log).noquote() << log_line(QStringLiteral("send"), bytes);
    transport_.write(bytes);
    for (int attempt = 0; attempt < READS_PER_COMMAND; ++attempt) {
        std::optional<Packet> reply;
        for (Packet& p : recv()) {
            if (p.type == ERROR_REPLY_TYPE || p.type == NOT_IMPLEMENTED_TYPE) throw PrinterError(ERROR_REPLY_MESSAGE);
            if (p.type == awaited) reply = std::move(p);
        }
        if (reply) return reply;
        pause_(RETRY_PAUSE_S);
    }
    return std::nullopt;
}

Packet PrinterClient::required(std::uint8_t reqcode, const QByteArray& data, int respoffset)
{
    auto reply = transceive(reqcode, data, respoffset);
    if (!reply) throw PrinterError(NO_REPLY_MESSAGE);
    return *reply;
}

bool PrinterClient::acknowledged(std::uint8_t reqcode, const QByteArray& data, int respoffset)
{
    const Packet reply = required(reqcode, data, respoffset);
    if (reply.data.isEmpty()) throw PrinterError(UNREADABLE_REPLY_MESSAGE);
    return reply.data[0] != 0;
}

QVariant PrinterClient::get_info(InfoEnum key)
{
    const auto reply = transceive(GET_INFO, one_byte(key), key);
    if (!reply) return {};
    switch (key) {
    case DEVICESERIAL: return QString::fromLatin1(reply->data.toHex());
    case SOFTVERSION:
    case HARDVERSION: return static_cast<double>(packet_to_int(*reply)) / 100.0;
    default: return QVariant::fromValue<qulonglong>(packet_to_int(*reply));
    }
}

Heartbeat PrinterClient::heartbeat()
{
    const QByteArray d = required(HEARTBEAT, one_byte(1)).data;
    const auto b = [&](int i) { return std::optional<int>(byte_at(d, i)); };
    Heartbeat h;
    switch (d.size()) {
    case 20: h.paperstate = b(18); h.rfidreadstate = b(19); break;
    case 19: h = {b(15), b(16), b(17), b(18)}; break;
    case 13: h = {b(9), b(10), b(11), b(12)}; break;
    case 10: h.closingstate = b(8); h.powerlevel = b(9); h.rfidreadstate = b(8); break;
    case 9: h.closingstate = b(8); break;
    default: break;
    }
    return h;
}

std::optional<RfidTag> PrinterClient::get_rfid()
{
    const QByteArray d = required(GET_RFID, one_byte(1)).data;
    if (d.isEmpty()) throw PrinterError("malformed tag reply");
    if (d[0] == 0) return std::nullopt;
    qsizetype at = 0;
    const auto take = [&](qsizetype n) {
        if (n < 0 || at + n > d.size()) throw PrinterError("malformed tag reply");
        const QByteArray piece = d.mid(at, n);
        at += n;
        return piece;
    };
    const auto text = [&](const QByteArray& bytes) {
        QStringDecoder decode(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        QString s = decode(bytes);
        if (decode.hasError()) throw PrinterError("malformed tag reply");
        return s;
    };
    RfidTag tag;
    tag.uuid = QString::fromLatin1(take(8).toHex());
    tag.barcode = text(take(byte_at(take(1), 0)));
    tag.serial = text(take(byte_at(take(1), 0)));
    const QByteArray total = take(2), used = take(2);
    tag.total_len = byte_at(total, 0) << 8 | byte_at(total, 1);
    tag.used_len = byte_at(used, 0) << 8 | byte_at(used, 1);
    tag.type = byte_at(take(1), 0);
    if (at != d.size()) throw PrinterError("malformed tag reply");
    return tag;
}

bool PrinterClient::set_label_type(int n)
{
    if (n < 1 || n > 3) throw PrinterError("label type must be 1 to 3");
    return acknowledged(SET_LABEL_TYPE, one_byte(n), 16);
}

bool PrinterClient::set_label_density(int n)
{
    if (n < 1 || n > 5) throw PrinterError("print density must be 1 to 5");
    return acknowledged(SET_LABEL_DENSITY, one_byte(n), 16);
}

bool PrinterClient::start_print() { return acknowledged(START_PRINT, one_byte(1)); }
bool PrinterClient::end_print() { return acknowledged(END_PRINT, one_byte(1)); }
bool PrinterClient::start_page_print() { return acknowledged(START_PAGE_PRINT, one_byte(1)); }
bool PrinterClient::end_page_print() { return acknowledged(END_PAGE_PRINT, one_byte(1)); }
bool PrinterClient::set_dimension(int first, int second) { return acknowledged(SET_DIMENSION, u16(first) + u16(second)); }

PrintStatus PrinterClient::get_print_status()
{
    const QByteArray d = required(GET_PRINT_STATUS, one_byte(1), 16).data;
    if (d.size() != 4) throw PrinterError("malformed print status reply");
    return {byte_at(d, 0) << 8 | byte_at(d, 1), byte_at(d, 2), byte_at(d, 3)};
}

void PrinterClient::print_image(const QImage& image, int density)
{
    // A size the u16 fields cannot carry would wrap: the printer would take a
    // shorter job than was rendered and still accept its end.
    if (image.width() < 1 || image.height() < 1 || image.width() > MAX_RASTER_WIDTH_DOTS ||
        image.height() > MAX_RASTER_ROWS)
        throw PrinterError(QStringLiteral("A label of %1 x %2 dots cannot be sent to the printer (at most %3 dots wide "
                                          "and %4 rows).")
                               .arg(image.width())
                               .arg(image.height())
                               .arg(MAX_RASTER_WIDTH_DOTS)
                               .arg(MAX_RASTER_ROWS)
                               .toStdString());
    set_label_density(density);
    set_label_type(LABEL_TYPE);
    start_print();
    start_page_print();
    const RowEncoder rows(image);
    set_dimension(rows.rows(), image.width());
    for (int y = 0; y < rows.rows(); ++y) send(rows.row(y));
    end_page_print();
    pause_(END_PRINT_PAUSE_S);
    const double deadline = elapsed_() + END_PRINT_TIMEOUT_S;
    while (!end_print()) {
        if (elapsed_() >= deadline) throw PrinterError(END_PRINT_TIMEOUT_MESSAGE);
        pause_(END_PRINT_RETRY_PAUSE_S);
    }
}

}  // namespace kestrova::tavrix

#pragma once

#include "tavrix/transport.h"

#include <QByteArray>

#include <deque>
#include <vector>

namespace kestrova::test {

// A byte link with scripted reads: each read hands out the next piece (an
// empty piece is a silent read); once the script is used up every read is
// silent. Writes are kept in order.
class FakeTransport : public kestrova::tavrix::BaseTransport {
public:
    std::deque<QByteArray> replies;
    std::vector<QByteArray> written;
    int reads = 0;

    QByteArray read(int) override
    {
        ++reads;
        if (replies.empty()) return {};
        QByteArray piece = replies.front();
        replies.pop_front();
        return piece;
    }
    void write(const QByteArray& data) override { written.push_back(data); }
};

inline QByteArray hex(const char* text) { return QByteArray::fromHex(QByteArray(text).replace(' ', "")); }

}  // namespace kestrova::test

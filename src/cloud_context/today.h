#pragma once

#include <QDate>

namespace kestrova::cloud_context {

// Where "today" comes from for the date rules; tests pin it.
class Today {
public:
    virtual ~Today() = default;
    virtual QDate date() const = 0;
};

class SystemToday final : public Today {
public:
    QDate date() const override { return QDate::currentDate(); }
};

class FixedToday final : public Today {
public:
    explicit FixedToday(QDate date) : date_(date) {}
    QDate date() const override { return date_; }

private:
    QDate date_;
};

// The machine's local calendar date, read afresh on every call.
const Today& system_today();

}  // namespace kestrova::cloud_context

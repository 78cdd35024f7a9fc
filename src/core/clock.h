#pragma once

#include <QDateTime>

// Where the program reads the time of day. Tests substitute a clock they move by hand.
class Clock {
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;  // local time
};

class SystemClock final : public Clock {
public:
    QDateTime now() const override { return QDateTime::currentDateTime(); }
};

// A clock that stands still until it is moved.
class ManualClock final : public Clock {
public:
    explicit ManualClock(QDateTime start = QDateTime(QDate(2002, 11, 12), QTime(13, 15, 12)))
        : now_(start) {}
    QDateTime now() const override { return now_; }
    void set(const QDateTime& t) { now_ = t; }
    void advance_seconds(qint64 s) { now_ = now_.addSecs(s); }
    void advance_ms(qint64 ms) { now_ = now_.addMSecs(ms); }

private:
    QDateTime now_;
};

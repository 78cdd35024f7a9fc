#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

// A 50 ms timer on the user-interface thread. A tick that comes late means the thread was
// blocked; each block of more than half a second is printed as "blocked MS" once it is over,
// and the longest gap between two ticks as "longest MS" when the heartbeat ends.
class Heartbeat : public QObject {
    Q_OBJECT
public:
    explicit Heartbeat(QObject* parent = nullptr);
    ~Heartbeat() override;

private:
    void tick();

    QTimer timer_;
    QElapsedTimer since_last_;
    qint64 longest_ = 0;
};

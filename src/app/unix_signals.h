#pragma once

#include <QObject>

class QSocketNotifier;

// Turns SIGTERM, SIGINT and SIGHUP into a Qt signal on the event loop. The handler only writes the
// signal number into a socket pair; the notifier reads it on the user-interface thread.
class UnixSignals : public QObject {
    Q_OBJECT
public:
    explicit UnixSignals(QObject* parent = nullptr);
    ~UnixSignals() override;

    bool installed() const { return notifier_ != nullptr; }

Q_SIGNALS:
    void termination_requested(int signal_number);

private:
    void read_pending();

    QSocketNotifier* notifier_ = nullptr;
};

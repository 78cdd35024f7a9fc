#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

class AdrioApp;
class QSocketNotifier;

// Runs acquisition cycles back to back, as if "再取得" were pressed whenever one ends:
// first a warm-up, then, once a line arrives on standard input, the soak itself. Prints
// "ready" after the warm-up and "done ok=N failed=M" at the end, and then leaves the
// program idle, so that whoever watches can read its memory and descriptors between cycles:
// both are printed once the history has written the rows of the cycles and let go of its
// database and thread.
class SoakDriver : public QObject {
    Q_OBJECT
public:
    SoakDriver(AdrioApp& app, int warmup_cycles, int soak_cycles, QObject* parent = nullptr);

private:
    void poll();
    void cycle_ended();
    void report();
    void go_on();

    AdrioApp& app_;
    int warmup_cycles_;
    int soak_cycles_;
    int ended_ = 0;
    int ok_ = 0;
    int failed_ = 0;
    bool soaking_ = false;
    bool reporting_ = false;  // the cycles are over; waits for the history to be idle
    QTimer poll_timer_;
    QSocketNotifier* input_ = nullptr;
};

#pragma once

#include <QObject>
#include <QTimer>

#include "acquisition/acquisition.h"

// The 30-minute re-acquisition: Timer3 counts clock seconds into reload_elapsed, shows the
// minutes left and restarts the cycle at 1800.
class Scheduler : public QObject {
    Q_OBJECT
public:
    Scheduler(AppContext& ctx, AcquisitionView& view, Acquisition& acquisition, QObject* parent = nullptr);

    void set_enabled(bool enabled);  // Timer3 on or off
    bool enabled() const;
    void tick();  // the Timer3 tick, public for tests
    QTimer& timer3() { return timer3_; }

Q_SIGNALS:
    void switched_on();  // Timer3 started
private:
    AppContext& ctx_;
    AcquisitionView& view_;
    Acquisition& acquisition_;
    QTimer timer3_;
};

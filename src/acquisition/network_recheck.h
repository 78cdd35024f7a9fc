#pragma once

#include <QObject>
#include <QTimer>

#include "acquisition/reachability_source.h"

struct AppContext;
class Acquisition;
class AcquisitionView;

// While automatic re-acquisition is on, a network that comes back online starts a new
// acquisition a few seconds later, once the connection has settled, as the "再取得" button does.
class NetworkRecheck : public QObject {
    Q_OBJECT
public:
    static constexpr int kSettleMs = 3000;

    NetworkRecheck(AppContext& ctx, AcquisitionView& view, Acquisition& acquisition, ReachabilitySource& source,
                   QObject* parent = nullptr);

    QTimer& settle_timer() { return settle_; }
    // Event handlers, public so that tests can drive them one at a time.
    void reachability_changed(ReachabilitySource::Reachability reachability);
    void settled();

private:
    AppContext& ctx_;
    AcquisitionView& view_;
    Acquisition& acquisition_;
    ReachabilitySource::Reachability last_;
    QTimer settle_;
};

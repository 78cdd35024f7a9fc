/*
 * Turns changes of reachability into a new acquisition once a lost connection has stayed back for
 * the settling time. Each report is compared with the one before it and starts or stops a
 * single-shot timer, whose expiry starts the acquisition.
 */
#include "acquisition/network_recheck.h"

#include "acquisition/acquisition.h"
#include "core/app_context.h"
#include "core/text_format.h"

NetworkRecheck::NetworkRecheck(AppContext& ctx, AcquisitionView& view, Acquisition& acquisition,
                               ReachabilitySource& source, QObject* parent)
    : QObject(parent), ctx_(ctx), view_(view), acquisition_(acquisition), last_(source.reachability()), settle_(this) {
    settle_.setSingleShot(true);
    settle_.setInterval(kSettleMs);
    connect(&source, &ReachabilitySource::reachability_changed, this, &NetworkRecheck::reachability_changed);
    connect(&settle_, &QTimer::timeout, this, &NetworkRecheck::settled);
}

void NetworkRecheck::reachability_changed(ReachabilitySource::Reachability reachability) {
    using Reachability = ReachabilitySource::Reachability;
    // Stored even while automatic re-acquisition is off, so that the next comparison is with the
    // true previous state.
    const Reachability before = std::exchange(last_, reachability);
    if (reachability != Reachability::Online) {
        // A connection lost again after 2 of the 3 seconds starts nothing; the next return waits
        // the full time.
        settle_.stop();
        return;
    }
    // Only a known loss of the internet that ends counts: not the first report after start.
    const bool came_back = before == Reachability::Disconnected || before == Reachability::Local ||
                           before == Reachability::Site;
    if (came_back && ctx_.settings.auto_reload == 1) settle_.start();
}

void NetworkRecheck::settled() {
    // Checked again, since the setting can change while the timer runs.
    if (ctx_.settings.auto_reload != 1) return;
    acquisition_.start_acquisition();
    view_.append_log(text_format::log_line(ctx_.now(), QStringLiteral("ネットワークの接続が戻ったため、IPアドレスを取得し直します...")));
}

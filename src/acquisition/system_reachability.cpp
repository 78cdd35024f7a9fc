/*
 * Relays the reachability of Qt's process-wide network information object. watch() queues
 * load_backend() once, and that connects Qt's change signal directly to the one of the base class.
 */
#include "acquisition/system_reachability.h"

#include <QTimer>

namespace {

QNetworkInformation* loaded_information() {
    if (QNetworkInformation::instance() == nullptr)
        QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability);
    return QNetworkInformation::instance();
}

}  // namespace

void SystemReachability::watch() {
    if (watching_) return;
    watching_ = true;
    QTimer::singleShot(0, this, &SystemReachability::load_backend);
}

void SystemReachability::load_backend() {
    QNetworkInformation* information = loaded_information();
    if (information == nullptr) return;
    connect(information, &QNetworkInformation::reachabilityChanged, this, &ReachabilitySource::reachability_changed);
    // The backend may have known its state before the connection was made, and no change signal
    // would tell of that.
    if (information->reachability() != Reachability::Unknown) Q_EMIT reachability_changed(information->reachability());
}

ReachabilitySource::Reachability SystemReachability::reachability() const {
    // Loads nothing, so that asking before the backend is there gives Unknown.
    const QNetworkInformation* information = QNetworkInformation::instance();
    return information != nullptr ? information->reachability() : Reachability::Unknown;
}

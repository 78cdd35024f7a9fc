#include "acquisition/system_reachability.h"

namespace {

QNetworkInformation* loaded_information() {
    if (QNetworkInformation::instance() == nullptr)
        QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability);
    return QNetworkInformation::instance();
}

}  // namespace

SystemReachability::SystemReachability(QObject* parent) : ReachabilitySource(parent) {
    if (QNetworkInformation* information = loaded_information())
        connect(information, &QNetworkInformation::reachabilityChanged, this,
                &ReachabilitySource::reachability_changed);
}

ReachabilitySource::Reachability SystemReachability::reachability() const {
    const QNetworkInformation* information = QNetworkInformation::instance();
    return information != nullptr ? information->reachability() : Reachability::Unknown;
}

#pragma once

#include <QNetworkInformation>
#include <QObject>

// Where the program learns whether the system reaches the internet. The program uses the
// desktop's network information; tests use a source they switch by hand.
class ReachabilitySource : public QObject {
    Q_OBJECT
public:
    using Reachability = QNetworkInformation::Reachability;
    using QObject::QObject;

    virtual Reachability reachability() const = 0;
    // Starts listening for changes; until then none need be reported. Called when automatic
    // re-acquisition starts, the only time the program acts on them.
    virtual void watch() {}

Q_SIGNALS:
    void reachability_changed(QNetworkInformation::Reachability reachability);
};

#pragma once

#include <QObject>

// Where the program learns whether the system reaches the internet. The program watches the
// kernel's routes; tests use a source they switch by hand.
class ReachabilitySource : public QObject {
    Q_OBJECT
public:
    // Local and Site: a network without the internet, for sources that can tell.
    enum class Reachability { Unknown, Disconnected, Local, Site, Online };
    Q_ENUM(Reachability)
    using QObject::QObject;

    virtual Reachability reachability() const = 0;
    // Starts listening for changes; until then none need be reported. Called when automatic
    // re-acquisition starts, the only time the program acts on them.
    virtual void watch() {}

Q_SIGNALS:
    void reachability_changed(ReachabilitySource::Reachability reachability);
};

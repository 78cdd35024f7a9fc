#pragma once

#include "acquisition/reachability_source.h"

// The reachability the desktop reports through Qt's network information, with whichever
// backend this system has. Without one the reachability stays unknown and never changes.
//
// The backend is looked for once the event loop runs, not while the program starts: Qt loads
// every network information plugin to find it, which would hold up the window and the first
// acquisition. The reachability it then finds is reported like any change.
class SystemReachability final : public ReachabilitySource {
    Q_OBJECT
public:
    explicit SystemReachability(QObject* parent = nullptr);
    Reachability reachability() const override;

private:
    void load_backend();
};

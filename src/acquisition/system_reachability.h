#pragma once

#include "acquisition/reachability_source.h"

// The reachability the desktop reports through Qt's network information, with whichever
// backend this system has. Without one the reachability stays unknown and never changes.
//
// The backend is looked for only once watching begins, and then once the event loop runs: Qt
// loads every network information plugin to find it (and with them GLib's GIO), which would hold
// up the window and the first acquisition, and costs memory a program without automatic
// re-acquisition never needs. The reachability it then finds is reported like any change.
class SystemReachability final : public ReachabilitySource {
    Q_OBJECT
public:
    using ReachabilitySource::ReachabilitySource;
    Reachability reachability() const override;
    void watch() override;

private:
    void load_backend();

    bool watching_ = false;
};

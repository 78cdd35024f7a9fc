#pragma once

#include "acquisition/reachability_source.h"

// The reachability the desktop reports through Qt's network information, with whichever
// backend this system has. Without one the reachability stays unknown and never changes.
class SystemReachability final : public ReachabilitySource {
    Q_OBJECT
public:
    explicit SystemReachability(QObject* parent = nullptr);
    Reachability reachability() const override;
};

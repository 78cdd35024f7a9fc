#pragma once

#include <QByteArray>
#include <QList>
#include <QTimer>

#include <cstdint>

#include "acquisition/reachability_source.h"

class QSocketNotifier;
struct nlmsghdr;

// The reachability the kernel's routing table gives: Online while an IPv4 default route leads
// over an interface that is up and running, Disconnected while none does. It listens to the
// kernel's link, IPv4 address and IPv4 route changes over rtnetlink, and after each reads the
// links and the routes again; the socket never blocks and what is read is bounded.
//
// Nothing is opened until watch(), as the program acts on changes only while automatic
// re-acquisition runs; the reachability then found is reported like any change.
class RouteReachability final : public ReachabilitySource {
    Q_OBJECT
public:
    explicit RouteReachability(QObject* parent = nullptr);
    ~RouteReachability() override;

    Reachability reachability() const override { return reachability_; }
    void watch() override;
    bool watching() const { return fd_ >= 0; }

    struct Link {
        int index = 0;
        bool usable = false;  // up and running
    };
    struct DefaultRoute {
        int link = 0;
    };
    // The verdict on what the kernel reported.
    static Reachability judge(const QList<Link>& links, const QList<DefaultRoute>& routes);

private:
    enum class Dump { None, Links, Routes };

    void readable();
    void take(const nlmsghdr* message);
    void request(Dump dump);
    void read_again();
    void dump_failed();
    void report(Reachability reachability);

    int fd_ = -1;
    std::uint32_t port_id_ = 0;  // the socket's own, which the answers to its dumps carry
    QSocketNotifier* notifier_ = nullptr;
    Dump dump_ = Dump::None;
    std::uint32_t sequence_ = 0;
    bool stale_ = false;  // a change came while a dump ran
    qint64 dumped_bytes_ = 0;
    QList<Link> links_;
    QList<DefaultRoute> routes_;
    // A dump that could not be asked for or failed is asked for again after a while.
    QTimer retry_;
    Reachability reachability_ = Reachability::Unknown;
};

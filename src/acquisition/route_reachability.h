#pragma once

#include <QTimer>

#include <cstdint>

#include "acquisition/reachability_source.h"

class QSocketNotifier;
struct nlmsghdr;

// The reachability the kernel's routing gives: Online while the route the kernel would take to
// an address on the internet leaves over an interface that is up and running, Disconnected
// while there is no such route. The route is looked up as the kernel looks it up, policy rules,
// tables of their own and nexthop objects included. It listens to the kernel's link, IPv4
// address, route, rule and nexthop changes over rtnetlink, and after each asks again: the route
// for the address, then the flags of its interface. The socket never blocks and what is read is
// bounded.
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

private:
    enum class Question { None, Route, Link };

    void readable();
    void take(const nlmsghdr* message);
    void ask_route();
    void ask_link(int index);
    void send(nlmsghdr* head, Question question);
    void read_again();
    void question_failed();
    void answered(Reachability reachability);
    void report(Reachability reachability);

    int fd_ = -1;
    std::uint32_t port_id_ = 0;  // the socket's own, which the answers to its questions carry
    QSocketNotifier* notifier_ = nullptr;
    Question question_ = Question::None;
    std::uint32_t sequence_ = 0;
    bool stale_ = false;  // a change came while a question was open
    // A question that could not be asked is asked again after a while.
    QTimer retry_;
    Reachability reachability_ = Reachability::Unknown;
};

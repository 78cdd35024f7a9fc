#pragma once

#include <QTimer>

#include <functional>
#include <map>

class QObject;
class QSocketNotifier;
struct ares_channeldata;

// Drives one c-ares channel from the event loop: a notifier for each socket c-ares asks to have
// watched, and a timer for its own time-outs (a try that goes unanswered moves on to the next
// server). Give on_socket_state and this object to the channel's options; `processed` runs after
// c-ares has handled an event, outside c-ares.
class AresSockets {
public:
    AresSockets(QObject* owner, std::function<void()> processed);
    ~AresSockets();
    AresSockets(const AresSockets&) = delete;
    AresSockets& operator=(const AresSockets&) = delete;

    // After ares_init_options; nullptr before ares_destroy.
    void set_channel(ares_channeldata* channel);
    // Drops every notifier; they go later, as this may run inside one of their signals.
    void clear();
    // After a question was put to the channel: arms the timer for its time-out.
    void rearm();

    static void on_socket_state(void* self, int fd, int readable, int writable);
    // c-ares initialised for the process, once.
    static bool library_ready();

private:
    void watch(std::map<int, QSocketNotifier*>& notifiers, int fd, bool wanted, bool read);
    void process(int read_fd, int write_fd);

    QObject* owner_;
    std::function<void()> processed_;
    ares_channeldata* channel_ = nullptr;
    std::map<int, QSocketNotifier*> readers_;
    std::map<int, QSocketNotifier*> writers_;
    QTimer timeouts_;
};

#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class BackgroundWork;
class Clock;
class QProcess;
class QTimer;

// The user's command on every change of the address: run through /bin/sh -c with the
// addresses in its environment only (ADRIO_IP, ADRIO_OLD_IP, ADRIO_IP6, ADRIO_OLD_IP6,
// ADRIO_TIME, ADRIO_SERVICE), never in the command's text; no standard input; its process
// group, the shell and whatever it left behind alike, gets SIGTERM after its time and SIGKILL
// a little later. It runs once per address, or per pair of
// addresses while IPv6 is monitored: what it last ran for is kept in ddns.state.
class ChangeCommand final : public QObject {
    Q_OBJECT
public:
    using Log = std::function<void(const QString& message)>;

    static constexpr int kTimeLimitMs = 60000;
    static constexpr int kKillGraceMs = 5000;
    static constexpr int kOutputLines = 5;
    // How long going waits for the record of the last run to be written.
    static constexpr std::chrono::milliseconds kShutdownBound{2000};

    ChangeCommand(const Clock& clock, QString data_dir, QString command, QObject* parent = nullptr);
    // A command still running is killed; a record still waiting for the state file's lock
    // is waited for kShutdownBound at most, and is written on its own after.
    ~ChangeCommand() override;

    void set_log(Log log) { log_ = std::move(log); }
    void set_time_limits(int term_after_ms, int kill_after_ms);
    // For the next change; a run under way goes on with the old one.
    void set_command(QString command) { command_ = std::move(command); }
    const QString& command() const { return command_; }

    // What a change hands the command. Without IPv6 monitoring the IPv6 side is empty.
    struct Change {
        QString ip;
        QString old_ip;  // empty or not an address: none
        bool ipv6_monitored = false;
        QString ip6;      // empty: none
        QString old_ip6;  // empty or not an address: none
        QString service;
    };

    // A change to `ip` from `old_ip` (empty or not an address: none), learnt from `service`.
    void address_changed(const QString& ip, const QString& old_ip, const QString& service);
    void address_changed(const Change& change);

    // Commands whose shell or anything it started still runs.
    int running_count() const { return static_cast<int>(runs_.size()); }

Q_SIGNALS:
    void finished();

private:
    struct Run;
    void start(const Change& change);
    void on_output(Run& run);
    void on_finished(Run& run);
    void retire(Run& run);
    void signal_group(Run& run, int signal_number);
    void remember(const QString& ip, const QString& ip6, bool with_ip6);
    void log(const QString& message);

    const Clock& clock_;
    QString data_dir_;
    QString command_;
    Log log_;
    int term_after_ms_ = kTimeLimitMs;
    int kill_after_ms_ = kKillGraceMs;
    QString last_ip_;
    QString last_ip6_;
    bool last_ip_known_ = false;
    std::vector<std::unique_ptr<Run>> runs_;
    std::vector<std::unique_ptr<Run>> retired_;
    // The writers one at a time, and none after a later one: the file ends with the last change.
    struct WriteOrder {
        std::mutex mutex;
        quint64 written = 0;
    };
    std::shared_ptr<WriteOrder> write_order_ = std::make_shared<WriteOrder>();
    quint64 writes_ = 0;
    std::unique_ptr<BackgroundWork> writers_;  // last: it goes first
};

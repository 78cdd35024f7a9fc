#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A session bus of the test's own (never the user's), with no service files, so that nothing
// is ever started on it but what the test starts itself.
class PrivateBus {
public:
    PrivateBus() = default;
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;
    ~PrivateBus();

    bool start();
    QString address() const { return address_; }
    // A folder that lives as long as the bus, for the stand-ins' files.
    QString file_path(const QString& name) const { return dir_.filePath(name); }
    // The environment of a process that is to use this bus as its session bus.
    QProcessEnvironment environment() const;
    // Makes this bus the session bus of the calling process: only before anything in it has
    // connected to a session bus, which Qt keeps for the life of the process.
    void become_session_bus_of_this_process() const;
    // Whether the session bus that this process uses is this bus, asked of both daemons
    // without leaving a trace on either.
    bool is_session_bus_of_this_process() const;

private:
    QTemporaryDir dir_;
    QProcess daemon_;
    QString address_;
};

// A stand-in service in Python (tests/servers/), on a private bus, that prints "READY" once
// its name is owned.
class BusService {
public:
    BusService() = default;
    BusService(const BusService&) = delete;
    BusService& operator=(const BusService&) = delete;
    ~BusService() { stop(); }

    bool start(const PrivateBus& bus, const QString& script, const QStringList& arguments = {});
    bool start(const QProcessEnvironment& environment, const QString& script, const QStringList& arguments);
    void stop();
    // A command for the stand-in on its standard input; waits for its "DONE".
    bool command(const QByteArray& line);

private:
    QProcess process_;
};

/*
 * Runs a private dbus-daemon and Python services as child processes, and talks to both through
 * lines on their standard output. PrivateBus::start() has to succeed before environment() or the
 * session bus methods are used, because the address comes from the daemon's first line. BusService
 * waits for "READY" at the start and then for one "DONE" per command, so its commands run strictly
 * one after another.
 */
#include "support/private_bus.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QFile>

namespace {

// Does nothing for a process that was never started or has already ended, so it can be called
// repeatedly.
void end(QProcess& process) {
    if (process.state() == QProcess::NotRunning) return;
    process.kill();
    process.waitForFinished(10000);
}

}  // namespace

PrivateBus::~PrivateBus() { end(daemon_); }

bool PrivateBus::start() {
    const QString config = dir_.filePath(QStringLiteral("bus.conf"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly)) return false;
    // "unix:dir" lets the daemon choose the socket's name inside the folder, so the full address
    // is known only from what it prints. The policy lets every client own names, send and receive.
    file.write(QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                              "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                              "<busconfig><type>session</type><listen>unix:dir=%1</listen><auth>EXTERNAL</auth>"
                              "<policy context=\"default\"><allow send_destination=\"*\"/><allow receive_sender=\"*\"/><allow own=\"*\"/>"
                              "</policy></busconfig>\n")
                   .arg(dir_.path())
                   .toUtf8());
    file.close();
    // --nofork keeps the daemon a direct child, so that killing the QProcess ends it.
    daemon_.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--config-file=") + config,
                                                  QStringLiteral("--print-address"), QStringLiteral("--nofork")});
    if (!daemon_.waitForStarted(10000)) return false;
    // A single read may bring only part of the line. The 20 seconds apply to each wait, and a
    // daemon that exits ends the loop with false.
    while (!daemon_.canReadLine())
        if (!daemon_.waitForReadyRead(20000)) return false;
    address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
    return !address_.isEmpty();
}

QProcessEnvironment PrivateBus::environment() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address_);
    return env;
}

void PrivateBus::become_session_bus_of_this_process() const {
    qputenv("DBUS_SESSION_BUS_ADDRESS", address_.toUtf8());
}

bool PrivateBus::is_session_bus_of_this_process() const {
    // GetId returns an id that is unique to each running bus; an error reply gives an empty
    // string.
    const auto bus_id = [](const QDBusConnection& connection) {
        const QDBusMessage reply = connection.call(QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetId")));
        return reply.type() == QDBusMessage::ReplyMessage ? reply.arguments().value(0).toString() : QString();
    };
    const QString name = QStringLiteral("private-bus-check");
    // The check connects under a name of its own and drops that connection afterwards, leaving the
    // session connection alone.
    const QString own = bus_id(QDBusConnection::connectToBus(address_, name));
    QDBusConnection::disconnectFromBus(name);
    const QDBusConnection session = QDBusConnection::sessionBus();
    // Without the test for an empty id, two failed calls would compare equal and pass as the same
    // bus.
    return session.isConnected() && !own.isEmpty() && bus_id(session) == own;
}

bool BusService::start(const PrivateBus& bus, const QString& script, const QStringList& arguments) {
    return start(bus.environment(), script, arguments);
}

bool BusService::start(const QProcessEnvironment& environment, const QString& script, const QStringList& arguments) {
    process_.setProcessEnvironment(environment);
    // The script's errors go to the test's own error output, which leaves standard output to the
    // READY and DONE lines alone.
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start(QStringLiteral("/usr/bin/python3"),
                   QStringList{QStringLiteral(ADRIO_TEST_SERVERS_DIR "/") + script} + arguments);
    if (!process_.waitForStarted(10000)) return false;
    while (!process_.canReadLine())
        if (!process_.waitForReadyRead(20000)) return false;
    return process_.readLine().trimmed() == "READY";
}

void BusService::stop() { end(process_); }

// The next line the script prints is taken as the answer, so it must print exactly one per
// command. Any text other than "DONE" gives false.
bool BusService::command(const QByteArray& line) {
    process_.write(line + '\n');
    while (!process_.canReadLine())
        if (!process_.waitForReadyRead(20000)) return false;
    return process_.readLine().trimmed() == "DONE";
}

#pragma once

#include <QString>
#include <QStringList>

// Network namespaces for tests that set up interfaces, addresses and routes of their own.
// A test program calls network_namespace::prepare() first thing in main(), while it has one
// thread: without root it then lives in a user namespace of its own, where it is root. Each
// test then takes a fresh network namespace for the window's thread (and every process it
// starts), with nothing in it but a loopback interface that is down.
namespace network_namespace {

bool prepare();
// A fresh network namespace; false, with the reason, where the system allows none.
bool fresh(QString* why);
// Runs each command (`ip …`) in the current network namespace; false, with the failing
// command and its output, at the first that fails.
bool run(const QStringList& commands, QString* why);

}  // namespace network_namespace

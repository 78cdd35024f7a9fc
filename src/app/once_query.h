#pragma once

#include <QString>
#include <QStringList>

#include "acquisition/service_profile.h"

class Clock;

// `adrio --once`: one acquisition cycle of the saved service, or of the one named, with its
// retries, and nothing else. The settings files are read, never written; no lock is taken;
// nothing is shown, copied, saved, written, mailed or uploaded.
class OnceQuery {
public:
    struct Outcome {
        int exit_code = 1;  // 0: the address was obtained
        QString output;     // the address and a line end
        QString errors;     // the communication log of a failed query
    };

    // An empty service asks the saved one.
    OnceQuery(QString program_dir, const Clock& clock, QString service, ServiceEndpoints endpoints = {});

    // Runs the cycle on an event loop of its own until it ends; needs a core application.
    Outcome run();

private:
    QString program_dir_;
    const Clock& clock_;
    QString service_;
    ServiceEndpoints endpoints_;
};

// One reading of the IPv6 address from the source adrio.conf names (the interface when it
// names none), whether or not monitoring is on. Reads, never writes.
struct Ipv6Once {
    QString address;      // empty: the reading failed
    QString failure;      // why, one line
    QStringList problems;  // what adrio.conf could not be read for
};
Ipv6Once read_ipv6_once(const QString& program_dir, const ServiceEndpoints& endpoints = {});

// `adrio --once -6`: one reading of the IPv6 address from the source adrio.conf names (the
// interface when it names none), whether or not monitoring is on. Reads, never writes.
OnceQuery::Outcome query_ipv6_once(const QString& program_dir, const ServiceEndpoints& endpoints = {});

// The program's --once: a core application without any window, the query, its outcome on
// standard output and standard error; returns the exit code.
int run_once_query(int argc, char** argv, const QString& service, bool ipv6 = false);

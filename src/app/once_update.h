#pragma once

#include <QString>

#include "acquisition/service_profile.h"
#include "ddns/ddns_entry.h"
#include "ddns/ddns_http.h"
#include "ddns/ddns_updater.h"

class Clock;
class SecretStore;

// `adrio --once --update`: the address once, as --once takes it (the IPv6 one too, as --once -6
// reads it, when an entry asks for it), then every dynamic DNS entry that is due. One line per switched-on entry on standard output; nothing is written but
// ddns.state, under its own lock; no window lock is taken.
class OnceUpdate {
public:
    struct Outcome {
        int exit_code = 1;  // 0: every entry succeeded or had nothing to do
        QString output;     // "NAME: 更新しました", "NAME: 変更なし", "NAME: 失敗: ..."
        QString errors;     // the communication log of a failed acquisition
    };

    // An empty service asks the saved one; a null store: no entry has a secret.
    OnceUpdate(QString program_dir, const Clock& clock, QString service, SecretStore* secrets = nullptr,
               ServiceEndpoints endpoints = {}, DdnsEndpoints ddns_endpoints = {});

    // Runs on event loops of its own; needs a core application.
    Outcome run();

private:
    DdnsAddresses addresses(const QString& ip, const DdnsConfig& config) const;

    QString program_dir_;
    const Clock& clock_;
    QString service_;
    SecretStore* secrets_;
    ServiceEndpoints endpoints_;
    DdnsEndpoints ddns_endpoints_;
};

int run_once_update(int argc, char** argv, const QString& service);

#pragma once

#include <QList>

#include <functional>

#include "ddns/ddns_entry.h"
#include "notify/change_receiver.h"

class DdnsUpdater;

// The dynamic DNS entries, told every address acquired; each entry decides what is due. The
// sections of adrio.conf that could not be used are told in the log of the first acquisition,
// which the start of its cycle does not clear.
class DdnsReceiver final : public ChangeReceiver {
public:
    // `updater`: null while no entry is configured.
    DdnsReceiver(std::function<DdnsUpdater*()> updater, QList<DdnsProblem> problems, ReceiverLog log);
    bool on_change(const AddressChange& change) override;

private:
    std::function<DdnsUpdater*()> updater_;
    QList<DdnsProblem> problems_;
    ReceiverLog log_;
};

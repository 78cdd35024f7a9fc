#pragma once

#include <QList>

#include <functional>
#include <memory>
#include <vector>

#include "ddns/ddns_entry.h"
#include "notify/mail_receiver.h"
#include "notify/receiver_list.h"

struct AppContext;
class ChangeCommand;
class ChangeNotice;
class DdnsUpdater;
class HistoryRecorder;
class PageUploadReceiver;

// Every receiver of the acquisitions, in the one list they act in.
class Receivers {
public:
    // What the receivers reach; a getter answers null while its object is not made.
    struct Sources {
        AppContext& ctx;
        ChangeNotice& notice;
        ReceiverLog log;
        MailReceiver::Send mail;
        std::function<DdnsUpdater*()> ddns = [] { return nullptr; };
        QList<DdnsProblem> ddns_problems = {};
        std::function<ChangeCommand*()> change_command = [] { return nullptr; };
        std::function<HistoryRecorder*()> history = [] { return nullptr; };
    };

    explicit Receivers(Sources sources);
    ~Receivers();

    const ReceiverList& list() const { return list_; }
    PageUploadReceiver& page_upload() { return *page_upload_; }
    MailReceiver& mail() { return *mail_; }

private:
    template <class R>
    R* add(QString name, ReceiverList::Reach reach, ReceiverList::IfNotStarted if_not_started, std::unique_ptr<R> receiver);

    std::vector<std::unique_ptr<ChangeReceiver>> owned_;
    ReceiverList list_;
    PageUploadReceiver* page_upload_ = nullptr;
    MailReceiver* mail_ = nullptr;
};

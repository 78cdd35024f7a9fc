/*
 * Builds the receivers and enters them in one list, whose order is the order of the add calls.
 * Each entry carries a name, its reach and what happens if the receiver does not start. The list
 * holds plain pointers, while owned_ keeps the objects alive.
 */
#include "app/receivers.h"

#include "notify/command_receiver.h"
#include "notify/ddns_receiver.h"
#include "notify/history_receiver.h"
#include "notify/notice_receiver.h"
#include "notify/page_upload_receiver.h"

Receivers::Receivers(Sources s) {
    using Reach = ReceiverList::Reach;
    using IfNotStarted = ReceiverList::IfNotStarted;
    // In the order they act on a change. Before any of them, the output file: a failed write
    // ends the handling of the change (notify/change_handler.h).
    add(QStringLiteral("ddns"), Reach::EveryAcquisition, IfNotStarted::GoOn,
        std::make_unique<DdnsReceiver>(s.ddns, s.ddns_problems, s.log));
    add(QStringLiteral("command"), Reach::EveryChange, IfNotStarted::GoOn,
        std::make_unique<CommandReceiver>(s.change_command));
    add(QStringLiteral("notice"), Reach::ChangeWhenAutoReload, IfNotStarted::GoOn,
        std::make_unique<NoticeReceiver>(s.ctx, s.notice, s.log));
    // The one receiver here that does not use GoOn. Its typed pointer is kept for page_upload().
    page_upload_ = add(QStringLiteral("page"), Reach::ChangeWhenAutoReload, IfNotStarted::StopAndKeepPrevious,
                       std::make_unique<PageUploadReceiver>(s.ctx, s.log));
    mail_ = add(QStringLiteral("mail"), Reach::ChangeWhenAutoReload, IfNotStarted::GoOn,
                std::make_unique<MailReceiver>(s.ctx, s.mail));
    add(QStringLiteral("history"), Reach::NoChange, IfNotStarted::GoOn,
        std::make_unique<HistoryReceiver>(s.ctx, s.history));
}

// Members go in reverse order of declaration, so the list of plain pointers is gone before the
// receivers it points to.
Receivers::~Receivers() = default;

template <class R>
R* Receivers::add(QString name, ReceiverList::Reach reach, ReceiverList::IfNotStarted if_not_started,
                  std::unique_ptr<R> receiver) {
    // Taken before the move below empties `receiver`; the object itself stays where it is, so the
    // pointer remains valid in the list and for the caller.
    R* added = receiver.get();
    list_.add({std::move(name), added, reach, if_not_started});
    owned_.push_back(std::move(receiver));
    return added;
}

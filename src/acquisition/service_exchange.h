#pragma once

#include <QObject>
#include <QString>

#include "acquisition/service_profile.h"
#include "net/failure_cause.h"

// One question to a text or DNS service and its answer, on the event loop. After start()
// exactly one of replied() and failed() follows, unless cancel() comes first; nothing is
// delivered from inside start() or cancel().
class ServiceExchange : public QObject {
    Q_OBJECT
public:
    // Reply texts are kept up to this many bytes; the rest is dropped unread.
    static constexpr qsizetype kReplyLimitBytes = 64 * 1024;

    using QObject::QObject;

    virtual void start(const ServiceProfile& profile) = 0;
    // Abandons the exchange under way, if any; harmless when none is.
    virtual void cancel() = 0;

Q_SIGNALS:
    void request_sent();
    // The service answered: the reply as the response pane shows it, and the part of it that
    // should hold the address (the body of a successful HTTP reply, the address of a DNS answer).
    // `cause` says why an answer can hold no address ("HTTP 503"); empty when it may.
    void replied(const QString& reply_text, const QString& payload, const QString& cause);
    // No answer: refused, unreachable, the certificate not trusted, or the time limit passed;
    // `cause` says which, in the words of the log.
    void failed(const QString& cause);
};

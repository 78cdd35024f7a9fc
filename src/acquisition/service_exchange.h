#pragma once

#include <QObject>
#include <QString>

#include <cerrno>

#include "acquisition/service_profile.h"

// Why an exchange brought no address, as the communication log names it.
namespace failure_cause {
inline const QString kNoAnswer = QStringLiteral("応答がありません");
inline const QString kRefused = QStringLiteral("接続を拒否されました");
inline const QString kUnreachable = QStringLiteral("接続先に到達できません");
inline const QString kNetworkUnreachable = QStringLiteral("ネットワークに到達できません");
inline const QString kNameNotResolved = QStringLiteral("名前解決に失敗しました");
inline const QString kCertificate = QStringLiteral("証明書を確認できません: ");
inline const QString kUntrustedIssuer = QStringLiteral("信頼されていない発行者");
inline const QString kNameMismatch = QStringLiteral("名前が一致しない");
inline const QString kExpired = QStringLiteral("期限切れ");
inline const QString kNotYetValid = QStringLiteral("有効期間の前");

// A connection that could not be made, by the system's error for it.
inline QString of_connect_error(int error) {
    switch (error) {
    case ECONNREFUSED: return kRefused;
    case ETIMEDOUT: return kNoAnswer;
    case ENETUNREACH: return kNetworkUnreachable;
    default: return kUnreachable;
    }
}
}  // namespace failure_cause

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

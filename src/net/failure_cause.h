#pragma once

#include <QString>

#include <cerrno>

// Why an exchange with a server brought no answer, as the communication log names it.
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

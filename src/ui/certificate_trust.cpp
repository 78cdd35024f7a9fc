/*
 * Words the certificate part of a connection test's message boxes and records the user's consent.
 * why_not() decides whether trusting could help at all; refusal() turns its reason into text for a
 * failure box, while ask() offers the choice and registers the certificate on a yes. ask() does
 * not call why_not() itself, so that check belongs to its caller.
 */
#include "ui/certificate_trust.h"

#include "core/program_version.h"
#include "core/server_certificate.h"
#include "notify/trusted_certificates.h"
#include "platform/platform.h"

namespace certificate_trust {

namespace {

QString shown(const QString& text) {
    const QString line = ServerCertificate::plain_text(text);
    return line.isEmpty() ? QStringLiteral("(なし)") : line;
}

QString shown_time(const QDateTime& time) {
    return time.isValid() ? time.toLocalTime().toString(QStringLiteral("yyyy/MM/dd HH:mm:ss")) : QStringLiteral("(不明)");
}

}  // namespace

QString why_not(const ServerCertificate& certificate, const QDateTime& now) {
    // The name is tested before the dates, so a certificate that fails both is explained by its
    // name.
    if (!certificate.name_matches)
        return QStringLiteral("この証明書は接続先のサーバー名に対して発行されたものではないため、信頼しても使えません。");
    if (!certificate.valid_at(now)) return QStringLiteral("この証明書は有効期間外のため、信頼しても使えません。");
    return {};
}

QString details(const ServerCertificate& certificate) {
    // One arg() call fills all the places in a single pass, so a subject that itself contains "%4"
    // is shown as it is instead of taking in a later value.
    return QStringLiteral("発行先: %1\r発行者: %2\r有効期間: %3 ～ %4\rSHA256: %5")
        .arg(shown(certificate.subject), shown(certificate.issuer), shown_time(certificate.not_before),
             shown_time(certificate.not_after), certificate.sha256_fingerprint());
}

bool ask(Platform& platform, QWidget* parent, const AppContext& ctx, const ServerCertificate& certificate) {
    const Platform::Answer answer = platform.message_box(
        parent, Platform::Icon::Question, program_version::kProductName,
        QStringLiteral("サーバーの証明書を確認できません。この証明書を信頼しますか？\r\r") + details(certificate) +
            QStringLiteral("\r\r「はい」を選ぶと、この証明書だけを信頼して、もう一度テストします。"),
        Platform::Buttons::YesNo);
    if (answer != Platform::Answer::Yes) return false;
    // An empty string means the certificate was added; otherwise the text goes into a second box
    // and the caller gets false, as after a no.
    if (const QString error = trust_certificate(ctx, certificate); !error.isEmpty()) {
        platform.message_box(parent, Platform::Icon::Warning, program_version::kProductName,
                             QStringLiteral("証明書を登録できませんでした。\r") + error, Platform::Buttons::Ok);
        return false;
    }
    return true;
}

QString refusal(const ServerCertificate& certificate, const QDateTime& now) {
    // Tested first, as an absent certificate has no name or dates to judge.
    if (certificate.is_null()) return {};
    const QString why = why_not(certificate, now);
    if (why.isEmpty()) return {};
    return QStringLiteral("\r\rサーバーの証明書を確認できません。") + why + QStringLiteral("\r\r") + details(certificate);
}

}  // namespace certificate_trust

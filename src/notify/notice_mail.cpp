#include "notify/notice_mail.h"

#include <exception>
#include <functional>
#include <optional>

#include "acquisition/acquisition_view.h"
#include "core/app_context.h"
#include "core/program_version.h"
#include "core/text_format.h"
#include "notify/address_change.h"
#include "notify/mail_component.h"
#include "notify/send_mail.h"
#include "notify/trusted_certificates.h"
#include "notify/templates.h"
#include "platform/busy_cursor.h"
#include "platform/platform.h"
#include "secrets/secret_store.h"

namespace {

const QString kCrLf = QStringLiteral("\r\n");
// Both outcome messages bring their own leading blank.
const QString kSent = QStringLiteral(" メール送信に成功しました\uFF0E\uFF0E\uFF0E");
const QString kFailed = QStringLiteral(" メール送信に失敗しました\uFF0E\uFF0E\uFF0E");
const QString kServerReply = QStringLiteral("サーバーの応答: ");
const QString kPlainPasswordRefused =
    QStringLiteral(" メールを送信しませんでした: ユーザー名があるときは暗号化なし (security = none) では送信しません");

const QString kPasswordKey = QStringLiteral("mail/password");

struct Mail {
    QString subject;
    QString body;
};

// A mail as it was composed, to go out once its password is known.
struct Outgoing {
    QString server;
    QString recipients;
    QString sender;
    Mail mail;
    bool learn_certificate = false;
};

// The mail dialog asks for addresses separated by "，"; "," has always worked as well.
QString tab_separated(QString addresses) { return addresses.replace(u',', u'\t').replace(u'\uFF0C', u'\t'); }

Mail error_mail(const AppContext& ctx, const QString& log) {
    const QString& nick = ctx.settings.mail_nick;
    QString body = nick.isEmpty() ? QString() : QStringLiteral("[") + nick + QStringLiteral("]の");
    body += QStringLiteral("IPアドレスの取得に失敗しました。") + kCrLf;
    body += QString(41, u'-') + kCrLf;
    body += QStringLiteral("[通信ログ]") + kCrLf;
    body += text_format::date_text(ctx.now()) + kCrLf;
    body += log;
    return {QStringLiteral("IPアドレス取得エラー - アドリオ自動送信"), body};
}

// The mail that `change`, or the present state without one, calls for: none after a failure
// while error mails are off.
std::optional<Mail> mail_due(AppContext& ctx, const AcquisitionView& view, const AddressChange* change) {
    if ((change ? change->ip : ctx.state.current_ip) == kFailureMarker) {
        if (ctx.settings.mail_err_chk == 0) return std::nullopt;
        return error_mail(ctx, view.log_text());
    }
    const templates::ChangeMail mail =
        change ? templates::compose_change_mail(ctx, *change) : templates::compose_change_mail(ctx);
    return Mail{mail.subject, mail.body};
}

bool component_can_start(const MailHooks& hooks) { return hooks.can_start ? hooks.can_start() : mail_component_can_start(); }

MailAccount mail_account(const AppContext& ctx, const QString& password) {
    return {ctx.extended.mail, password, trusted_certificates_path(ctx)};
}

// The component's result, or nothing when it could not be started or called.
std::optional<MailResult> call_component(AppContext& ctx, Platform& platform, const Outgoing& out,
                                         const QString& password) {
    const MailHooks& hooks = ctx.mail_hooks;
    if (!component_can_start(hooks)) return std::nullopt;
    const Mail& mail = out.mail;
    BusyCursor busy(platform);
    try {
        if (hooks.send)
            return MailResult{hooks.send(out.server, out.recipients, out.sender, mail.subject, mail.body, QString()), {}, {}};
        SendMailOptions options;
        options.learn_certificate = out.learn_certificate;
        return send_mail(out.server, out.recipients, out.sender, mail.subject, mail.body, mail_account(ctx, password),
                         options);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void log_outcome(const AppContext& ctx, AcquisitionView& view, const QString& message) {
    view.append_log(text_format::time_text(ctx.now()) + message + kCrLf);
}

void report_component_missing(Platform& platform) {
    platform.message_box(nullptr, Platform::Icon::Critical, program_version::kProductName,
                         QStringLiteral("[BSMTP.DLL]のロードに失敗しました。\r"
                                        "アドリオが正しくインストールされていない可能性があります！"),
                         Platform::Buttons::Ok);
}

}  // namespace

QString notice_mail_recipients(const QString& mail_to, const QString& mail_bcc) {
    if (mail_bcc.isEmpty()) return tab_separated(mail_to);
    return tab_separated(mail_to) + QStringLiteral("\tbcc\t") + tab_separated(mail_bcc);
}

namespace {

void refuse(AppContext& ctx, AcquisitionView& view, const QString& why) {
    const QString line = QStringLiteral(" メールを送信しませんでした: ") + why;
    ctx.mail_send_failed = 1;
    ctx.mail_failure_detail = line.trimmed();
    log_outcome(ctx, view, line);
}

void deliver(AppContext& ctx, AcquisitionView& view, Platform& platform, const Outgoing& out) {
    QString password;
    if (!ctx.extended.mail.user.isEmpty() && ctx.secrets != nullptr) {
        password = ctx.secrets->value(kPasswordKey);
        // Never an empty password in place of one that could not be read.
        if (const QString why = ctx.secrets->why_missing(kPasswordKey); password.isEmpty() && !why.isEmpty()) {
            refuse(ctx, view, why);
            return;
        }
    }
    const std::optional<MailResult> result = call_component(ctx, platform, out, password);
    if (!result) {
        // mail_send_failed keeps the outcome of the last call that returned.
        log_outcome(ctx, view, kFailed);
        report_component_missing(platform);
        return;
    }
    const bool sent = result->failure.isEmpty();
    ctx.mail_send_failed = sent ? 0 : 1;
    ctx.mail_failure_detail = result->server_reply.isEmpty() ? QString() : kServerReply + result->server_reply;
    ctx.mail_unverified_certificate = result->unverified_certificate;
    log_outcome(ctx, view, sent ? kSent : kFailed);
    if (!ctx.mail_failure_detail.isEmpty()) view.append_log(ctx.mail_failure_detail + kCrLf);
}

void send_mail_of(AppContext& ctx, AcquisitionView& view, Platform& platform, const AddressChange* change,
                  bool learn_certificate, std::function<void()> ended) {
    ctx.mail_unverified_certificate = {};
    const std::optional<Mail> mail = mail_due(ctx, view, change);
    const MailExtras& extras = ctx.extended.mail;
    if (mail && !extras.user.isEmpty() && extras.security == MailSecurity::None) {
        // Only a hand-written adrio.conf gets here; the settings window does not save it.
        ctx.mail_send_failed = 1;
        ctx.mail_failure_detail = kPlainPasswordRefused.trimmed();
        log_outcome(ctx, view, kPlainPasswordRefused);
    } else if (mail) {
        // Composed now, with the addresses of this moment; sent once the password is known.
        const Settings& s = ctx.settings;
        Outgoing out{s.mail_smtp, notice_mail_recipients(s.mail_to, s.mail_bcc), s.mail_from, *mail, learn_certificate};
        if (!extras.user.isEmpty() && ctx.secrets != nullptr) {
            // The store outlives nothing it calls back into: it goes before the window and the context.
            AppContext* context = &ctx;
            AcquisitionView* shown = &view;
            Platform* desktop = &platform;
            ctx.secrets->prefetch(kPasswordKey, [context, shown, desktop, out = std::move(out), ended = std::move(ended)] {
                deliver(*context, *shown, *desktop, out);
                if (ended) ended();
            });
            return;
        }
        deliver(ctx, view, platform, out);
    }
    if (ended) ended();
}

}  // namespace

void send_notice_mail(AppContext& ctx, AcquisitionView& view, Platform& platform, bool learn_certificate,
                      std::function<void()> ended) {
    send_mail_of(ctx, view, platform, nullptr, learn_certificate, std::move(ended));
}

void send_change_mail(AppContext& ctx, AcquisitionView& view, Platform& platform, const AddressChange& change) {
    send_mail_of(ctx, view, platform, &change, false, {});
}

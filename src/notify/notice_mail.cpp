#include "notify/notice_mail.h"

#include <chrono>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "core/communication_log.h"
#include "core/app_context.h"
#include "core/background_work.h"
#include "core/program_version.h"
#include "core/text_format.h"
#include "acquisition/address_change.h"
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

// The mail sent from a worker thread: the component's result, or nothing when the call could
// not be made.
std::optional<MailResult> send_on_worker(const Outgoing& out, const MailAccount& account) {
    try {
        SendMailOptions options;
        options.learn_certificate = out.learn_certificate;
        return send_mail(out.server, out.recipients, out.sender, out.mail.subject, out.mail.body, account, options);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The mail dialog asks for addresses separated by "，"; "," has always worked as well.
QString tab_separated(QString addresses) { return addresses.replace(u',', u'\t').replace(u'\uFF0C', u'\t'); }

Mail error_mail(const AppContext& ctx, const QString& log) {
    // With the nickname "home" the body opens with "[home]の"; without one it starts at the
    // sentence itself.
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
std::optional<Mail> mail_due(AppContext& ctx, const CommunicationLog& log, const AddressChange* change) {
    if ((change ? change->ip : ctx.state.current_ip) == kFailureMarker) {
        if (ctx.settings.mail_err_chk == 0) return std::nullopt;
        return error_mail(ctx, log.log_text());
    }
    const templates::ChangeMail mail =
        change ? templates::compose_change_mail(ctx, *change) : templates::compose_change_mail(ctx);
    return Mail{mail.subject, mail.body};
}

// A can_start hook replaces the real check, which is then not run at all.
bool component_can_start(const MailHooks& hooks) { return hooks.can_start ? hooks.can_start() : mail_component_can_start(); }

MailAccount mail_account(const AppContext& ctx, const QString& password) {
    return {ctx.extended.mail, password, trusted_certificates_path(ctx)};
}

void log_outcome(const AppContext& ctx, CommunicationLog& log, const QString& message) {
    log.append_log(text_format::time_text(ctx.now()) + message + kCrLf);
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

// The notice mails of one program, one at a time in the order asked for: a mail goes out on a
// worker thread, and the next is taken once everything that follows the one before is done.
// It keeps the outcome of the last mail that reached the component, which an outcome without
// one of its own carries on.
class MailQueue final {
public:
    // A send still waiting for its server when the program ends is left to its own time limit.
    static constexpr std::chrono::milliseconds kShutdownBound{1500};

    explicit MailQueue(AppContext& ctx) : ctx_(ctx) {}

    void post(CommunicationLog& log, Platform& platform, const AddressChange* change, bool learn_certificate,
              MailEnded ended);
    bool pending() const { return !letters_.empty(); }

private:
    // A mail asked for, waiting its turn.
    struct Letter {
        enum class Kind { NoneDue, Refused, Send };
        Kind kind = Kind::NoneDue;
        CommunicationLog* log = nullptr;
        Platform* platform = nullptr;
        Outgoing out;
        QString refusal;  // Refused: the log line
        bool password_known = true;
        MailEnded ended;
    };

    void pump();
    // Takes the letter at the front; false when it is now on its way and ends later.
    bool take(Letter& letter);
    void refuse(Letter& letter, const QString& line);
    void component_missing(Letter& letter);
    void returned(Letter& letter, const MailResult& result);
    void end(Letter& letter, const ServerCertificate& certificate = {});

    AppContext& ctx_;
    std::deque<Letter> letters_;
    bool on_its_way_ = false;  // the front letter is with a worker
    bool pumping_ = false;
    bool last_failed_ = false;
    QString last_failure_detail_;
    BackgroundWork work_{kShutdownBound};
    std::shared_ptr<MailQueue*> self_ = std::make_shared<MailQueue*>(this);
};

void MailQueue::post(CommunicationLog& log, Platform& platform, const AddressChange* change, bool learn_certificate,
                      MailEnded ended) {
    Letter letter;
    letter.log = &log;
    letter.platform = &platform;
    letter.ended = std::move(ended);
    const std::optional<Mail> mail = mail_due(ctx_, log, change);
    const MailExtras& extras = ctx_.extended.mail;
    if (mail && !extras.user.isEmpty() && extras.security == MailSecurity::None) {
        // Only a hand-written adrio.conf gets here; the settings window does not save it.
        letter.kind = Letter::Kind::Refused;
        letter.refusal = kPlainPasswordRefused;
    } else if (mail) {
        // Composed now, with the addresses of this moment; sent once the password is known.
        const Settings& s = ctx_.settings;
        letter.kind = Letter::Kind::Send;
        letter.out = {s.mail_smtp, notice_mail_recipients(s.mail_to, s.mail_bcc), s.mail_from, *mail, learn_certificate};
        letter.password_known = extras.user.isEmpty() || ctx_.secrets == nullptr;
    }
    const bool ask_for_password = !letter.password_known;
    letters_.push_back(std::move(letter));
    if (ask_for_password) {
        // The store outlives nothing it calls back into: it goes before the window and the context.
        Letter* waiting = &letters_.back();  // a deque keeps its elements where they are
        std::weak_ptr<MailQueue*> alive = self_;
        ctx_.secrets->prefetch(kPasswordKey, [alive, waiting] {
            const auto self = alive.lock();
            if (!self) return;
            waiting->password_known = true;
            (*self)->pump();
        });
    }
    pump();
}

void MailQueue::pump() {
    // A message box or an `ended` may ask for the next mail meanwhile: it waits for this loop.
    if (pumping_) return;
    pumping_ = true;
    while (!on_its_way_ && !letters_.empty() && letters_.front().password_known) {
        if (!take(letters_.front())) {
            on_its_way_ = true;
            break;
        }
        letters_.pop_front();
    }
    pumping_ = false;
}

bool MailQueue::take(Letter& letter) {
    switch (letter.kind) {
        case Letter::Kind::NoneDue: end(letter); return true;
        case Letter::Kind::Refused: refuse(letter, letter.refusal); return true;
        case Letter::Kind::Send: break;
    }
    QString password;
    if (!ctx_.extended.mail.user.isEmpty() && ctx_.secrets != nullptr) {
        password = ctx_.secrets->value(kPasswordKey);
        // Never an empty password in place of one that could not be read.
        if (const QString why = ctx_.secrets->why_missing(kPasswordKey); password.isEmpty() && !why.isEmpty()) {
            refuse(letter, QStringLiteral(" メールを送信しませんでした: ") + why);
            return true;
        }
    }
    const MailHooks& hooks = ctx_.mail_hooks;
    if (!component_can_start(hooks)) {
        component_missing(letter);
        return true;
    }
    const Outgoing& out = letter.out;
    if (hooks.send) {
        // A stand-in for the component runs here, on the window's thread, at the mail's turn.
        std::optional<QString> failure;
        {
            BusyCursor busy(*letter.platform);
            try {
                failure = hooks.send(out.server, out.recipients, out.sender, out.mail.subject, out.mail.body, QString());
            } catch (const std::exception&) {
            }
        }
        if (failure)
            returned(letter, MailResult{*failure, {}, {}});
        else
            component_missing(letter);
        return true;
    }
    // The component was loaded above, on this thread, before the worker uses it.
    letter.platform->show_busy_cursor();
    work_.run([out, account = mail_account(ctx_, password)] { return send_on_worker(out, account); },
              [this](const std::optional<MailResult>& result) {
                  Letter letter = std::move(letters_.front());
                  letters_.pop_front();
                  letter.platform->restore_cursor();
                  {
                      // What follows this mail comes before anything of the next.
                      const bool was_pumping = std::exchange(pumping_, true);
                      if (result)
                          returned(letter, *result);
                      else
                          component_missing(letter);
                      pumping_ = was_pumping;
                  }
                  on_its_way_ = false;
                  pump();
              });
    return false;
}

void MailQueue::refuse(Letter& letter, const QString& line) {
    last_failed_ = true;
    last_failure_detail_ = line.trimmed();
    log_outcome(ctx_, *letter.log, line);
    end(letter);
}

// The outcome of the last call that returned stands.
void MailQueue::component_missing(Letter& letter) {
    log_outcome(ctx_, *letter.log, kFailed);
    report_component_missing(*letter.platform);
    end(letter);
}

void MailQueue::returned(Letter& letter, const MailResult& result) {
    last_failed_ = !result.failure.isEmpty();
    last_failure_detail_ = result.server_reply.isEmpty() ? QString() : kServerReply + result.server_reply;
    log_outcome(ctx_, *letter.log, last_failed_ ? kFailed : kSent);
    if (!last_failure_detail_.isEmpty()) letter.log->append_log(last_failure_detail_ + kCrLf);
    end(letter, result.unverified_certificate);
}

void MailQueue::end(Letter& letter, const ServerCertificate& certificate) {
    if (letter.ended) letter.ended(MailOutcome{last_failed_, last_failure_detail_, certificate});
}

MailOutbox::MailOutbox(AppContext& ctx) : queue_(std::make_unique<MailQueue>(ctx)) {}

MailOutbox::~MailOutbox() = default;

bool MailOutbox::pending() const { return queue_->pending(); }

void send_notice_mail(MailOutbox& outbox, CommunicationLog& log, Platform& platform, bool learn_certificate,
                      MailEnded ended) {
    outbox.queue_->post(log, platform, nullptr, learn_certificate, std::move(ended));
}

void send_change_mail(MailOutbox& outbox, CommunicationLog& log, Platform& platform, const AddressChange& change) {
    outbox.queue_->post(log, platform, &change, false, {});
}

#include "notify/templates.h"

#include "acquisition/address_change.h"
#include "core/app_context.h"
#include "core/cp932.h"
#include "core/program_version.h"
#include "core/small_file.h"
#include "core/text_format.h"

namespace templates {
namespace {

const QString kCrLf = QStringLiteral("\r\n");
// A template is text typed by hand; anything larger is not a template.
constexpr qint64 kMaxTemplateBytes = 1024 * 1024;
// Holds a placeholder that fill_placeholders replaces only while IPv6 is monitored, so the
// builders must get with_ipv6 from that same setting; otherwise the reader would see the raw
// "{a_ip6}".
const QString kIpv6Line = QStringLiteral("IPv6アドレス: {a_ip6}");

// Removes every parenthesis, not just an outer pair: "(a / b)" becomes "a / b". The built-in body
// puts its own square brackets around the times.
QString without_parentheses(QString text) {
    text.remove(u'(');
    text.remove(u')');
    return text;
}

QString bare_stamp(const QDateTime& now) {
    return text_format::date_text(now) + QStringLiteral(" / ") + text_format::time_text(now);
}

// Ends every line from index `from` on with CR LF, whatever ended it in the file: the lines A, B,
// C with from = 1 give "B\r\nC\r\n". With `from` at or past the end the text is empty.
QString joined_lines(const QStringList& lines, qsizetype from) {
    QString text;
    for (qsizetype i = from; i < lines.size(); ++i) text += lines[i] + kCrLf;
    return text;
}

void switch_off_mail_template(AppContext& ctx) {
    ctx.settings.mail_tempfile_on = 0;
    if (ctx.template_hooks.mail_template_switched_off) ctx.template_hooks.mail_template_switched_off();
}

// The hook's answer wins over the saved setting even when it is an empty string; only a missing
// hook or nullopt falls back to mail_tempfile. An empty path then reads as no template.
QString mail_template_path(const AppContext& ctx) {
    if (ctx.template_hooks.mail_dialog_template_path) {
        if (std::optional<QString> open_field = ctx.template_hooks.mail_dialog_template_path())
            return *open_field;
    }
    return ctx.settings.mail_tempfile;
}

}  // namespace

QString shown_previous_ip(const QString& last_ip) {
    return last_ip == kFailureMarker ? QStringLiteral("取得エラー") : last_ip;
}

QString shown_current_ip(const AppContext& ctx) {
    const QString& ip = ctx.state.current_ip;
    if (!ctx.extended.ipv6.enabled || ip != kFailureMarker) return ip;
    return ctx.ipv6.last_good_ip.isEmpty() ? QStringLiteral("取得エラー") : ctx.ipv6.last_good_ip;
}

QString shown_new_ip(const AddressChange& change) {
    return change.ipv4_failed && change.ip.isEmpty() ? QStringLiteral("取得エラー") : change.ip;
}

AddressChange present_change(const AppContext& ctx) {
    AddressChange change = address_change(ctx);
    change.ip = shown_current_ip(ctx);
    return change;
}

QString fill_placeholders(const AppContext& ctx, const AddressChange& change, const QString& text, Target target) {
    const QDateTime now = ctx.now();
    const bool subject = target == Target::MailSubject;
    const QString a_time = subject ? text_format::date_time_stamp(now) : bare_stamp(now);
    const QString b_time = subject ? change.previous_time : without_parentheses(change.previous_time);
    const QString& nick = target == Target::WebPage ? ctx.settings.ftp_nick : ctx.settings.mail_nick;

    QString filled = text;
    filled.replace(QStringLiteral("{b_ip}"), shown_previous_ip(change.previous_ip));
    filled.replace(QStringLiteral("{a_ip}"), shown_new_ip(change));
    filled.replace(QStringLiteral("{a_time}"), a_time);
    filled.replace(QStringLiteral("{b_time}"), b_time);
    filled.replace(QStringLiteral("{hostnick}"), nick);
    if (change.ipv6_monitored) {
        filled.replace(QStringLiteral("{b_ip6}"), shown_ipv6(change.previous_ip6));
        filled.replace(QStringLiteral("{a_ip6}"), shown_ipv6(change.ip6));
    }
    return filled;
}

QString fill_placeholders(const AppContext& ctx, const QString& text, Target target) {
    return fill_placeholders(ctx, present_change(ctx), text, target);
}

QString builtin_mail_subject() { return QStringLiteral("IPアドレス変更のお知らせ - アドリオ自動送信"); }

QString builtin_mail_body(const QString& mail_nick, bool with_ipv6) {
    // The prefix carries the placeholder, not the nickname; mail_nick only decides whether it
    // appears, and fill_placeholders puts the name in later.
    const QString prefix = mail_nick.isEmpty() ? QString() : QStringLiteral("[{hostnick}]の");
    return prefix + QStringLiteral("IPアドレスが変更されました\uFF61") + kCrLf +
           QString(41, u'-') + kCrLf +
           QStringLiteral("新しいIPアドレスは [{a_ip}] 取得日時:[{a_time}] です") + kCrLf +
           (with_ipv6 ? kIpv6Line + kCrLf : QString()) +
           QStringLiteral("以前のIPアドレスは [{b_ip}] 取得日時:[{b_time}] です") + kCrLf;
}

QString builtin_web_page(const QString& ftp_nick, bool with_ipv6) {
    const QString prefix = ftp_nick.isEmpty() ? QString() : QStringLiteral("[{hostnick}]の");
    return QStringLiteral("<HTML><HEAD><BODY><TITLE>現在のIPアドレス - アドリオ</TITLE></BODY><BR>") + kCrLf +
           QStringLiteral("<FONT SIZE=\"4\">") + kCrLf +
           prefix + QStringLiteral("現在のIPアドレス \uFF1A <a href=\"http://{a_ip}\">{a_ip}</a>") + kCrLf +
           (with_ipv6 ? QStringLiteral("<BR>") + kIpv6Line + kCrLf : QString()) +
           QStringLiteral("<BR><BR><BR>") + kCrLf +
           QStringLiteral("(以前のIPアドレス \uFF1A {b_ip} )<BR><BR><BR><BR>") + kCrLf +
           QStringLiteral("最終更新日時 \uFF1A [{a_time}]") + kCrLf +
           QStringLiteral("<BR><I>") + kCrLf +
           QStringLiteral("Powered by ") + program_version::kProductName + QStringLiteral(" Ver ") + program_version::kNumber +
           QStringLiteral("</I></FONT></HTML>") + kCrLf;
}

std::optional<QStringList> read_template_lines(const QString& path) {
    if (path.isEmpty()) return std::nullopt;
    const std::optional<QByteArray> bytes = read_small_regular_file(path, kMaxTemplateBytes);
    if (!bytes) return std::nullopt;

    // CR and LF never occur inside a CP932 character, so the decoded text splits the same.
    const QString text = cp932::decode(*bytes);
    QStringList lines;
    qsizetype start = 0;
    // Splits "A\r\nB\rC" into A, B and C, and "A\r\r" into A and an empty line. A lone LF stays
    // inside its line.
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != u'\r') continue;
        lines.append(text.mid(start, i - start));
        // Steps over the LF of a CR LF pair, which would otherwise become the first character of
        // the next line.
        if (i + 1 < text.size() && text[i + 1] == u'\n') ++i;
        start = i + 1;
    }
    // After a final line ending start equals the size, so no extra empty line is added.
    if (start < text.size()) lines.append(text.mid(start));
    return lines;
}

ChangeMail compose_change_mail(AppContext& ctx) { return compose_change_mail(ctx, present_change(ctx)); }

ChangeMail compose_change_mail(AppContext& ctx, const AddressChange& change) {
    ChangeMail mail;
    bool from_user_template = false;
    if (ctx.settings.mail_tempfile_on == 1) {
        const std::optional<QStringList> lines = read_template_lines(mail_template_path(ctx));
        if (lines && lines->size() >= 2) {
            mail.subject = (*lines)[1];
            mail.body = joined_lines(*lines, 2);
            from_user_template = true;
        } else {
            switch_off_mail_template(ctx);
        }
    }
    if (!from_user_template) {
        mail.subject = builtin_mail_subject();
        mail.body = builtin_mail_body(ctx.settings.mail_nick, change.ipv6_monitored);
    }
    mail.subject = fill_placeholders(ctx, change, mail.subject, Target::MailSubject);
    mail.body = fill_placeholders(ctx, change, mail.body, Target::MailBody);
    return mail;
}

QString compose_web_page(AppContext& ctx) { return compose_web_page(ctx, present_change(ctx)); }

QString compose_web_page(AppContext& ctx, const AddressChange& change) {
    std::optional<QString> page;
    if (ctx.settings.ftp_tempfile_on == 1) {
        if (const std::optional<QStringList> lines = read_template_lines(ctx.settings.ftp_tempfile))
            page = joined_lines(*lines, 0);
        else
            switch_off_page_template(ctx);
    }
    if (!page) page = builtin_web_page(ctx.settings.ftp_nick, change.ipv6_monitored);
    return fill_placeholders(ctx, change, *page, Target::WebPage);
}

void switch_off_page_template(AppContext& ctx) {
    ctx.settings.ftp_tempfile_on = 0;
    if (ctx.template_hooks.page_template_switched_off) ctx.template_hooks.page_template_switched_off();
}

}  // namespace templates

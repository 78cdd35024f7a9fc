#pragma once

#include <QString>
#include <QStringList>

#include <optional>

struct AppContext;
struct AddressChange;

// The texts that report a changed address: the change mail and the address page, from a
// built-in template or from the user's template file, with the placeholders filled.
namespace templates {

enum class Target { MailSubject, MailBody, WebPage };

// The previous address as the user sees it: the failure marker reads "取得エラー".
QString shown_previous_ip(const QString& last_ip);

// The new address as a change's texts show it. It is the failure marker only when the IPv6
// address changed while the IPv4 side failed: the last IPv4 address obtained stands for it then
// ("取得エラー" when there is none).
QString shown_current_ip(const AppContext& ctx);

// The new address as the texts of `change` show it: while the IPv4 side fails, the last IPv4
// address obtained, "取得エラー" when there is none.
QString shown_new_ip(const AddressChange& change);

// The change as the context holds it now, with the new address as its texts show it.
AddressChange present_change(const AppContext& ctx);

// Replaces {b_ip}, {a_ip}, {a_time}, {b_time} and {hostnick}, in that order, each step
// scanning the result of the one before. "{a_time}" is the moment of the call. While the IPv6
// address is monitored, {b_ip6} and {a_ip6} follow (an absent one reads "なし"); otherwise they
// stay as written.
// The addresses and the previous time come from `change`; the present change without one.
QString fill_placeholders(const AppContext& ctx, const AddressChange& change, const QString& text, Target target);
QString fill_placeholders(const AppContext& ctx, const QString& text, Target target);

struct ChangeMail {
    QString subject;
    QString body;
};

QString builtin_mail_subject();
// The built-in body, before filling; the nickname prefix only when the nickname is set.
// With the IPv6 address monitored, each gains the line "IPv6アドレス: {a_ip6}" after the
// line of the new address.
QString builtin_mail_body(const QString& mail_nick, bool with_ipv6 = false);
QString builtin_web_page(const QString& ftp_nick, bool with_ipv6 = false);

// A CP932 text file split into lines: CR LF or a lone CR ends a line, a lone LF does not.
// A last line without an ending counts; an empty file has no lines. Nothing when the path is
// not a regular file of at most 1 MiB that can be read (a FIFO or a device is never waited for).
std::optional<QStringList> read_template_lines(const QString& path);

// The change mail; an unreadable user template turns mail_tempfile_on off for good.
ChangeMail compose_change_mail(AppContext& ctx, const AddressChange& change);
ChangeMail compose_change_mail(AppContext& ctx);
// The address page; an unreadable user template turns ftp_tempfile_on off for good.
QString compose_web_page(AppContext& ctx, const AddressChange& change);
QString compose_web_page(AppContext& ctx);

// Turns the page template switch off and tells an open FTP dialog. The upload calls it
// too when writing out a page from the user template fails.
void switch_off_page_template(AppContext& ctx);

}  // namespace templates

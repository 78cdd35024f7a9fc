#pragma once

#include <QList>
#include <QMap>
#include <QString>

// Settings beyond the two classic files, kept in adrio.conf. A value-initialised record is
// the behaviour the program had before adrio.conf existed: a missing file or key changes
// nothing.

// How the mail goes to its server.
//   Auto      STARTTLS when the server offers it, plain SMTP otherwise (the old behaviour)
//   StartTls  STARTTLS required; port 587 by default
//   Tls       TLS from the first byte; port 465 by default
//   None      plain SMTP; port 25 by default
// With a user name set, Auto acts as StartTls and None is refused: a password never
// travels in the clear.
enum class MailSecurity { Auto, StartTls, Tls, None };

struct MailExtras {
    MailSecurity security = MailSecurity::Auto;
    int port = 0;      // 0: the security's usual port (a port in the server field still wins)
    QString user;      // empty: no authentication
    QString ca_file;   // PEM file trusted for this server beside the system's authorities

    bool operator==(const MailExtras&) const = default;
};

// How the page goes to the web host.
//   Ftp           TLS when the server offers it and it verifies, plain FTP otherwise (old)
//   FtpPlain      plain FTP only
//   Ftps          explicit FTPS (AUTH TLS), TLS required
//   FtpsImplicit  implicit FTPS, port 990 by default
//   Sftp          SFTP over SSH, port 22 by default
enum class UploadProtocol { Ftp, FtpPlain, Ftps, FtpsImplicit, Sftp };

enum class PageEncoding { Cp932, Utf8 };

struct UploadExtras {
    UploadProtocol protocol = UploadProtocol::Ftp;
    int port = 0;          // 0: the protocol's usual port
    QString key_file;      // SFTP private key; empty: the FTP password of the classic settings
    QString ca_file;       // PEM file trusted for this server beside the system's authorities
    PageEncoding page_encoding = PageEncoding::Cp932;

    bool operator==(const UploadExtras&) const = default;
};

// Whether a choice requires an encrypted session (必須), takes one when offered (可能なら)
// or never uses one (使わない).
enum class TlsRequirement { Required, WhenOffered, Never };

inline TlsRequirement tls_requirement(MailSecurity security) {
    switch (security) {
    case MailSecurity::Auto: return TlsRequirement::WhenOffered;
    case MailSecurity::None: return TlsRequirement::Never;
    default: return TlsRequirement::Required;
    }
}

inline TlsRequirement tls_requirement(UploadProtocol protocol) {
    switch (protocol) {
    case UploadProtocol::Ftp: return TlsRequirement::WhenOffered;
    case UploadProtocol::FtpPlain: return TlsRequirement::Never;
    default: return TlsRequirement::Required;
    }
}

// How a changed address is announced, once the classic switch says it is announced at all.
//   Window   the notice window (the old behaviour)
//   Desktop  a notification of the desktop's notification server
//   Both     the two together
// Without a notification server the notice window stands in.
enum class NoticeMethod { Window, Desktop, Both };

struct NotifyExtras {
    NoticeMethod method = NoticeMethod::Window;
    bool failures = false;  // a desktop notification when an acquisition fails, at most one an hour

    bool operator==(const NotifyExtras&) const = default;
};

// The global IPv6 address beside the IPv4 one. Off: nothing of it runs.
//   Interface  the PC's own interface (the default)
//   Ipify, Icanhazip, Url  a service asked over IPv6
enum class Ipv6Source { Interface, Ipify, Icanhazip, Url };

struct Ipv6Extras {
    bool enabled = false;
    Ipv6Source source = Ipv6Source::Interface;
    QString url;  // Url: the service's address

    bool operator==(const Ipv6Extras&) const = default;
};

// The address history in history.sqlite3. The one setting that is on when its key is missing:
// a history begun only when someone thinks of it is empty on the day it is needed.
struct HistoryExtras {
    static constexpr int kDefaultKeepDays = 1825;  // five years
    static constexpr int kMaxKeepDays = 36500;

    bool enabled = true;
    int keep_days = kDefaultKeepDays;  // rows older than this are removed once a day

    bool operator==(const HistoryExtras&) const = default;
};

// One dynamic DNS entry as adrio.conf holds it: the section "ddns.N" and its keys as written
// (provider, name, enabled, server, hosts, user, zone, url, create, and any the program does
// not know). What they mean is decided where the entries are used.
struct DdnsSection {
    QString name;  // "ddns.3"; the entry keeps it for life
    QMap<QString, QString> keys;

    bool operator==(const DdnsSection&) const = default;
};

struct DdnsExtras {
    QList<DdnsSection> entries;  // in the order of the file
    QString command;             // [hook] command: run on every change; empty: none
    // [ddns] last_entry: the highest N an entry ever had, so that a removed entry's number is
    // not given again.
    int last_entry = 0;

    bool operator==(const DdnsExtras&) const = default;
};

struct ExtendedSettings {
    MailExtras mail;
    UploadExtras upload;
    NotifyExtras notify;
    Ipv6Extras ipv6;
    HistoryExtras history;
    DdnsExtras ddns;

    bool operator==(const ExtendedSettings&) const = default;
};

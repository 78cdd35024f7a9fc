#pragma once

#include <QString>
#include <QStringList>

#include "core/extended_settings.h"

// adrio.conf in the data folder: the settings beyond the classic files, as
//   [mail]   security = auto|starttls|tls|none, port, user, ca_file
//   [upload] protocol = ftp|ftp-plain|ftps|ftps-implicit|sftp, port, key_file, ca_file,
//            page_encoding = cp932|utf-8
//   [notify] method = window|desktop|both, failures = 0|1
//   [ipv6]   enabled = 0|1, source = interface|ipify|icanhazip|URL
//   [history] enabled = 1|0 (1 when missing), keep_days = 1..36500 (1825)
//   [ddns.N] the dynamic DNS entries, their keys kept as written; [ddns] last_entry
//   [hook]   command
// A missing file or key is the old behaviour. Written only by the extended settings window.
namespace extended_settings_file {

inline const QString kFileName = QStringLiteral("adrio.conf");

struct Loaded {
    ExtendedSettings settings;
    // One line for the communication log for each value that was not understood (the old
    // behaviour takes its place), or for a file that could not be read.
    QStringList problems;
    bool unreadable = false;  // the file is there but was not read: too large, or not a regular file
};

Loaded load(const QString& folder);

// Writes into the file as it is on disk now the values that `after` changed from `before`
// (what the program read or last saved), so that a key edited by hand meanwhile, and every
// comment and unknown key, stays as the user left it. Empty on success, otherwise what failed.
QString save(const QString& folder, const ExtendedSettings& before, const ExtendedSettings& after);

// True for "ddns.N" with N a whole number from 1 on, without leading zeros.
bool is_ddns_section(const QString& name);
// The section for a new entry: one above both last_entry and every entry's number.
QString next_ddns_section(const DdnsExtras& ddns);

// The words adrio.conf spells the values with.
QString security_word(MailSecurity security);
QString protocol_word(UploadProtocol protocol);
QString encoding_word(PageEncoding encoding);
QString method_word(NoticeMethod method);
// "interface", "ipify", "icanhazip" or the URL itself.
QString ipv6_source_word(const Ipv6Extras& ipv6);

}  // namespace extended_settings_file

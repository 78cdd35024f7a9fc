#pragma once

#include <QByteArray>
#include <QString>

struct Settings;
struct UploadExtras;

// The two scripts of a page upload: the FTP client's command script and the shell script
// that changes into the data folder and runs the FTP helper on it.
namespace upload_scripts {

inline const QString kFtpScriptName = QStringLiteral("work.scp");
inline const QString kStartScriptName = QStringLiteral("work.bat");
inline const QString kHelperName = QStringLiteral("adrio-ftp");

// The seven lines "open", login, password, "Type ascii", "cd", "put" and "bye ", each
// ended by CR LF.
QString ftp_script_text(const Settings& settings);
// The same with `password` on the password line (an SFTP key's passphrase).
QString ftp_script_text(const Settings& settings, const QString& password);

// `bytes` in double quotes for /bin/sh, with the four characters that stay special there
// (\ $ ` ") escaped: the shell passes any name through unchanged and runs nothing in it.
QByteArray shell_quoted(const QByteArray& bytes);

// Two lines: cd into `data_dir`, then the helper with -s:"<script>". Paths as the file
// system spells them; lines end in LF, as the shell reads them.
QByteArray start_script(const QString& data_dir, const QString& helper, const QString& script);

// The same with the helper's options for the protocol, port and files of `extras` after the
// script: --protocol, --port, --key-file, --ca-file and --known-hosts (the data folder's own,
// for SFTP), and --trusted-certificates with `trusted_certificates` where TLS may be used
// (empty: none). Today's FTP with none of them set gives start_script()'s bytes.
QByteArray start_script(const QString& data_dir, const QString& helper, const QString& script,
                        const UploadExtras& extras, const QString& trusted_certificates = {});

// The program's own known hosts for SFTP, beside the settings in the data folder.
inline const QString kKnownHostsName = QStringLiteral("known_hosts");

}  // namespace upload_scripts

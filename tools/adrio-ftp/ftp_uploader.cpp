/*
 * Uploads one page over FTP, FTP with TLS or SFTP through libcurl and writes the exchange to the
 * transcript. upload() picks the FTP or the SFTP path; both end in perform(), which makes one
 * attempt with a new curl handle and returns the curl code with a readable reason. Callbacks leave
 * the server's certificate and host key in members, and the two paths read them after perform() to
 * explain a refusal. The SFTP path must write its known hosts file before perform(), which passes
 * the file's name to curl.
 */
#include "ftp_uploader.h"

#include <QDir>
#include <QFile>
#include <QTemporaryFile>

#include <curl/curl.h>


#include "core/cp932.h"
#include "core/small_file.h"
#include "net/curl/upload_buffer.h"
#include "net/curl/curl_options.h"
#include "known_hosts_lines.h"

namespace {

using Protocol = UploadOptions::Protocol;

// These limits hold for each perform(). An upload with Protocol::Ftp may need two of them, so it
// can take up to 240 seconds.
constexpr long kConnectTimeoutSeconds = 15;
constexpr long kTotalTimeoutSeconds = 120;
constexpr qint64 kMaxKnownHostsBytes = 1024 * 1024;

// Commands have to go through sent(), since that is where a PASS line is recognised as a command
// and masked; note() takes plain text.
void log_line(FtpTranscript& transcript, curl_infotype type, const QByteArray& line) {
    if (type == CURLINFO_HEADER_OUT) {
        transcript.sent(line);
    } else if (type == CURLINFO_HEADER_IN) {
        transcript.received(line);
    } else {
        transcript.note(QString::fromUtf8(line));
    }
}

// Curl's debug callback. Curl does not end `data` with a NUL, so the size counts. Payload and TLS
// records are skipped, which keeps the page itself out of the log. Curl expects 0 as the return
// value.
int log_exchange(CURL*, curl_infotype type, char* data, size_t size, void* user) {
    if (type != CURLINFO_TEXT && type != CURLINFO_HEADER_IN && type != CURLINFO_HEADER_OUT) {
        return 0;
    }
    const QByteArray chunk(data, static_cast<qsizetype>(size));
    // One chunk may hold several lines. "230 OK\r\n" splits into "230 OK\r" and an empty piece:
    // the first loses its CR, the second is dropped.
    for (const QByteArray& raw : chunk.split('\n')) {
        const QByteArray line = raw.endsWith('\r') ? raw.chopped(1) : raw;
        if (!line.isEmpty()) log_line(*static_cast<FtpTranscript*>(user), type, line);
    }
    return 0;
}

// Called once the server has shown its key: go on only with a key the known hosts hold.
int check_host_key(CURL*, const curl_khkey*, const curl_khkey* found, curl_khmatch match, void* user) {
    auto* check = static_cast<FtpUploader::HostKeyCheck*>(user);
    // A length of zero means that curl passes the key as base64 text, so only raw bytes become the
    // blob. They are copied because the key is needed after the callback has returned.
    if (found != nullptr && found->len > 0) check->key.blob = QByteArray(found->key, qsizetype(found->len));
    // Only a match lets the login go on. The verdict is stored as well, because upload_by_sftp()
    // needs it to tell an unknown key from a changed one.
    switch (match) {
    case CURLKHMATCH_OK:
        check->verdict = UploadResult::HostKey::Checked;
        return CURLKHSTAT_FINE;
    case CURLKHMATCH_MISMATCH:
        check->verdict = UploadResult::HostKey::Changed;
        return CURLKHSTAT_REJECT;
    default:
        check->verdict = UploadResult::HostKey::Unknown;
        return CURLKHSTAT_REJECT;
    }
}

// Works on bytes, so CP932 names reach the server as they are in the script. "a/b.txt" becomes
// "a%2Fb%2Etxt".
QByteArray encoded_segment(const QByteArray& bytes) {
    // "/" and "." are escaped too, so that the URL parser sees neither separators nor
    // dot segments in it; curl decodes the whole path before it splits it.
    return bytes.toPercentEncoding(QByteArray(), QByteArrayLiteral("."));
}

bool curl_ready() {
    // A static local is initialised once, even with several threads, and keeps its result: after a
    // failure each later perform() fails too.
    static const CURLcode init_result = curl_global_init(CURL_GLOBAL_DEFAULT);
    return init_result == CURLE_OK;
}

// Serves both as the start of the URL and as the one protocol perform() allows. FTP that turns to
// TLS after connecting is still "ftp" here; CURLOPT_USE_SSL makes the difference.
const char* scheme(Protocol protocol) {
    switch (protocol) {
    case Protocol::FtpsImplicit: return "ftps";
    case Protocol::Sftp: return "sftp";
    default: return "ftp";
    }
}

QString user_known_hosts() {
    const QByteArray home = qgetenv("HOME");
    if (home.isEmpty()) return {};
    return QFile::decodeName(home) + QStringLiteral("/.ssh/known_hosts");
}

}  // namespace

FtpUploader::FtpUploader(const FtpScript& script, const UploadOptions& options, FtpTranscript& transcript)
    : script_(script), options_(options), transcript_(transcript) {}

// The script's open line wins over the options, and the protocol's usual port comes last.
// port_given has to be asked, because script_.port holds 21 even when the script names no port.
int FtpUploader::port() const {
    if (script_.port_given) return script_.port;
    if (options_.port > 0) return options_.port;
    return UploadOptions::usual_port(options_.protocol);
}

QByteArray FtpUploader::url() const {
    QByteArray url = QStringLiteral("%1://%2:%3/").arg(QLatin1String(scheme(options_.protocol)), script_.host).arg(port()).toUtf8();
    if (options_.protocol == Protocol::Sftp) {
        // "/~/" is the login folder; an absolute directory stands on its own.
        if (!script_.directory.startsWith('/')) url += "~/";
        // The slash after the port already stands for the root, so the directory's own leading
        // slashes go: "/var/www" gives "/var%2Fwww/", and "/" alone leaves the file directly below
        // the root.
        QByteArray directory = script_.directory;
        while (directory.startsWith('/')) directory.remove(0, 1);
        if (!directory.isEmpty()) url += encoded_segment(directory) + '/';
        return url + encoded_segment(script_.remote_name());
    }
    // With the single-CWD method curl sends everything before the path's last "/" as
    // one CWD argument; an empty directory means no "/" and so no CWD at all.
    if (!script_.directory.isEmpty()) {
        url += encoded_segment(script_.directory) + '/';
    }
    url += encoded_segment(script_.remote_name());
    return url;
}

// Turns CR LF and a lone CR into LF, so that the ASCII transfer starts from one kind of line end:
// "a\r\nb\rc\n" becomes "a\nb\nc\n". Going byte by byte cannot split a CP932 character, since its
// second byte is 0x40 or higher.
QByteArray FtpUploader::ascii_text(const QByteArray& bytes) {
    QByteArray text;
    text.reserve(bytes.size());
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes.at(i);
        if (c == '\r') {
            if (i + 1 < bytes.size() && bytes.at(i + 1) == '\n') {
                ++i;
            }
            text.append('\n');
        } else {
            text.append(c);
        }
    }
    return text;
}

// Starts from a new UploadResult, so a caller that has a certificate or a host key to report must
// add it to what comes back.
UploadResult FtpUploader::failed(const QString& why) {
    transcript_.note(QStringLiteral("アップロードに失敗しました: ") + why);
    UploadResult result;
    result.reason = why;
    return result;
}

// Only success is noted here, because failures were already noted by failed().
UploadResult FtpUploader::upload(const QByteArray& page) {
    transcript_.note(QStringLiteral("%1:%2 に接続します").arg(script_.host).arg(port()));
    UploadResult result = options_.protocol == Protocol::Sftp ? upload_by_sftp(page) : upload_by_ftp(page);
    if (result.uploaded) transcript_.note(QStringLiteral("アップロードが完了しました: ") + cp932::decode(script_.file));
    return result;
}

UploadResult FtpUploader::upload_by_ftp(const QByteArray& page) {
    const QByteArray text = ascii_text(page);
    Outcome outcome;
    switch (options_.protocol) {
    case Protocol::Ftp:
        // PreferTls lets curl go on unencrypted when the server declines TLS, but a certificate
        // that fails the check ends the transfer. That one case is tried again from the start
        // without TLS.
        outcome = perform(text, Security::PreferTls);
        if (outcome.code == CURLE_PEER_FAILED_VERIFICATION) {
            transcript_.note(QStringLiteral("サーバーの証明書を確認できないため、暗号化せずに接続し直します: ") + outcome.why);
            outcome = perform(text, Security::Plain);
        }
        break;
    case Protocol::FtpPlain: outcome = perform(text, Security::Plain); break;
    default: outcome = perform(text, Security::RequireTls); break;
    }
    UploadResult result;
    // The plain retry does not attach certificate_ again, so after it this is still what the first
    // attempt recorded.
    result.certificate = certificate_.certificate();
    if (!result.certificate.is_null())
        transcript_.note(QStringLiteral("サーバーの証明書: %1 (発行者 %2) SHA256: %3")
                             .arg(result.certificate.subject, result.certificate.issuer, result.certificate.sha256_fingerprint()));
    const auto failed_with_certificate = [&](const QString& why) {
        UploadResult failure = failed(why);
        failure.certificate = result.certificate;
        return failure;
    };
    if (outcome.code == CURLE_USE_SSL_FAILED)
        return failed(QStringLiteral("サーバーが暗号化 (AUTH TLS) に応じないため、ログインせずに終了しました"));
    // Protocol::Ftp is left out because this code has already led it to the plain retry.
    if (outcome.code == CURLE_PEER_FAILED_VERIFICATION && options_.protocol != Protocol::Ftp)
        return failed_with_certificate(QStringLiteral("サーバーの証明書を確認できないため、ログインせずに終了しました: ") + outcome.why);
    if (outcome.code != CURLE_OK) return failed_with_certificate(outcome.why);
    result.uploaded = true;
    return result;
}

UploadResult FtpUploader::upload_by_sftp(const QByteArray& page) {
    if (!options_.key_file.isEmpty()) {
        // This only warns; the upload is still tried with the key.
        const QString type = private_key_type(options_.key_file);
        if (type == QLatin1String("ssh-rsa"))
            transcript_.note(QStringLiteral("警告: RSA 鍵は ssh-rsa 署名でしか使えず、多くのサーバーが受け付けません。ed25519 か ECDSA の鍵を使ってください"));
    }
    // The two known hosts files, read as small regular files, in one file for the session: the
    // program's own first, and each line in a form the SSH library reads, so that no line of
    // either hides the lines after it.
    QTemporaryFile known_hosts(QDir::current().filePath(QStringLiteral(".known_hosts.XXXXXX")));
    if (!known_hosts.open()) return failed(QStringLiteral("作業ファイルを作れません: ") + known_hosts.errorString());
    for (const QString& path : {options_.known_hosts, user_known_hosts()}) {
        if (path.isEmpty()) continue;
        if (const auto bytes = read_small_regular_file(path, kMaxKnownHostsBytes))
            known_hosts.write(known_hosts_lines::readable(*bytes));
    }
    // Curl opens the file by name, so buffered bytes must be on disk first. The file is removed
    // when `known_hosts` goes out of scope, so that object has to live until perform() returns.
    known_hosts.flush();
    known_hosts_file_ = known_hosts.fileName();

    // The page goes out byte for byte, without ascii_text(). The security argument has no effect
    // on the SFTP branch of perform().
    const Outcome outcome = perform(page, Security::RequireTls);
    const SshHostKey& key = host_key_.key;
    // The verdicts come before the curl code, because a refused key also makes the transfer fail,
    // with a less exact reason.
    if (host_key_.verdict == UploadResult::HostKey::Unknown) {
        transcript_.note(QStringLiteral("サーバーの鍵が登録されていないため、ログインせずに終了しました: %1 %2")
                             .arg(key.type(), key.fingerprint()));
        UploadResult result = failed(QStringLiteral("SSHサーバーの鍵が登録されていません (%1)").arg(key.fingerprint()));
        result.host_key = UploadResult::HostKey::Unknown;
        result.fingerprint = key.fingerprint();
        // Gives the caller a line it can register. The changed key below gets none, only its
        // fingerprint.
        result.known_host_line = key.known_hosts_line(script_.host, port());
        return result;
    }
    if (host_key_.verdict == UploadResult::HostKey::Changed) {
        transcript_.note(QStringLiteral("警告: サーバーの鍵が登録済みの鍵と異なります。なりすましの恐れがあるため接続しません: %1 %2")
                             .arg(key.type(), key.fingerprint()));
        UploadResult result = failed(QStringLiteral("SSHサーバーの鍵が登録済みの鍵と異なります (%1)").arg(key.fingerprint()));
        result.host_key = UploadResult::HostKey::Changed;
        result.fingerprint = key.fingerprint();
        return result;
    }
    if (outcome.code != CURLE_OK) return failed(outcome.why);
    UploadResult result;
    result.uploaded = true;
    return result;
}

// Makes one attempt. Curl copies the strings it is given, but keeps plain pointers to `source`,
// `error_buffer` and the transcript, so these must stay in place until the transfer is over.
FtpUploader::Outcome FtpUploader::perform(const QByteArray& body, Security security) {
    EasyHandle curl(curl_ready() ? curl_easy_init() : nullptr);
    if (!curl) {
        return {CURLE_FAILED_INIT, QStringLiteral("通信の準備に失敗しました")};
    }
    const bool sftp = options_.protocol == Protocol::Sftp;
    const QByteArray address = url();
    QByteArray authorities;
    // Certificate authorities matter only for TLS. If they cannot be read, the attempt ends before
    // any connection is made.
    if (!sftp && (!options_.ca_file.isEmpty() || !options_.trusted_certificates.isEmpty())) {
        QString error;
        authorities = trusted_authorities(options_.ca_file, options_.trusted_certificates, &error);
        if (!error.isEmpty()) return {CURLE_SSL_CACERT_BADFILE, error};
    }
    const QByteArray key_file = QFile::encodeName(options_.key_file);
    const QByteArray known_hosts = QFile::encodeName(known_hosts_file_);
    // Made anew with offset 0, so a second attempt sends the page from its beginning.
    UploadBuffer source{body, 0};
    char error_buffer[CURL_ERROR_SIZE] = {};

    // The program's one libcurl setup: time limits with quick exit, the allowed protocol, the
    // certificate checks, every option's result checked. The upload goes through the
    // environment's proxy, as before.
    CurlRequestSetup setup;
    setup.url = address;
    setup.protocols = scheme(options_.protocol);
    setup.time_limit_ms = kTotalTimeoutSeconds * 1000;
    setup.connect_limit_ms = kConnectTimeoutSeconds * 1000;
    setup.ca_pem = authorities;
    CurlOptions options(curl.get());
    set_up_request(options, setup);
    // The user name is an option and not part of the URL, so its bytes need no escaping.
    options.set(CURLOPT_PATH_AS_IS, 1L).set(CURLOPT_USERNAME, script_.user.constData());
    if (sftp) {
        options.set(CURLOPT_SSH_KNOWNHOSTS, known_hosts.constData())
            .set(CURLOPT_SSH_KEYFUNCTION, check_host_key)
            .set(CURLOPT_SSH_KEYDATA, &host_key_);
        if (key_file.isEmpty()) {
            options.set(CURLOPT_SSH_AUTH_TYPES, long(CURLSSH_AUTH_PASSWORD))
                .set(CURLOPT_PASSWORD, script_.password.constData());
        } else {
            // With a key file, the script's password line is the key's passphrase, and password
            // login is not offered at all.
            options.set(CURLOPT_SSH_AUTH_TYPES, long(CURLSSH_AUTH_PUBLICKEY))
                .set(CURLOPT_SSH_PRIVATE_KEYFILE, key_file.constData())
                // Empty: the public key is taken from the private key file.
                .set(CURLOPT_SSH_PUBLIC_KEYFILE, "")
                .set(CURLOPT_KEYPASSWD, script_.password.constData());
        }
    } else {
        const long use_ssl = security == Security::Plain        ? CURLUSESSL_NONE
                             : security == Security::RequireTls ? CURLUSESSL_ALL
                                                                : CURLUSESSL_TRY;
        // Belongs together with url(): curl's default method would send a separate CWD for each
        // part of the directory.
        options.set(CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_SINGLECWD))
            .set(CURLOPT_PASSWORD, script_.password.constData())
            .set(CURLOPT_USE_SSL, use_ssl);
        if (security != Security::Plain) certificate_.attach(options, script_.host.toUtf8());
        // Selects ASCII mode, for which upload_by_ftp() has prepared the line ends.
        options.set(CURLOPT_TRANSFERTEXT, 1L);
    }
    options.set(CURLOPT_UPLOAD, 1L).set(CURLOPT_READFUNCTION, &UploadBuffer::read).set(CURLOPT_READDATA, &source);
    // An ASCII transfer sends LF as CR LF, so "a\nb\n" has 4 bytes here but 6 on the wire. Only
    // SFTP, which sends the body unchanged, can state the size.
    if (sftp) options.set(CURLOPT_INFILESIZE_LARGE, curl_off_t(body.size()));
    // Curl calls the debug function only when CURLOPT_VERBOSE is on; without it the transcript
    // would lack the exchange.
    options.set(CURLOPT_ERRORBUFFER, error_buffer)
        .set(CURLOPT_DEBUGFUNCTION, log_exchange)
        .set(CURLOPT_DEBUGDATA, &transcript_)
        .set(CURLOPT_VERBOSE, 1L);
    // An option that curl refused ends the attempt here, before anything is sent with an
    // incomplete setup.
    if (!options.ok()) return {options.result(), options.error()};

    const CURLcode result = curl_easy_perform(curl.get());
    QString why = QString::fromUtf8(curl_easy_strerror(result));
    // The buffer often says more than the general text for the code and is added in brackets, as
    // in "Login denied (Access denied: 530)". It stays empty if curl wrote nothing.
    if (error_buffer[0] != '\0') {
        why += QStringLiteral(" (") + QString::fromUtf8(error_buffer).trimmed() + QLatin1Char(')');
    }
    return {result, why};
}

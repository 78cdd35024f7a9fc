#include "ftp_uploader.h"

#include <QFile>

#include <curl/curl.h>

#include <memory>

#include "core/cp932.h"
#include "core/upload_buffer.h"

namespace {

constexpr long kConnectTimeoutSeconds = 15;
constexpr long kTotalTimeoutSeconds = 120;

void log_line(FtpTranscript& transcript, curl_infotype type, const QByteArray& line) {
    if (type == CURLINFO_HEADER_OUT) {
        transcript.sent(line);
    } else if (type == CURLINFO_HEADER_IN) {
        transcript.received(line);
    } else {
        transcript.note(QString::fromUtf8(line));
    }
}

int log_exchange(CURL*, curl_infotype type, char* data, size_t size, void* user) {
    if (type != CURLINFO_TEXT && type != CURLINFO_HEADER_IN && type != CURLINFO_HEADER_OUT) {
        return 0;
    }
    const QByteArray chunk(data, static_cast<qsizetype>(size));
    for (const QByteArray& raw : chunk.split('\n')) {
        const QByteArray line = raw.endsWith('\r') ? raw.chopped(1) : raw;
        if (!line.isEmpty()) log_line(*static_cast<FtpTranscript*>(user), type, line);
    }
    return 0;
}

struct EasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};

QByteArray encoded_segment(const QByteArray& bytes) {
    // "/" and "." are escaped too, so that the URL parser sees neither separators nor
    // dot segments in it; curl decodes the whole path before it splits it.
    return bytes.toPercentEncoding(QByteArray(), QByteArrayLiteral("."));
}

bool curl_ready() {
    static const CURLcode init_result = curl_global_init(CURL_GLOBAL_DEFAULT);
    return init_result == CURLE_OK;
}

}  // namespace

FtpUploader::FtpUploader(const FtpScript& script, FtpTranscript& transcript)
    : script_(script), transcript_(transcript) {}

QByteArray FtpUploader::url_for(const FtpScript& script) {
    QByteArray url = QStringLiteral("ftp://%1:%2/").arg(script.host).arg(script.port).toUtf8();
    // With the single-CWD method curl sends everything before the path's last "/" as
    // one CWD argument; an empty directory means no "/" and so no CWD at all.
    if (!script.directory.isEmpty()) {
        url += encoded_segment(script.directory) + '/';
    }
    url += encoded_segment(script.remote_name());
    return url;
}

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

bool FtpUploader::upload(const QByteArray& page) {
    const QByteArray text = ascii_text(page);
    transcript_.note(QStringLiteral("%1:%2 に接続します").arg(script_.host).arg(script_.port));
    Outcome outcome = perform(text, Security::PreferTls);
    if (outcome.code == CURLE_PEER_FAILED_VERIFICATION) {
        transcript_.note(QStringLiteral("サーバーの証明書を確認できないため、暗号化せずに接続し直します: ") + outcome.why);
        outcome = perform(text, Security::Plain);
    }
    if (outcome.code != CURLE_OK) {
        transcript_.note(QStringLiteral("アップロードに失敗しました: ") + outcome.why);
        return false;
    }
    transcript_.note(QStringLiteral("アップロードが完了しました: ") + cp932::decode(script_.file));
    return true;
}

FtpUploader::Outcome FtpUploader::perform(const QByteArray& text, Security security) {
    std::unique_ptr<CURL, EasyDeleter> curl(curl_ready() ? curl_easy_init() : nullptr);
    if (!curl) {
        return {CURLE_FAILED_INIT, QStringLiteral("通信の準備に失敗しました")};
    }
    const QByteArray url = url_for(script_);
    const QByteArray ca_file = QFile::encodeName(ca_file_);
    UploadBuffer source{text, 0};
    char error_buffer[CURL_ERROR_SIZE] = {};
    const long use_ssl = security == Security::PreferTls ? CURLUSESSL_TRY : CURLUSESSL_NONE;

    CURL* handle = curl.get();
    curl_easy_setopt(handle, CURLOPT_URL, url.constData());
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "ftp");
    curl_easy_setopt(handle, CURLOPT_PATH_AS_IS, 1L);
    curl_easy_setopt(handle, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_SINGLECWD));
    curl_easy_setopt(handle, CURLOPT_USERNAME, script_.user.constData());
    curl_easy_setopt(handle, CURLOPT_PASSWORD, script_.password.constData());
    curl_easy_setopt(handle, CURLOPT_USE_SSL, use_ssl);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!ca_file.isEmpty()) {
        curl_easy_setopt(handle, CURLOPT_CAINFO, ca_file.constData());
    }
    curl_easy_setopt(handle, CURLOPT_TRANSFERTEXT, 1L);
    curl_easy_setopt(handle, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(handle, CURLOPT_READFUNCTION, &UploadBuffer::read);
    curl_easy_setopt(handle, CURLOPT_READDATA, &source);
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
    curl_easy_setopt(handle, CURLOPT_TIMEOUT, kTotalTimeoutSeconds);
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error_buffer);
    curl_easy_setopt(handle, CURLOPT_DEBUGFUNCTION, log_exchange);
    curl_easy_setopt(handle, CURLOPT_DEBUGDATA, &transcript_);
    curl_easy_setopt(handle, CURLOPT_VERBOSE, 1L);

    const CURLcode result = curl_easy_perform(handle);
    QString why = QString::fromUtf8(curl_easy_strerror(result));
    if (error_buffer[0] != '\0') {
        why += QStringLiteral(" (") + QString::fromUtf8(error_buffer).trimmed() + QLatin1Char(')');
    }
    return {result, why};
}

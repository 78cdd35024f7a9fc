// The libcurl plugin: every libcurl call of the program. Kept out of the program itself so that
// libcurl, and the TLS, HTTP/2, LDAP and SSH libraries it brings, is mapped only by the first
// request.

#include <QObject>

#include "net/curl/curl_http.h"
#include "net/curl/curl_smtp.h"
#include "net/curl_service.h"

namespace {

class CurlPlugin final : public QObject, public CurlService {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID ADRIO_CURL_SERVICE_IID)
    Q_INTERFACES(CurlService)

public:
    // The plugin is never unloaded, so libcurl is initialised once and never cleaned up.
    CurlPlugin() : initialised_(curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK) {}

    QString unavailable() const override {
        if (initialised_) return {};
        return QStringLiteral("%1 could not be initialised").arg(QString::fromUtf8(curl_version()));
    }

    CurlHttpReply perform(const CurlHttpRequest& request) override { return curl_http::perform(request); }
    CurlSmtpOutcome send(const CurlSmtpSession& session) override { return curl_smtp::send(session); }
    CurlCertificateOutcome server_certificate(const CurlSmtpSession& session) override {
        return curl_smtp::server_certificate(session);
    }
    std::unique_ptr<CurlTransfer> start(const CurlHttpRequest& request, CurlTransfer::Driver& driver,
                                        CurlHttpReply* failure) override {
        return curl_http::start(request, driver, failure);
    }

    QString describe(CURLcode result) const override { return QString::fromUtf8(curl_easy_strerror(result)); }

    QByteArray system_authorities_file() const override {
        CURL* probe = curl_easy_init();
        if (probe == nullptr) return {};
        const char* file = nullptr;
        QByteArray path;
        if (curl_easy_getinfo(probe, CURLINFO_CAINFO, &file) == CURLE_OK && file != nullptr) path = file;
        curl_easy_cleanup(probe);
        return path;
    }

    const char* const* protocols() const override {
        const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
        return info != nullptr ? info->protocols : nullptr;
    }

private:
    const bool initialised_;
};

}  // namespace

#include "curl_plugin.moc"

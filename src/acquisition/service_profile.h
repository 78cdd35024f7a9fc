#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <cstdint>

#include "core/ip_address.h"

// Where the checker services live. The shipped program uses the built-in values;
// tests put their own hosts, ports, URLs and certificate authorities here.
struct ServiceEndpoints {
    // The two checker pages, asked over plain TCP.
    QString ugtop_host = QStringLiteral("www.ugtop.com");
    QString shindan_host = QStringLiteral("taruo.net");
    quint16 port = 80;

    // The text services, asked over HTTPS; every host here answers over IPv4 only.
    QUrl ipify_url = QUrl(QStringLiteral("https://api.ipify.org/"));
    QUrl icanhazip_url = QUrl(QStringLiteral("https://ipv4.icanhazip.com/"));
    QUrl aws_checkip_url = QUrl(QStringLiteral("https://checkip.amazonaws.com/"));
    QUrl cloudflare_trace_url = QUrl(QStringLiteral("https://1.1.1.1/cdn-cgi/trace"));

    // The DNS service: the A record of opendns_name, asked of one resolver.
    QString opendns_name = QStringLiteral("myip.opendns.com");
    QString opendns_resolver_name = QStringLiteral("resolver1.opendns.com");
    IpAddress opendns_resolver = IpAddress::from_ipv4(0xD043DEDE);  // 208.67.222.222
    quint16 dns_port = 53;

    // The services of the IPv6 address, asked over IPv6 only.
    QUrl ipify6_url = QUrl(QStringLiteral("https://api6.ipify.org/"));
    QUrl icanhazip6_url = QUrl(QStringLiteral("https://ipv6.icanhazip.com/"));

    // Certificate authorities the HTTPS services trust, as PEM; empty: the system's.
    QByteArray ca_certificates_pem;
    // How long one attempt of a text or DNS service may take, in all.
    int attempt_time_limit_ms = 10000;
};

enum class ServiceKind {
    Page,   // a checker page: one request line over TCP, the address cut out behind a marker
    Text,   // an HTTP(S) reply whose body is the bare address
    Trace,  // an HTTP(S) reply whose body holds a line "ip=ADDRESS"
    Dns,    // the A record of a name, asked of one resolver
};

// Describes the selected checker service.
struct ServiceProfile {
    ServiceKind kind = ServiceKind::Page;
    QString service_host;  // the subject of the log lines
    // Page services.
    QString request_target;
    QString start_marker;
    QString end_marker;
    std::int16_t scan_start = 0;  // 1-based
    std::int16_t marker_len = 0;
    std::int16_t ip_offset = 0;
    // Text and trace services.
    QUrl url;
    // The DNS service.
    QString dns_name;
    IpAddress dns_server;
    quint16 dns_port = 53;
};

inline const QString kServiceUgtop = QStringLiteral("UGTOP");
inline const QString kServiceShindan = QStringLiteral("診断くん");
inline const QString kServiceIpify = QStringLiteral("ipify");
inline const QString kServiceIcanhazip = QStringLiteral("icanhazip");
inline const QString kServiceAwsCheckip = QStringLiteral("AWS checkip");
inline const QString kServiceCloudflareTrace = QStringLiteral("Cloudflare trace");
inline const QString kServiceOpenDns = QStringLiteral("OpenDNS (DNS)");

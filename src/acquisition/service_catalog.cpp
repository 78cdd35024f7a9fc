/*
 * Turns the text of the service choice into the profile an acquisition works from, and names the
 * text to go on with after a failed cycle. profile_for() tries the listed names first and a typed
 * URL last; the helpers fill in the fields their kind of service needs and leave the rest at the
 * defaults of ServiceProfile. service_names() and service_after_failure() share the list in
 * modern_services(), so a name added there is offered and rotated to, but it also needs a line of
 * its own in profile_for().
 */
#include "acquisition/service_catalog.h"

#include <algorithm>

namespace service_catalog {
namespace {

const QStringList& modern_services() {
    static const QStringList names{kServiceIpify, kServiceIcanhazip, kServiceAwsCheckip, kServiceCloudflareTrace,
                                   kServiceOpenDns};
    return names;
}

// The kind stays at its default, Page. marker_len is the length of start_marker, 4 for "IP =", and
// has to change with it.
ServiceProfile ugtop_profile(const QString& host) {
    ServiceProfile profile;
    profile.service_host = host;
    profile.request_target = host;
    profile.start_marker = QStringLiteral("IP =");
    profile.end_marker = QStringLiteral("<");
    profile.scan_start = 150;
    profile.marker_len = 4;
    profile.ip_offset = 6;
    return profile;
}

// marker_len again follows the marker: "REMOTE_ADDR" has 11 characters. With the built-in host the
// request target becomes "taruo.net/e/?".
ServiceProfile shindan_profile(const QString& host) {
    ServiceProfile profile;
    profile.service_host = host;
    profile.request_target = host + QStringLiteral("/e/?");
    profile.start_marker = QStringLiteral("REMOTE_ADDR");
    profile.end_marker = QStringLiteral("\uFF61");  // halfwidth ideographic full stop
    profile.scan_start = 400;
    profile.marker_len = 11;
    profile.ip_offset = 25;
    return profile;
}

ServiceProfile web_profile(ServiceKind kind, const QUrl& url) {
    ServiceProfile profile;
    profile.kind = kind;
    profile.url = url;
    profile.service_host = url.host();
    return profile;
}

// The resolver is given twice: its name for the log lines, its address for the query itself.
ServiceProfile dns_profile(const ServiceEndpoints& endpoints) {
    ServiceProfile profile;
    profile.kind = ServiceKind::Dns;
    profile.service_host = endpoints.opendns_resolver_name;
    profile.dns_name = endpoints.opendns_name;
    profile.dns_server = endpoints.opendns_resolver;
    profile.dns_port = endpoints.dns_port;
    return profile;
}

bool is_blank_or_control(QChar c) { return c.unicode() <= 0x20 || c.unicode() == 0x7F; }

// A typed URL is asked as typed, or not at all: one that is not a valid URL as it stands, or
// that holds a blank or a control character anywhere, would reach the server as some other
// request. Such a profile has no URL, and every attempt of its cycle fails without a packet.
ServiceProfile typed_url_profile(const QString& text) {
    const QUrl url(text, QUrl::StrictMode);
    const bool sendable = url.isValid() && std::none_of(text.cbegin(), text.cend(), is_blank_or_control);
    ServiceProfile profile = web_profile(ServiceKind::Text, sendable ? url : QUrl());
    // Taken from the parsed URL even when that is not sendable, so that the log can still name the
    // host.
    profile.service_host = url.host();
    if (profile.service_host.isEmpty())
        profile.service_host = text.left(std::find_if(text.cbegin(), text.cend(), is_blank_or_control) - text.cbegin());
    return profile;
}

}  // namespace

QStringList service_names() { return QStringList{kServiceUgtop, kServiceShindan} + modern_services(); }

bool is_custom_url(const QString& text) {
    return text.startsWith(QStringLiteral("https://")) || text.startsWith(QStringLiteral("http://"));
}

std::optional<ServiceProfile> profile_for(const QString& text, const ServiceEndpoints& endpoints) {
    if (text == kServiceUgtop) return ugtop_profile(endpoints.ugtop_host);
    if (text == kServiceShindan) return shindan_profile(endpoints.shindan_host);
    if (text == kServiceIpify) return web_profile(ServiceKind::Text, endpoints.ipify_url);
    if (text == kServiceIcanhazip) return web_profile(ServiceKind::Text, endpoints.icanhazip_url);
    if (text == kServiceAwsCheckip) return web_profile(ServiceKind::Text, endpoints.aws_checkip_url);
    if (text == kServiceCloudflareTrace) return web_profile(ServiceKind::Trace, endpoints.cloudflare_trace_url);
    if (text == kServiceOpenDns) return dns_profile(endpoints);
    if (is_custom_url(text)) return typed_url_profile(text);
    return std::nullopt;
}

QString service_after_failure(const QString& text) {
    if (text == kServiceUgtop) return kServiceShindan;
    const QStringList& modern = modern_services();
    const qsizetype index = modern.indexOf(text);
    // The modulo closes the ring: the last of the five, at index 4, gives (4 + 1) % 5 = 0 and so
    // leads back to the first.
    if (index >= 0) return modern[(index + 1) % modern.size()];
    if (is_custom_url(text)) return modern.first();
    return kServiceUgtop;
}

}  // namespace service_catalog

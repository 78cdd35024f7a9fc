/*
 * Keeps the single list of provider protocols and turns what they answer into verdicts. Lookups by
 * id and the list of ids both walk that list in its order. A provider's outcomes are gathered per
 * host in a DdnsResult, which can then be narrowed to one address family and reduced to its worst
 * verdict and one line of text.
 */
#include "ddns/ddns_provider.h"

// Each provider's file defines its function; a new provider is its file and one line here.
const DdnsProvider& dyndns2_provider();
const DdnsProvider& duckdns_provider();
const DdnsProvider& dynv6_provider();
const DdnsProvider& cloudflare_provider();
const DdnsProvider& url_provider();

namespace {

const QList<const DdnsProvider*>& all() {
    // Built on the first call, so the providers' functions do not run during the static
    // initialisation of other files.
    static const QList<const DdnsProvider*> providers{&dyndns2_provider(), &duckdns_provider(), &dynv6_provider(),
                                                      &cloudflare_provider(), &url_provider()};
    return providers;
}

// Higher is worse. Updated ranks above Unchanged so that one changed host among unchanged ones
// makes the whole an update.
int severity(DdnsVerdict verdict) {
    switch (verdict) {
        case DdnsVerdict::Unchanged: return 0;
        case DdnsVerdict::Updated: return 1;
        case DdnsVerdict::Retry: return 2;
        case DdnsVerdict::Wait: return 3;
        case DdnsVerdict::Stop: return 4;
    }
    return 4;
}

}  // namespace

bool is_success(DdnsVerdict verdict) { return verdict == DdnsVerdict::Updated || verdict == DdnsVerdict::Unchanged; }

DdnsVerdict DdnsResult::verdict() const {
    // No outcome counts as a repeatable failure, so a family that of() finds nothing for cannot
    // pass as a success.
    if (hosts.isEmpty()) return DdnsVerdict::Retry;
    DdnsVerdict worst = hosts.first().verdict;
    for (const DdnsHostOutcome& host : hosts)
        if (severity(host.verdict) > severity(worst)) worst = host.verdict;
    return worst;
}

QString DdnsResult::answer() const {
    QStringList answers;
    // Equal answers appear once: "good", "good", "nohost" give "good / nohost".
    for (const DdnsHostOutcome& host : hosts)
        if (!host.answer.isEmpty() && !answers.contains(host.answer)) answers.append(host.answer);
    return answers.join(QStringLiteral(" / "));
}

DdnsResult DdnsResult::of(IpFamily family) const {
    DdnsResult result;
    // An outcome without a family belongs to both, so it is returned for IPv4 and for IPv6.
    for (const DdnsHostOutcome& host : hosts)
        if (!host.family || *host.family == family) result.hosts.append(host);
    return result;
}

DdnsResult DdnsResult::whole(DdnsVerdict verdict, const QString& answer, const QStringList& hosts) {
    DdnsResult result;
    if (hosts.isEmpty()) result.hosts.append({QString(), verdict, answer});
    for (const QString& host : hosts) result.hosts.append({host, verdict, answer});
    return result;
}

namespace ddns_providers {

const DdnsProvider* find(const QString& id) {
    for (const DdnsProvider* provider : all())
        if (provider->id() == id) return provider;
    return nullptr;
}

QStringList ids() {
    QStringList names;
    for (const DdnsProvider* provider : all()) names.append(provider->id());
    return names;
}

// A status alone cannot tell that the address was there already, so Unchanged is never returned
// here.
DdnsVerdict verdict_of_status(bool answered, int status) {
    if (!answered) return DdnsVerdict::Retry;
    if (status >= 200 && status < 300) return DdnsVerdict::Updated;
    if (status == 401 || status == 403) return DdnsVerdict::Stop;
    if (status == 429 || (status >= 500 && status < 600)) return DdnsVerdict::Retry;
    return DdnsVerdict::Stop;
}

}  // namespace ddns_providers

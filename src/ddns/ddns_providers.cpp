/*
 * Holds the list of providers and the rules that turn their answers into verdicts. find() searches
 * the list from all() by id. A DdnsResult carries one outcome per host or for the whole entry, and
 * severity() ranks them so that verdict() can reduce them to the one that decides what happens
 * next.
 */
#include "ddns/ddns_provider.h"

// Each provider's file defines its function.
const DdnsProvider& dyndns2_provider();
const DdnsProvider& duckdns_provider();
const DdnsProvider& dynv6_provider();
const DdnsProvider& cloudflare_provider();
const DdnsProvider& url_provider();

namespace {

// Updated ranks above Unchanged, so one changed host among unchanged ones makes the whole result
// Updated. A value outside the enum ranks with Stop.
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

bool DdnsProviderProfile::keeps(DdnsFamilies asked) const {
    // Both asked of a provider with IPv4 alone passes the first round and fails the second.
    for (const IpFamily family : {IpFamily::V4, IpFamily::V6})
        if (asks_for(asked, family) && !families.contains(family)) return false;
    return true;
}

bool is_success(DdnsVerdict verdict) { return verdict == DdnsVerdict::Updated || verdict == DdnsVerdict::Unchanged; }

DdnsVerdict DdnsResult::verdict() const {
    // No outcomes, as of() may leave, count as a retry and not as a success.
    if (hosts.isEmpty()) return DdnsVerdict::Retry;
    DdnsVerdict worst = hosts.first().verdict;
    for (const DdnsHostOutcome& host : hosts)
        if (severity(host.verdict) > severity(worst)) worst = host.verdict;
    return worst;
}

QString DdnsResult::answer() const {
    QStringList answers;
    // Equal answers are given once, in order of first appearance: "good", "good", "nohost" become
    // "good / nohost".
    for (const DdnsHostOutcome& host : hosts)
        if (!host.answer.isEmpty() && !answers.contains(host.answer)) answers.append(host.answer);
    return answers.join(QStringLiteral(" / "));
}

// An outcome without a family goes into the result of either family.
DdnsResult DdnsResult::of(IpFamily family) const {
    DdnsResult result;
    for (const DdnsHostOutcome& host : hosts)
        if (!host.family || *host.family == family) result.hosts.append(host);
    return result;
}

DdnsResult DdnsResult::whole(DdnsVerdict verdict, const QString& answer, const QStringList& hosts) {
    DdnsResult result;
    // Without hosts, one outcome with an empty name carries the verdict, which verdict() would
    // otherwise replace by Retry.
    if (hosts.isEmpty()) result.hosts.append({QString(), verdict, answer});
    for (const QString& host : hosts) result.hosts.append({host, verdict, answer});
    return result;
}

namespace ddns_providers {

const QList<const DdnsProvider*>& all() {
    // Filled on the first call and kept until the program ends, so each function must return an
    // object that lives as long.
    static const QList<const DdnsProvider*> providers{
        &dyndns2_provider(),
        &duckdns_provider(),
        &dynv6_provider(),
        &cloudflare_provider(),
        &url_provider(),
    };
    return providers;
}

const DdnsProvider* find(const QString& id) {
    for (const DdnsProvider* provider : all())
        if (provider->profile().id == id) return provider;
    return nullptr;
}

DdnsVerdict verdict_of_status(bool answered, int status) {
    if (!answered) return DdnsVerdict::Retry;
    if (status >= 200 && status < 300) return DdnsVerdict::Updated;
    if (status == 401 || status == 403) return DdnsVerdict::Stop;
    // 429 gives Retry, not Wait. What is left, such as 404 or a redirection that was not followed,
    // is a Stop.
    if (status == 429 || (status >= 500 && status < 600)) return DdnsVerdict::Retry;
    return DdnsVerdict::Stop;
}

}  // namespace ddns_providers

/*
 * Checks how configuration sections become usable dynamic DNS entries, and what is reported when
 * they do not. The tests hand ddns_config::parse() section names with their key maps, without
 * reading a file, and look at the entries, problems and command it returns. A section named ddns.N
 * ends as an entry or as a problem, while other names yield neither. Further tests hold each
 * registered provider to its own profile, and check which settings change an entry's fingerprint.
 * No state is shared between the tests.
 */
#include <QTest>

#include "ddns/ddns_entry.h"
#include "ddns/ddns_provider.h"

namespace {

using Keys = QMap<QString, QString>;

}  // namespace

class TestDdnsConfig : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void entries_with_their_defaults() {
        // Five sections go in: an unrelated one, three entries with a gap in their numbers, and
        // the one that carries the command.
        const DdnsConfig config = ddns_config::parse({
            {QStringLiteral("mail"), Keys{{"user", "x"}}},
            {QStringLiteral("ddns.1"), Keys{{"provider", "dyndns2"}, {"hosts", " a.example.net , b.example.net,"}, {"user", "alice"},
                                            {"server", "dynupdate.no-ip.com"}, {"name", "No-IP"}}},
            {QStringLiteral("ddns.2"), Keys{{"provider", "DuckDNS"}, {"hosts", "myhome"}, {"enabled", "0"}}},
            {QStringLiteral("ddns.7"), Keys{{"provider", "cloudflare"}, {"hosts", "h.example.org"}, {"zone", "example.org"}, {"create", "1"}}},
            {QStringLiteral("hook"), Keys{{"command", "  logger -t adrio \"$ADRIO_IP\" "}}},
        });
        // The unrelated "mail" section is passed over without a complaint.
        QCOMPARE(config.problems.size(), 0);
        QCOMPARE(config.entries.size(), 3);
        const DdnsEntry& noip = config.entries[0];
        QCOMPARE(noip.section, QStringLiteral("ddns.1"));
        QCOMPARE(noip.name, QStringLiteral("No-IP"));
        // The list is split at commas, each name is trimmed and the empty piece after the last
        // comma is dropped.
        QCOMPARE(noip.hosts, (QStringList{"a.example.net", "b.example.net"}));
        // No "enabled" key was given, so an entry is on unless it is switched off, as the second
        // one is with "0".
        QVERIFY(noip.enabled);
        // The key is built from the section and not from the name, so renaming an entry keeps its
        // stored password.
        QCOMPARE(noip.secret_key(), QStringLiteral("ddns.1/password"));
        // The section says "DuckDNS" while the provider's id is "duckdns", so ids are matched
        // without regard to case.
        QCOMPARE(config.entries[1].name, QStringLiteral("DuckDNS"));  // the provider's name
        QVERIFY(!config.entries[1].enabled);
        QVERIFY(config.entries[2].create);
        QVERIFY(!config.entries[0].create);
        // Only the outer spaces are removed; the quotes and the variable stay as written for the
        // shell.
        QCOMPARE(config.command, QStringLiteral("logger -t adrio \"$ADRIO_IP\""));
    }

    void a_section_that_cannot_be_used_is_left_out_with_one_line_data() {
        QTest::addColumn<Keys>("keys");
        QTest::addColumn<QString>("what");
        QTest::newRow("no provider") << Keys{{"hosts", "a"}} << "provider がありません";
        // Only a provider's id is accepted here; a service name such as this one belongs in
        // "name", with dyndns2 as the provider.
        QTest::newRow("unknown provider") << Keys{{"provider", "no-ip"}, {"hosts", "a"}} << "provider no-ip は使えません";
        QTest::newRow("dyndns2 without user") << Keys{{"provider", "dyndns2"}, {"hosts", "a"}} << "user がありません";
        // A list of nothing but separators and spaces counts as a missing key.
        QTest::newRow("dyndns2 without hosts") << Keys{{"provider", "dyndns2"}, {"hosts", " , "}, {"user", "u"}} << "hosts がありません";
        // The server must be a bare host name, as a path or query in it would change the request
        // that is built from it.
        QTest::newRow("dyndns2 server with a path") << Keys{{"provider", "dyndns2"}, {"hosts", "a"}, {"user", "u"}, {"server", "evil.example/x?"}}
                                                   << "server evil.example/x? はホスト名ではありません";
        QTest::newRow("duckdns without hosts") << Keys{{"provider", "duckdns"}} << "hosts がありません";
        QTest::newRow("cloudflare without zone") << Keys{{"provider", "cloudflare"}, {"hosts", "a"}} << "zone がありません";
        QTest::newRow("url without url") << Keys{{"provider", "url"}} << "url がありません";
        QTest::newRow("url of ftp") << Keys{{"provider", "url"}, {"url", "ftp://example.net/{IP}"}}
                                    << "url は https:// か http:// で始まる URL にしてください";
        // Plain http is refused only because of the user: the message says that credentials are
        // not sent over it.
        QTest::newRow("http url with a user") << Keys{{"provider", "url"}, {"url", "http://example.net/?ip={IP}"}, {"user", "u"}}
                                              << "user のある url は https:// にしてください (http:// では認証情報を送りません)";
        QTest::newRow("a family that is none") << Keys{{"provider", "duckdns"}, {"hosts", "a"}, {"family", "ipv6"}}
                                               << "family は 4、6、both のどれかにしてください";
        // The family and the placeholders have to agree in both directions. Asking for IPv6 needs
        // {IP6} in the url, and the next row shows that {IP6} needs a family of 6 or both.
        QTest::newRow("url of IPv6 without {IP6}") << Keys{{"provider", "url"}, {"url", "https://example.net/?ip={IP}"}, {"family", "6"}}
                                                   << "family が 6 か both の url には {IP6} を入れてください";
        // No family is given, which means IPv4 alone, so {IP6} would have no address to take.
        QTest::newRow("url of IPv4 with {IP6}") << Keys{{"provider", "url"}, {"url", "https://example.net/?ip={IP6}"}}
                                                << "{IP6} のある url は family を 6 か both にしてください";
        QTest::newRow("a flag that is no flag") << Keys{{"provider", "duckdns"}, {"hosts", "a"}, {"enabled", "maybe"}}
                                                << "enabled は 0 か 1 で書いてください";
    }

    void a_section_that_cannot_be_used_is_left_out_with_one_line() {
        QFETCH(Keys, keys);
        QFETCH(QString, what);
        // The second section is valid and must come through untouched, which shows that a refusal
        // stays within its own section.
        const DdnsConfig config = ddns_config::parse({{QStringLiteral("ddns.3"), keys},
                                                      {QStringLiteral("ddns.4"), Keys{{"provider", "dynv6"}, {"hosts", "x"}}}});
        QCOMPARE(config.entries.size(), 1);
        QCOMPARE(config.entries.first().section, QStringLiteral("ddns.4"));
        QCOMPARE(config.problems.size(), 1);
        QCOMPARE(config.problems.first().section, QStringLiteral("ddns.3"));
        QCOMPARE(config.problems.first().what, what);
        // The log line is the section in brackets, the reason, and a fixed ending that says the
        // setting is not used.
        QCOMPARE(config.problems.first().log_line(), QStringLiteral("[ddns.3] ") + what + QStringLiteral("．．．この設定は使いません．．．"));
    }

    // A name is sent in its ASCII form (IDNA), label by label, a leading "*" kept; one that has
    // none leaves its entry out.
    void host_names_without_an_ascii_form_are_refused() {
        // The second name is divided by ideographic full stops, which count as label separators
        // just like the ASCII dot.
        const QStringList usable{QStringLiteral("ホーム.example.jp"), QStringLiteral("*.ホーム。example。jp"),
                                 QStringLiteral("Home.Example.NET"), QStringLiteral("myhome")};
        for (const QString& host : usable) {
            const DdnsConfig config = ddns_config::parse({{QStringLiteral("ddns.1"), Keys{{"provider", "dynv6"}, {"hosts", host}}}});
            QVERIFY2(config.problems.isEmpty(), qPrintable(host));
            QCOMPARE(config.entries.first().hosts, QStringList{host});  // kept as typed
        }
        // In order: a space inside a label, an empty label, a leading hyphen, a "*" that is not
        // the first label, a slash, and a label of 64 characters where DNS allows 63.
        for (const QString& host : {QStringLiteral("ホ ーム.example.jp"), QStringLiteral("a..example.jp"), QStringLiteral("-a.example.jp"),
                                    QStringLiteral("a.*.example.jp"), QStringLiteral("a/b.example.jp"), QString(64, u'a') + QStringLiteral(".jp")}) {
            // A good name stands before the bad one: a single unusable host drops the whole entry,
            // not just itself.
            const DdnsConfig config = ddns_config::parse(
                {{QStringLiteral("ddns.1"), Keys{{"provider", "dyndns2"}, {"user", "u"}, {"hosts", "ok.example.jp, " + host}}}});
            QVERIFY2(config.entries.isEmpty(), qPrintable(host));
            QCOMPARE(config.problems.size(), 1);
            QCOMPARE(config.problems.first().what, QStringLiteral("ホスト名 %1 を ASCII の形 (IDNA) に出来ません").arg(host));
        }
    }

    void the_family_of_an_entry() {
        // The values cover a missing key, which means IPv4, and show that outer spaces and letter
        // case do not matter.
        const QList<QPair<QString, DdnsFamilies>> cases{{QString(), DdnsFamilies::Ipv4}, {QStringLiteral("4"), DdnsFamilies::Ipv4},
                                                        {QStringLiteral(" 6 "), DdnsFamilies::Ipv6}, {QStringLiteral("Both"), DdnsFamilies::Both}};
        for (const auto& [value, families] : cases) {
            // A url with both placeholders suits IPv6 and both families. For IPv4 it is replaced
            // by one without {IP6}, which would otherwise be refused.
            Keys keys{{"provider", "url"}, {"url", "https://example.net/?a={IP}&b={IP6}"}};
            if (families == DdnsFamilies::Ipv4) keys.insert("url", "https://example.net/?a={IP}");
            // The null string stands for a key that is left out, which differs from a key with an
            // empty value.
            if (!value.isNull()) keys.insert("family", value);
            const DdnsConfig config = ddns_config::parse({{QStringLiteral("ddns.1"), keys}});
            QVERIFY2(config.problems.isEmpty(), qPrintable(value));
            QCOMPARE(config.entries.first().families, families);
        }
        QVERIFY(asks_for(DdnsFamilies::Ipv4, IpFamily::V4) && !asks_for(DdnsFamilies::Ipv4, IpFamily::V6));
        QVERIFY(!asks_for(DdnsFamilies::Ipv6, IpFamily::V4) && asks_for(DdnsFamilies::Ipv6, IpFamily::V6));
        QVERIFY(asks_for(DdnsFamilies::Both, IpFamily::V4) && asks_for(DdnsFamilies::Both, IpFamily::V6));
    }

    // Each provider's description is what adrio.conf is held to: its required keys make an
    // entry, and each one left out is named. A key the entries do not have fails here.
    void every_provider_is_held_to_its_description() {
        // One valid value for each key that a provider's profile may name. A provider that brings
        // in a new key needs a sample here, or the lookup below fails.
        const Keys samples{{"hosts", "a.example.net"}, {"user", "u"}, {"server", "dyn.example.net"},
                           {"zone", "example.net"}, {"url", "https://example.net/?ip={IP}&host={HOST}"}, {"create", "1"}};
        QStringList ids;
        for (const DdnsProvider* provider : ddns_providers::all()) {
            const DdnsProviderProfile& profile = provider->profile();
            QVERIFY2(!ids.contains(profile.id), qPrintable(profile.id));
            ids.append(profile.id);
            // The pointers are compared, so find() has to return the very object that all() lists
            // and not an equal one.
            QCOMPARE(ddns_providers::find(profile.id), provider);
            QVERIFY(!profile.label.isEmpty() && !profile.name.isEmpty());
            Keys keys{{"provider", profile.id}};
            for (const QString& key : profile.required + profile.optional) {
                QVERIFY2(samples.contains(key), qPrintable(profile.id + u' ' + key));
                // Only the required keys go into the section, which proves that they are enough
                // for an entry. The optional ones are merely checked for a sample.
                if (profile.required.contains(key)) keys.insert(key, samples.value(key));
            }
            const DdnsConfig config = ddns_config::parse({{QStringLiteral("ddns.1"), keys}});
            QVERIFY2(config.problems.isEmpty(), qPrintable(profile.id));
            // The section has no "name" key, so the entry takes the one from the profile.
            QCOMPARE(config.entries.first().name, profile.name);
            // Takes one required key away at a time from a section that has just been accepted, so
            // the refusal can only come from that key.
            for (const QString& key : profile.required) {
                Keys without = keys;
                without.remove(key);
                const DdnsConfig refused = ddns_config::parse({{QStringLiteral("ddns.1"), without}});
                QVERIFY2(refused.entries.isEmpty(), qPrintable(profile.id + u' ' + key));
                // The missing key has to be the first problem reported, ahead of anything else its
                // absence may upset.
                QCOMPARE(refused.problems.first().what, key + QStringLiteral(" がありません"));
            }
        }
        // The order of all() is checked too; a new provider has to be added to this list in its
        // place.
        QCOMPARE(ids, (QStringList{"dyndns2", "duckdns", "dynv6", "cloudflare", "url"}));
    }

    // The password or token is asked for where the description says.
    void the_secret_follows_the_description() {
        DdnsEntry entry;
        DdnsProviderProfile profile;
        // The entry is still blank here, so these two kinds ask for a secret whatever the entry
        // holds.
        for (const DdnsSecret secret : {DdnsSecret::Password, DdnsSecret::Token}) {
            profile.secret = secret;
            QVERIFY(profile.needs_secret(entry));
        }
        // With this kind the user decides: no secret is needed while it is empty, and one is as
        // soon as it is set.
        profile.secret = DdnsSecret::PasswordIfUser;
        QVERIFY(!profile.needs_secret(entry));
        entry.user = QStringLiteral("u");
        QVERIFY(profile.needs_secret(entry));
        // The same rule through real providers: a url entry without a user needs no secret, a
        // duckdns entry needs its one regardless.
        QVERIFY(!ddns_providers::find(QStringLiteral("url"))->needs_secret(DdnsEntry{}));
        QVERIFY(ddns_providers::find(QStringLiteral("duckdns"))->needs_secret(DdnsEntry{}));
    }

    void a_provider_keeps_the_families_it_names() {
        DdnsProviderProfile profile;
        // A profile that sets no families of its own keeps all three choices.
        QVERIFY(profile.keeps(DdnsFamilies::Ipv4) && profile.keeps(DdnsFamilies::Ipv6) && profile.keeps(DdnsFamilies::Both));
        profile.families = {IpFamily::V4};
        QVERIFY(profile.keeps(DdnsFamilies::Ipv4));
        // Both is kept only if the profile names the two families; V4 alone refuses it just as it
        // refuses IPv6.
        QVERIFY(!profile.keeps(DdnsFamilies::Ipv6) && !profile.keeps(DdnsFamilies::Both));
        profile.families = {IpFamily::V6};
        QVERIFY(!profile.keeps(DdnsFamilies::Ipv4) && profile.keeps(DdnsFamilies::Ipv6) && !profile.keeps(DdnsFamilies::Both));
    }

    void only_ddns_N_sections_are_entries() {
        // The number has one to nine digits, with no sign and no leading zero, and the prefix is
        // in lower case. The name ending in a line break is there because a pattern's "$" can
        // match before a final one.
        for (const char* name : {"ddns.0", "ddns.01", "ddns.", "ddns.x", "ddns.1.2", "DDNS.1", "ddns", "ddns.1\n",
                                 " ddns.1", "ddns.1234567890", "ddnsx1", "ddns.-1", "ddns.+1"}) {
            const DdnsConfig config = ddns_config::parse({{QString::fromLatin1(name), Keys{{"provider", "duckdns"}, {"hosts", "a"}}}});
            // Such a name is no faulty entry but some other section, so it must not cause a
            // problem either.
            QVERIFY2(config.entries.isEmpty() && config.problems.isEmpty(), name);
        }
        // The longest accepted number has nine digits; the list above refuses the same digits with
        // a tenth added.
        for (const char* name : {"ddns.1", "ddns.12", "ddns.123456789"})
            QVERIFY2(ddns_config::is_entry_section(QString::fromLatin1(name)), name);
        QVERIFY(ddns_config::parse({}).is_empty());
    }

    void the_fingerprint_follows_every_setting_that_decides_the_request() {
        DdnsEntry base;
        base.provider = QStringLiteral("dyndns2");
        base.hosts = {QStringLiteral("a")};
        base.user = QStringLiteral("u");
        // Each edit changes a single field. A new setting that decides the request needs an edit
        // of its own here, or nothing shows that the fingerprint follows it.
        const QList<std::function<void(DdnsEntry&)>> edits{
            [](DdnsEntry& e) { e.provider = QStringLiteral("dynv6"); }, [](DdnsEntry& e) { e.server = QStringLiteral("s"); },
            [](DdnsEntry& e) { e.hosts.append(QStringLiteral("b")); }, [](DdnsEntry& e) { e.user = QStringLiteral("v"); },
            [](DdnsEntry& e) { e.zone = QStringLiteral("z"); },        [](DdnsEntry& e) { e.url = QStringLiteral("https://x/"); },
            [](DdnsEntry& e) { e.create = true; }};
        for (const auto& edit : edits) {
            // Every edit starts from a fresh copy, so a difference comes from that one field and
            // not from those changed before it.
            DdnsEntry changed = base;
            edit(changed);
            QVERIFY(changed.fingerprint() != base.fingerprint());
        }
        // The name and the switch do not alter what is sent, so an entry that is renamed or turned
        // off keeps its fingerprint.
        DdnsEntry renamed = base;
        renamed.name = QStringLiteral("Another name");
        renamed.enabled = false;
        QCOMPARE(renamed.fingerprint(), base.fingerprint());
    }
};

QTEST_GUILESS_MAIN(TestDdnsConfig)
#include "test_ddns_config.moc"

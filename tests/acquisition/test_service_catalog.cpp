/*
 * Checks how the catalog maps the text in the service field to a profile, and which service takes
 * over when one fails. Qt Test calls each function ending in _data first and then runs the
 * matching test once per row, so a new case usually needs only a new row. The two lookups are
 * tested together for typed URLs because they must agree: a URL that cannot be sent is still a
 * service and still has a successor.
 */
#include <QTest>

#include "acquisition/service_catalog.h"

class TestServiceCatalog : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void service_after_failure_data() {
        QTest::addColumn<QString>("service");
        QTest::addColumn<QString>("next");

        // UGTOP and 診断くん replace each other. The other five form a ring of their own, from ipify
        // through to OpenDNS and back, so a failure never crosses between the two groups.
        QTest::newRow("UGTOP") << "UGTOP" << "診断くん";
        QTest::newRow("shindan") << "診断くん" << "UGTOP";
        QTest::newRow("ipify") << "ipify" << "icanhazip";
        QTest::newRow("icanhazip") << "icanhazip" << "AWS checkip";
        QTest::newRow("AWS") << "AWS checkip" << "Cloudflare trace";
        QTest::newRow("Cloudflare") << "Cloudflare trace" << "OpenDNS (DNS)";
        QTest::newRow("OpenDNS wraps") << "OpenDNS (DNS)" << "ipify";
        QTest::newRow("typed URL") << "https://example.test/ip" << "ipify";
        // The trailing blank matters: names are matched exactly, so "ipify " is unknown text and
        // falls to UGTOP, not to icanhazip.
        QTest::newRow("other text") << "ipify " << "UGTOP";
        QTest::newRow("empty") << "" << "UGTOP";
    }
    void service_after_failure() {
        QFETCH(QString, service);
        QFETCH(QString, next);
        QCOMPARE(service_catalog::service_after_failure(service), next);
    }

    void typed_url_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("is_service");
        QTest::addColumn<QString>("host");

        QTest::newRow("https") << "https://example.test:8443/ip" << true << "example.test";
        QTest::newRow("http") << "http://192.0.2.1/" << true << "192.0.2.1";
        // With no host to show, service_host falls back to the whole text, so it is not left
        // empty.
        QTest::newRow("no host") << "https://" << true << "https://";
        QTest::newRow("scheme in capitals") << "HTTPS://example.test/" << false << "";
        QTest::newRow("ftp") << "ftp://example.test/" << false << "";
        QTest::newRow("leading blank") << " https://example.test/" << false << "";
    }
    void typed_url() {
        QFETCH(QString, text);
        QFETCH(bool, is_service);
        QFETCH(QString, host);
        const auto profile = service_catalog::profile_for(text, {});
        QCOMPARE(profile.has_value(), is_service);
        // Rows that expect no service end here, as there is no profile to read.
        if (!profile) return;
        QCOMPARE(profile->kind, ServiceKind::Text);
        QCOMPARE(profile->url.toString(), text);
        QCOMPARE(profile->service_host, host);
    }

    // A typed URL that cannot go out as it stands is a service without a URL: asked, it fails.
    void typed_url_that_cannot_be_sent_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("host");  // the subject of the log lines

        QTest::newRow("blank in the path") << "https://example.test/my ip" << "example.test";
        QTest::newRow("blank at the end") << "https://example.test/ip " << "example.test";
        QTest::newRow("blank in the host") << "https://example .test/ip" << "https://example";
        QTest::newRow("CR LF and a header") << "http://192.0.2.1/ip\r\nHost: other.test" << "192.0.2.1";
        QTest::newRow("LF in the query") << "http://192.0.2.1/ip?a\nb" << "192.0.2.1";
        QTest::newRow("CR in the host") << "http://192.0.2.1\r/ip" << "http://192.0.2.1";
        QTest::newRow("tab") << "https://example.test/\tip" << "example.test";
        QTest::newRow("raw control") << QStringLiteral("https://example.test/ip\x01") << "example.test";
        QTest::newRow("DEL") << QStringLiteral("https://example.test/ip\x7f") << "example.test";
        QTest::newRow("not valid as it stands") << "https://example.test/<ip>" << "example.test";
    }
    void typed_url_that_cannot_be_sent() {
        QFETCH(QString, text);
        QFETCH(QString, host);
        const auto profile = service_catalog::profile_for(text, {});
        QVERIFY(profile);
        QCOMPARE(profile->kind, ServiceKind::Text);
        QVERIFY2(profile->url.isEmpty(), qPrintable(profile->url.toString()));
        QCOMPARE(profile->service_host, host);
        // The unusable URL still counts as typed, so its successor is ipify and not the UGTOP of
        // unknown text.
        QCOMPARE(service_catalog::service_after_failure(text), QStringLiteral("ipify"));
    }

    void typed_url_with_escapes_is_sent_as_typed() {
        const QString text = QStringLiteral("https://example.test/my%20ip?q=%0D%0A");
        const auto profile = service_catalog::profile_for(text, {});
        QVERIFY(profile);
        // FullyEncoded keeps the escapes in the comparison; the default form of toString would
        // turn %20 back into a blank.
        QCOMPARE(profile->url.toString(QUrl::FullyEncoded), text);
    }
};

QTEST_MAIN(TestServiceCatalog)
#include "test_service_catalog.moc"

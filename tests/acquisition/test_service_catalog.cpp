#include <QTest>

#include "acquisition/service_catalog.h"

class TestServiceCatalog : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void service_after_failure_data() {
        QTest::addColumn<QString>("service");
        QTest::addColumn<QString>("next");

        QTest::newRow("UGTOP") << "UGTOP" << "診断くん";
        QTest::newRow("shindan") << "診断くん" << "UGTOP";
        QTest::newRow("ipify") << "ipify" << "icanhazip";
        QTest::newRow("icanhazip") << "icanhazip" << "AWS checkip";
        QTest::newRow("AWS") << "AWS checkip" << "Cloudflare trace";
        QTest::newRow("Cloudflare") << "Cloudflare trace" << "OpenDNS (DNS)";
        QTest::newRow("OpenDNS wraps") << "OpenDNS (DNS)" << "ipify";
        QTest::newRow("typed URL") << "https://example.test/ip" << "ipify";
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
        if (!profile) return;
        QCOMPARE(profile->kind, ServiceKind::Text);
        QCOMPARE(profile->url.toString(), text);
        QCOMPARE(profile->service_host, host);
    }
};

QTEST_MAIN(TestServiceCatalog)
#include "test_service_catalog.moc"

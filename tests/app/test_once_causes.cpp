// `--once` names the cause of every failed attempt, for the checker pages and the DNS service
// as for the text services, in a network namespace of its own: a loopback and no route.

#include <QCoreApplication>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include "app/once_query.h"
#include "core/clock.h"
#include "support/network_namespace.h"

class TestOnceCauses : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void every_attempt_names_its_cause_data() {
        QTest::addColumn<QString>("service");
        QTest::addColumn<QString>("host");  // the page's host, or the resolver's address; "closed": a closed port on 127.0.0.1
        QTest::addColumn<QString>("cause");
        for (const QString& page : {kServiceUgtop, kServiceShindan}) {
            QTest::addRow("%s refused", qPrintable(page)) << page << "closed" << "接続を拒否されました";
            QTest::addRow("%s without a route", qPrintable(page)) << page << "192.0.2.1" << "ネットワークに到達できません";
            QTest::addRow("%s name unknown", qPrintable(page)) << page << "nowhere.test" << "名前解決に失敗しました";
        }
        QTest::newRow("DNS refused") << kServiceOpenDns << "closed" << "接続を拒否されました";
        QTest::newRow("DNS without a route") << kServiceOpenDns << "192.0.2.1" << "ネットワークに到達できません";
    }

    void every_attempt_names_its_cause() {
        QFETCH(QString, service);
        QFETCH(QString, host);
        QFETCH(QString, cause);
        QString why;
        if (!network_namespace::fresh(&why)) QSKIP(qPrintable(why));
        QVERIFY2(network_namespace::run({QStringLiteral("ip link set lo up")}, &why), qPrintable(why));

        quint16 closed_port = 0;
        if (host == u"closed") {
            QTcpServer server;
            QVERIFY(server.listen(QHostAddress::LocalHost));
            closed_port = server.serverPort();
            host = QStringLiteral("127.0.0.1");
        }
        ServiceEndpoints e;
        e.ugtop_host = e.shindan_host = host;
        e.port = closed_port != 0 ? closed_port : 80;
        e.opendns_resolver = IpAddress::from_text(host);
        e.dns_port = closed_port != 0 ? closed_port : 53;
        e.attempt_time_limit_ms = 2000;

        QTemporaryDir folder;
        ManualClock clock;
        const OnceQuery::Outcome outcome = OnceQuery(folder.path(), clock, service, e).run();
        QCOMPARE(outcome.exit_code, 1);
        QVERIFY2(outcome.errors.count(QStringLiteral("への接続に失敗しました...\n13:15:12 ") + cause + u'\n') == 5,
                 qPrintable(outcome.errors));
    }
};

int main(int argc, char** argv) {
    // Before any thread exists.
    network_namespace::prepare();
    QCoreApplication application(argc, argv);
    TestOnceCauses test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_once_causes.moc"

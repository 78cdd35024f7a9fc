// The uploaded page as a browser shows it: headless Chromium loads it from a server on
// 127.0.0.1 that sends it with or without a character set in its Content-Type.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

#include "core/app_context.h"
#include "core/clock.h"
#include "notify/web_upload.h"
#include "support/network_namespace.h"

namespace {

QByteArray page_in(PageEncoding encoding, QTemporaryDir& dir) {
    ManualClock clock{QDateTime(QDate(2002, 11, 12), QTime(13, 15, 12))};
    AppContext ctx(dir.path(), clock);
    ctx.settings = Settings::defaults();
    ctx.settings.ftp_nick = QStringLiteral("自宅");
    ctx.state.current_ip = QStringLiteral("203.0.113.45");
    ctx.state.last_ip = QStringLiteral("198.51.100.17");
    ctx.extended.upload.page_encoding = encoding;
    upload_web_page(ctx);  // no helper here: the page is written all the same
    QFile page(QDir(dir.path()).filePath(QStringLiteral("ip.html")));
    return page.open(QIODevice::ReadOnly) ? page.readAll() : QByteArray();
}

}  // namespace

class TestPageInBrowser : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void page_reads_right_data();
    void page_reads_right();
};

void TestPageInBrowser::page_reads_right_data() {
    QTest::addColumn<PageEncoding>("encoding");
    QTest::addColumn<QByteArray>("content_type");
    QTest::addColumn<bool>("readable");
    QTest::newRow("UTF-8 page, charset=UTF-8") << PageEncoding::Utf8 << QByteArray("text/html; charset=UTF-8") << true;
    QTest::newRow("UTF-8 page, no charset") << PageEncoding::Utf8 << QByteArray("text/html") << true;
    QTest::newRow("Shift_JIS page, no charset") << PageEncoding::Cp932 << QByteArray("text/html") << true;
    // Why the UTF-8 page exists: the header wins over anything in the page.
    QTest::newRow("Shift_JIS page, charset=UTF-8") << PageEncoding::Cp932 << QByteArray("text/html; charset=UTF-8") << false;
}

void TestPageInBrowser::page_reads_right() {
    QFETCH(PageEncoding, encoding);
    QFETCH(QByteArray, content_type);
    QFETCH(bool, readable);
    const QString chromium = QStandardPaths::findExecutable(QStringLiteral("chromium"));
    if (chromium.isEmpty()) QSKIP("chromium is not installed");
    // The browser probes the network on its own (a route to a public name server, for one): it
    // runs where there is nothing but a loopback interface.
    QString why;
    if (!network_namespace::fresh(&why)) QSKIP(qPrintable(why));
    QVERIFY2(network_namespace::run({QStringLiteral("ip link set lo up")}, &why), qPrintable(why));
    QTemporaryDir dir;
    const QByteArray page = page_in(encoding, dir);
    QVERIFY(!page.isEmpty());

    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    QObject::connect(&server, &QTcpServer::newConnection, &server, [&] {
        while (QTcpSocket* peer = server.nextPendingConnection()) {
            QObject::connect(peer, &QTcpSocket::readyRead, peer, [peer, &page, &content_type] {
                if (!peer->readAll().contains("\r\n\r\n")) return;
                peer->write("HTTP/1.1 200 OK\r\nContent-Type: " + content_type + "\r\nContent-Length: " +
                            QByteArray::number(page.size()) + "\r\nConnection: close\r\n\r\n" + page);
                peer->disconnectFromHost();
            });
        }
    });
    QTemporaryDir profile;
    QStringList arguments{QStringLiteral("--headless"), QStringLiteral("--disable-gpu"), QStringLiteral("--no-first-run"),
                          QStringLiteral("--disable-background-networking"), QStringLiteral("--disable-component-update"),
                          QStringLiteral("--disable-sync"), QStringLiteral("--user-data-dir=") + profile.path(),
                          // Every name but the loopback server's resolves to nothing: no packet leaves.
                          QStringLiteral("--host-resolver-rules=MAP * ~NOTFOUND , EXCLUDE 127.0.0.1"),
                          QStringLiteral("--no-proxy-server"), QStringLiteral("--dump-dom"),
                          QStringLiteral("http://127.0.0.1:%1/ip.html").arg(server.serverPort())};
    if (::geteuid() == 0) arguments.prepend(QStringLiteral("--no-sandbox"));
    QProcess browser;
    browser.start(chromium, arguments);
    QTRY_COMPARE_WITH_TIMEOUT(browser.state(), QProcess::NotRunning, 120000);
    const QString dom = QString::fromUtf8(browser.readAllStandardOutput());
    QVERIFY2(dom.contains(QStringLiteral("<a href=\"http://203.0.113.45\">")), qPrintable(dom + browser.readAllStandardError()));
    QCOMPARE(dom.contains(QStringLiteral("[自宅]の現在のIPアドレス")), readable);
    QCOMPARE(dom.contains(QStringLiteral("現在のIPアドレス - アドリオ")), readable);
}

int main(int argc, char** argv) {
    // Before any thread exists.
    network_namespace::prepare();
    QCoreApplication application(argc, argv);
    TestPageInBrowser test;
    return QTest::qExec(&test, argc, argv);
}
#include "test_page_in_browser.moc"

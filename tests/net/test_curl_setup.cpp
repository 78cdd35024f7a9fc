#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <atomic>
#include <optional>
#include <thread>

#include "net/curl_loader.h"

namespace {

bool maps_contain(const char* name) {
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(name);
}

CurlRequestSetup setup_for(const QByteArray& url) {
    CurlRequestSetup setup;
    setup.url = url;
    setup.protocols = "http";
    setup.time_limit_ms = kWaitMs;
    setup.connect_limit_ms = kWaitMs;
    return setup;
}

QByteArray loopback_url(const QTcpServer& server) {
    return QByteArray("http://127.0.0.1:") + QByteArray::number(server.serverPort()) + "/";
}

// A blocking request on a thread of its own, so that this thread's stand-in servers answer it.
class RequestThread {
public:
    explicit RequestThread(CurlHttpRequest request)
        : thread_([this, request = std::move(request)] {
              reply_ = curl_loader::service()->perform(request);
              done_ = true;
          }) {}
    ~RequestThread() { thread_.join(); }

    bool done() const { return done_; }
    const CurlHttpReply& reply() const { return reply_; }

private:
    CurlHttpReply reply_;
    std::atomic<bool> done_{false};
    std::thread thread_;
};

}  // namespace

class TestCurlSetup : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // libcurl comes with its plugin, which the first request loads: neither is mapped before.
    // A worker thread may ask first; the plugin stays the main thread's, beyond the worker's end.
    void the_first_request_loads_libcurl() {
        QVERIFY(!maps_contain("libcurl"));
        QVERIFY(!maps_contain("adrio-curl.so"));
        CurlService* curl = nullptr;
        std::thread([&curl] { curl = curl_loader::service(); }).join();
        QVERIFY2(curl != nullptr, qPrintable(curl_loader::load_error()));
        QCOMPARE(curl_loader::service(), curl);
        QCOMPARE(dynamic_cast<QObject*>(curl)->thread(), QCoreApplication::instance()->thread());
        QVERIFY(maps_contain("/plugins/adrio-curl.so"));
        QVERIFY(maps_contain("/libcurl"));
    }

    // The first option libcurl refuses fails the request before anything is sent, and is named.
    void refused_option_fails_the_request() {
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        CurlHttpRequest request;
        request.setup = setup_for(loopback_url(server));
        request.setup.protocols = "http,no-such-protocol";
        const CurlHttpReply refused = curl_loader::service()->perform(request);
        QCOMPARE(refused.setup_failure, CurlSetupFailure::Refused);
        QVERIFY(!refused.made());
        QVERIFY2(refused.refused.contains(QString::number(int(CURLOPT_PROTOCOLS_STR))), qPrintable(refused.refused));
        QVERIFY(!server.hasPendingConnections());

        // The event loop's transfer is set up by the same code.
        struct : CurlTransfer::Driver {
            void watch_socket(int, bool, bool) override {}
            void set_timer(long) override {}
        } driver;
        CurlHttpReply failure;
        QVERIFY(curl_loader::service()->start(request, driver, &failure) == nullptr);
        QCOMPARE(failure.refused, refused.refused);

        request.setup.protocols = "http,https";
        request.setup.time_limit_ms = 1;
        const CurlHttpReply accepted = curl_loader::service()->perform(request);
        QVERIFY2(accepted.made(), qPrintable(accepted.refused));
    }

    // The body is kept to its bound; a reply past it ends the transfer there, and the request
    // still counts as complete.
    void body_is_kept_to_its_bound_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<qsizetype>("bound");
        QTest::addColumn<QByteArray>("kept");
        QTest::addColumn<bool>("cut");
        QTest::newRow("within") << QByteArray("abcd") << qsizetype(5) << QByteArray("abcd") << false;
        QTest::newRow("exactly the bound") << QByteArray("abcde") << qsizetype(5) << QByteArray("abcde") << false;
        QTest::newRow("past the bound") << QByteArray("abcdefg") << qsizetype(5) << QByteArray("abcde") << true;
        QTest::newRow("far past the bound") << QByteArray(256 * 1024, 'x') << qsizetype(64 * 1024)
                                            << QByteArray(64 * 1024, 'x') << true;
    }
    void body_is_kept_to_its_bound() {
        QFETCH(QByteArray, body);
        QFETCH(qsizetype, bound);
        QFETCH(QByteArray, kept);
        QFETCH(bool, cut);
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        connect(&server, &QTcpServer::newConnection, &server, [&server, body] {
            QTcpSocket* socket = server.nextPendingConnection();
            connect(socket, &QTcpSocket::readyRead, socket, [socket, body] {
                if (!socket->readAll().contains("\r\n\r\n")) return;
                socket->write("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
            });
        });
        CurlHttpRequest request;
        request.setup = setup_for(loopback_url(server));
        request.body_limit = bound;
        RequestThread thread(request);
        QTRY_VERIFY(thread.done());
        const CurlHttpReply& reply = thread.reply();
        QCOMPARE(reply.status, 200L);
        QCOMPARE(reply.body, kept);
        QCOMPARE(reply.cut, cut);
        QVERIFY(reply.complete());
        QCOMPARE(reply.result, cut ? CURLE_WRITE_ERROR : CURLE_OK);
    }

    // "None" goes straight to the server whatever the environment says; "FromEnvironment"
    // follows the environment's proxy.
    void proxy_policy_data() {
        QTest::addColumn<CurlProxy>("proxy");
        QTest::addColumn<bool>("through_proxy");
        QTest::newRow("none") << CurlProxy::None << false;
        QTest::newRow("from the environment") << CurlProxy::FromEnvironment << true;
    }
    void proxy_policy() {
        QFETCH(CurlProxy, proxy);
        QFETCH(bool, through_proxy);
        // Neither answers: what counts is which one the request reaches.
        QTcpServer server;
        QTcpServer proxy_server;
        QVERIFY(server.listen(QHostAddress::LocalHost) && proxy_server.listen(QHostAddress::LocalHost));
        qputenv("http_proxy", QByteArray("http://127.0.0.1:") + QByteArray::number(proxy_server.serverPort()));
        qunsetenv("no_proxy");
        qunsetenv("NO_PROXY");
        std::atomic<bool> stop{false};
        CurlHttpRequest request;
        request.setup = setup_for(loopback_url(server));
        request.setup.proxy = proxy;
        request.setup.stop = &stop;
        std::optional<RequestThread> thread(std::in_place, request);
        QTcpServer& reached = through_proxy ? proxy_server : server;
        QTRY_VERIFY(reached.hasPendingConnections());
        // The stop flag ends a request that waits for an answer.
        stop = true;
        QTRY_VERIFY(thread->done());
        QCOMPARE(thread->reply().result, CURLE_ABORTED_BY_CALLBACK);
        thread.reset();
        qunsetenv("http_proxy");
        QVERIFY(!(through_proxy ? server : proxy_server).hasPendingConnections());
    }
};

QTEST_GUILESS_MAIN(TestCurlSetup)
#include "test_curl_setup.moc"

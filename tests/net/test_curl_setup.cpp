#include <QTcpServer>
#include <QtTest>

#include <atomic>
#include <memory>
#include <thread>

#include "net/curl_library.h"
#include "net/curl_setup.h"

namespace {

struct EasyDeleter {
    void operator()(CURL* handle) const { CurlLibrary::get()->easy_cleanup(handle); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;

int stop_when_asked(void* stop, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<std::atomic<bool>*>(stop)->load() ? 1 : 0;
}

}  // namespace

class TestCurlSetup : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { QVERIFY2(CurlLibrary::get() != nullptr, qPrintable(CurlLibrary::load_error())); }

    // The first option libcurl refuses fails the setup, is named, and no later option changes that.
    void refused_option_fails_the_request() {
        const CurlLibrary& curl = *CurlLibrary::get();
        Easy handle(curl.easy_init());
        QVERIFY(handle);
        CurlOptions options(curl, handle.get());
        CurlRequestSetup setup;
        setup.url = "http://127.0.0.1:1/";
        setup.protocols = "http,no-such-protocol";
        setup.time_limit_ms = 1000;
        setup.connect_limit_ms = 1000;
        set_up_request(options, setup);
        QVERIFY(!options.ok());
        const CURLcode refusal = options.result();
        const QString reason = options.error();
        QVERIFY2(reason.contains(QString::number(int(CURLOPT_PROTOCOLS_STR))), qPrintable(reason));
        options.set(CURLOPT_MAXREDIRS, 5L);
        QCOMPARE(options.result(), refusal);
        QCOMPARE(options.error(), reason);

        CurlOptions accepted(curl, handle.get());
        setup.protocols = "http,https";
        set_up_request(accepted, setup);
        QVERIFY2(accepted.ok(), qPrintable(accepted.error()));
        QVERIFY(accepted.error().isEmpty());
    }

    void body_is_kept_to_its_bound_data() {
        QTest::addColumn<QList<QByteArray>>("chunks");
        QTest::addColumn<QByteArray>("kept");
        QTest::addColumn<bool>("cut");
        QTest::newRow("within") << QList<QByteArray>{"ab", "cd"} << QByteArray("abcd") << false;
        QTest::newRow("exactly the bound") << QList<QByteArray>{"abc", "de"} << QByteArray("abcde") << false;
        QTest::newRow("past the bound in one chunk") << QList<QByteArray>{"abcdefg"} << QByteArray("abcde") << true;
        QTest::newRow("past the bound later") << QList<QByteArray>{"abcde", "f"} << QByteArray("abcde") << true;
    }
    void body_is_kept_to_its_bound() {
        QFETCH(QList<QByteArray>, chunks);
        QFETCH(QByteArray, kept);
        QFETCH(bool, cut);
        BoundedBody body(5);
        for (QByteArray chunk : chunks) {
            const size_t taken = BoundedBody::write(chunk.data(), 1, size_t(chunk.size()), &body);
            // A chunk that does not fit ends the transfer: libcurl is told nothing was taken.
            if (body.cut) QCOMPARE(taken, size_t(0));
            else QCOMPARE(taken, size_t(chunk.size()));
        }
        QCOMPARE(body.data, kept);
        QCOMPARE(body.cut, cut);
        QCOMPARE(body.complete(CURLE_WRITE_ERROR), cut);
        QVERIFY(body.complete(CURLE_OK));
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
        const CurlLibrary& curl = *CurlLibrary::get();
        Easy handle(curl.easy_init());
        QVERIFY(handle);
        CurlOptions options(curl, handle.get());
        CurlRequestSetup setup;
        setup.url = QByteArray("http://127.0.0.1:") + QByteArray::number(server.serverPort()) + "/";
        setup.protocols = "http";
        setup.time_limit_ms = kWaitMs;
        setup.connect_limit_ms = kWaitMs;
        setup.proxy = proxy;
        set_up_request(options, setup);
        std::atomic<bool> stop{false};
        options.set(CURLOPT_NOPROGRESS, 0L).set(CURLOPT_XFERINFOFUNCTION, &stop_when_asked).set(CURLOPT_XFERINFODATA, &stop);
        QVERIFY2(options.ok(), qPrintable(options.error()));
        std::thread request([&] { curl.easy_perform(handle.get()); });
        QTcpServer& reached = through_proxy ? proxy_server : server;
        QTRY_VERIFY(reached.hasPendingConnections());
        stop = true;
        request.join();
        qunsetenv("http_proxy");
        QVERIFY(!(through_proxy ? server : proxy_server).hasPendingConnections());
    }
};

QTEST_GUILESS_MAIN(TestCurlSetup)
#include "test_curl_setup.moc"

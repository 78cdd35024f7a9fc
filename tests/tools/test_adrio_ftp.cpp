// The upload helper run as the program runs it, against a real FTP server on 127.0.0.1
// that records every stored file as it came over the wire.

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include "core/cp932.h"
#include "servers/python_server.h"

namespace {

const QString kUser = QStringLiteral("adrio");
const QString kPassword = QStringLiteral("pw-9a7Zq!秘密");

QByteArray script_text(const QStringList& lines) {
    QByteArray bytes;
    for (const QString& line : lines) {
        bytes += cp932::encode(line) + "\r\n";
    }
    return bytes;
}

QByteArray read_all(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

struct HelperRun {
    int exit_code = -1;
    QByteArray out;
    QByteArray err;
    QByteArray log;

    QByteArray everything() const { return out + err + log; }
};

// A local program folder with the page and the script, and a server home to upload into.
class UploadRig {
public:
    bool prepare() {
        if (!dir_.isValid()) {
            return false;
        }
        QDir root(dir_.path());
        return root.mkpath(QStringLiteral("home/public")) && root.mkpath(QStringLiteral("home/pub/deep")) &&
               root.mkpath(QStringLiteral("record")) && root.mkpath(QStringLiteral("program"));
    }

    bool start_server(bool offer_tls) {
        QStringList arguments{QStringLiteral("--home"), path(QStringLiteral("home")),
                              QStringLiteral("--user"), kUser,
                              QStringLiteral("--password"), kPassword,
                              QStringLiteral("--record"), path(QStringLiteral("record"))};
        if (offer_tls) {
            if (!make_loopback_certificate(dir_.path())) {
                return false;
            }
            arguments << QStringLiteral("--cert") << cert_file() << QStringLiteral("--key")
                      << path(QStringLiteral("key.pem"));
        }
        return server_.start(QStringLiteral("ftp_server.py"), arguments);
    }

    quint16 port() const { return server_.port(); }
    QString path(const QString& relative) const { return QDir(dir_.path()).filePath(relative); }
    QString cert_file() const { return path(QStringLiteral("cert.pem")); }
    QString script_file() const { return path(QStringLiteral("program/work.scp")); }

    void write_file(const QString& relative, const QByteArray& bytes) const {
        QFile file(path(relative));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(file.write(bytes), bytes.size());
    }

    QStringList script_lines(quint16 port, const QString& directory, const QString& password = kPassword) const {
        return {QStringLiteral("open 127.0.0.1:%1").arg(port), kUser, password,
                QStringLiteral("Type ascii"), QStringLiteral("cd ") + directory,
                QStringLiteral("put ip.html"), QStringLiteral("bye ")};
    }

    HelperRun run(const QStringList& extra_arguments = {}, bool quoted = true) const {
        QProcess helper;
        helper.setWorkingDirectory(path(QStringLiteral("program")));
        const QString script = quoted ? QLatin1Char('"') + script_file() + QLatin1Char('"') : script_file();
        helper.start(QStringLiteral(ADRIO_PROGRAM_DIR "/adrio-ftp"),
                     QStringList{QStringLiteral("-s:") + script} + extra_arguments);
        HelperRun result;
        if (!helper.waitForFinished(180000) || helper.exitStatus() != QProcess::NormalExit) {
            return result;
        }
        result.exit_code = helper.exitCode();
        result.out = helper.readAllStandardOutput();
        result.err = helper.readAllStandardError();
        result.log = read_all(path(QStringLiteral("program/ftp.log")));
        return result;
    }

    QJsonObject transfer_record(const QString& name) const {
        return QJsonDocument::fromJson(read_all(path(QStringLiteral("record/") + name + QStringLiteral(".json")))).object();
    }
    QByteArray wire_bytes(const QString& name) const {
        return read_all(path(QStringLiteral("record/") + name + QStringLiteral(".wire")));
    }
    bool nothing_stored() const {
        return QDir(path(QStringLiteral("record"))).isEmpty();
    }

private:
    QTemporaryDir dir_;
    PythonServer server_;
};

void verify_password_kept_secret(const HelperRun& run) {
    QVERIFY(!run.everything().contains(kPassword.toUtf8()));
    QVERIFY(!run.everything().contains(cp932::encode(kPassword)));
    QVERIFY(!run.everything().contains("pw-9a7Zq"));
}

}  // namespace

class TestAdrioFtp : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void uploads_page_data();
    void uploads_page();
    void failed_transfer_is_reported_data();
    void failed_transfer_is_reported();
    void malformed_script_is_refused_data();
    void malformed_script_is_refused();
    void bad_arguments_are_refused_data();
    void bad_arguments_are_refused();
};

void TestAdrioFtp::uploads_page_data() {
    QTest::addColumn<QString>("directory");
    QTest::addColumn<QString>("stored_at");
    QTest::addColumn<QByteArray>("page");
    QTest::addColumn<QByteArray>("on_wire");
    QTest::addColumn<bool>("tls");
    QTest::addColumn<bool>("quoted");

    const QByteArray page = cp932::encode(QStringLiteral(
        "<html>\r\n<body>新しいIP：192.0.2.1 ～ ①｡</body>\r\n</html>\r\n\r\n"));
    QTest::newRow("relative") << QStringLiteral("./public") << QStringLiteral("public/ip.html") << page << page << false << true;
    QTest::newRow("absolute") << QStringLiteral("/pub") << QStringLiteral("pub/ip.html") << page << page << false << false;
    QTest::newRow("absolute nested") << QStringLiteral("/pub/deep") << QStringLiteral("pub/deep/ip.html") << page << page << false << true;
    QTest::newRow("default") << QStringLiteral("./") << QStringLiteral("ip.html") << page << page << false << true;
    QTest::newRow("empty stays in login folder") << QString() << QStringLiteral("ip.html") << page << page << false << true;
    QTest::newRow("mixed line ends") << QStringLiteral("public") << QStringLiteral("public/ip.html")
                                     << QByteArray("a\nb\rc\r\n\r\nd") << QByteArray("a\r\nb\r\nc\r\n\r\nd") << false << true;
    QTest::newRow("explicit TLS") << QStringLiteral("./public") << QStringLiteral("public/ip.html") << page << page << true << true;
}

void TestAdrioFtp::uploads_page() {
    QFETCH(QString, directory);
    QFETCH(QString, stored_at);
    QFETCH(QByteArray, page);
    QFETCH(QByteArray, on_wire);
    QFETCH(bool, tls);
    QFETCH(bool, quoted);
    UploadRig rig;
    QVERIFY(rig.prepare());
    QVERIFY(rig.start_server(tls));
    rig.write_file(QStringLiteral("program/ip.html"), page);
    rig.write_file(QStringLiteral("program/work.scp"), script_text(rig.script_lines(rig.port(), directory)));

    const QStringList extra = tls ? QStringList{QStringLiteral("--ca-file=") + rig.cert_file()} : QStringList();
    const HelperRun run = rig.run(extra, quoted);
    QVERIFY2(run.exit_code == 0, run.out.constData());

    QVERIFY(QFile::exists(rig.path(QStringLiteral("home/") + stored_at)));
    const QJsonObject record = rig.transfer_record(QStringLiteral("ip.html"));
    QCOMPARE(record.value(QStringLiteral("path")).toString(), stored_at);
    QCOMPARE(record.value(QStringLiteral("type")).toString(), QStringLiteral("a"));
    QCOMPARE(record.value(QStringLiteral("control_tls")).toBool(), tls);
    QCOMPARE(record.value(QStringLiteral("data_tls")).toBool(), tls);
    const QByteArray wire = rig.wire_bytes(QStringLiteral("ip.html"));
    QCOMPARE(wire, on_wire);
    QVERIFY(!wire.contains("\r\r\n"));

    QVERIFY(!QFile::exists(rig.script_file()));
    QVERIFY(run.out.contains("PASS ****"));
    QCOMPARE(run.log, run.out);
    verify_password_kept_secret(run);
}

void TestAdrioFtp::failed_transfer_is_reported_data() {
    QTest::addColumn<QString>("directory");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("tls");
    QTest::addColumn<QByteArray>("reply");

    QTest::newRow("wrong password") << QStringLiteral("./public") << QStringLiteral("pw-9a7Zq-wrong") << false << QByteArray("< 530");
    QTest::newRow("missing folder") << QStringLiteral("./nowhere") << kPassword << false << QByteArray("< 550");
    QTest::newRow("missing absolute folder") << QStringLiteral("/nowhere") << kPassword << false << QByteArray("< 550");
    QTest::newRow("untrusted certificate") << QStringLiteral("./public") << kPassword << true << QByteArray("< 234");
}

void TestAdrioFtp::failed_transfer_is_reported() {
    QFETCH(QString, directory);
    QFETCH(QString, password);
    QFETCH(bool, tls);
    QFETCH(QByteArray, reply);
    UploadRig rig;
    QVERIFY(rig.prepare());
    QVERIFY(rig.start_server(tls));
    rig.write_file(QStringLiteral("program/ip.html"), "<html></html>\r\n");
    rig.write_file(QStringLiteral("program/work.scp"), script_text(rig.script_lines(rig.port(), directory, password)));

    const HelperRun run = rig.run();
    QVERIFY(run.exit_code != 0);
    QVERIFY(run.exit_code != -1);
    QVERIFY2(run.out.contains(reply), run.out.constData());
    QVERIFY(run.out.contains(QStringLiteral("アップロードに失敗しました").toUtf8()));
    QCOMPARE(run.log, run.out);
    QVERIFY(rig.nothing_stored());
    QVERIFY(!QFile::exists(rig.script_file()));
    verify_password_kept_secret(run);
}

void TestAdrioFtp::malformed_script_is_refused_data() {
    QTest::addColumn<QByteArray>("script");  // "PORT" stands for the port of a listening socket

    const QStringList good = {QStringLiteral("open 127.0.0.1:PORT"), kUser, kPassword, QStringLiteral("Type ascii"),
                              QStringLiteral("cd ./"), QStringLiteral("put ip.html"), QStringLiteral("bye ")};
    const auto with = [&](int index, const QString& line) {
        QStringList lines = good;
        lines[index] = line;
        return script_text(lines);
    };
    QByteArray lf_only = script_text(good);
    lf_only.replace("\r\n", "\n");
    QByteArray no_last_break = script_text(good);
    no_last_break.chop(2);
    QByteArray nul_in_password = script_text(good);
    nul_in_password.replace("pw-9a7Zq", QByteArray("pw-9a7Zq\0x", 10));

    QTest::newRow("LF line ends") << lf_only;
    QTest::newRow("no line break after bye") << no_last_break;
    QTest::newRow("six lines") << script_text(good.mid(0, 6));
    QTest::newRow("eight lines") << script_text(good + QStringList{QStringLiteral("bye ")});
    QTest::newRow("empty file") << QByteArray();
    QTest::newRow("bye without blank") << with(6, QStringLiteral("bye"));
    QTest::newRow("binary type") << with(3, QStringLiteral("Type binary"));
    QTest::newRow("get instead of put") << with(5, QStringLiteral("get ip.html"));
    QTest::newRow("parent file") << with(5, QStringLiteral("put .."));
    QTest::newRow("file in parent folder") << with(5, QStringLiteral("put ../ip.html"));
    QTest::newRow("file in subfolder") << with(5, QStringLiteral("put sub/ip.html"));
    QTest::newRow("file with backslash") << with(5, QStringLiteral("put sub\\ip.html"));
    QTest::newRow("empty file name") << with(5, QStringLiteral("put "));
    QTest::newRow("no host") << with(0, QStringLiteral("open "));
    QTest::newRow("bad port") << with(0, QStringLiteral("open 127.0.0.1:PORTx"));
    QTest::newRow("host with user") << with(0, QStringLiteral("open me@127.0.0.1:PORT"));
    QTest::newRow("empty login id") << with(1, QString());
    QTest::newRow("no cd") << with(4, QStringLiteral("lcd ./"));
    QTest::newRow("NUL in password") << nul_in_password;
    QTest::newRow("lone CR in a line") << with(4, QStringLiteral("cd ./\rput x"));
}

void TestAdrioFtp::malformed_script_is_refused() {
    QFETCH(QByteArray, script);
    UploadRig rig;
    QVERIFY(rig.prepare());
    QTcpServer listener;
    QVERIFY(listener.listen(QHostAddress::LocalHost));
    script.replace("PORT", QByteArray::number(listener.serverPort()));
    rig.write_file(QStringLiteral("program/ip.html"), "<html></html>\r\n");
    rig.write_file(QStringLiteral("program/work.scp"), script);

    const HelperRun run = rig.run();
    QCOMPARE(run.exit_code, 2);
    QVERIFY(!listener.waitForNewConnection(0));
    QVERIFY(!run.out.isEmpty());
    QCOMPARE(run.log, run.out);
    QVERIFY(!QFile::exists(rig.script_file()));
    verify_password_kept_secret(run);
}

void TestAdrioFtp::bad_arguments_are_refused_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("none") << QStringList();
    QTest::newRow("unknown option") << QStringList{QStringLiteral("-x")};
    QTest::newRow("empty script path") << QStringList{QStringLiteral("-s:")};
    QTest::newRow("missing script") << QStringList{QStringLiteral("-s:/nonexistent/work.scp")};
}

void TestAdrioFtp::bad_arguments_are_refused() {
    QFETCH(QStringList, arguments);
    QProcess helper;
    helper.start(QStringLiteral(ADRIO_PROGRAM_DIR "/adrio-ftp"), arguments);
    QVERIFY(helper.waitForFinished(60000));
    QCOMPARE(helper.exitStatus(), QProcess::NormalExit);
    QCOMPARE(helper.exitCode(), 2);
    QVERIFY(!(helper.readAllStandardOutput() + helper.readAllStandardError()).isEmpty());
}

QTEST_GUILESS_MAIN(TestAdrioFtp)
#include "test_adrio_ftp.moc"

// The page upload by SFTP, from the program through the real helper to OpenSSH's sshd on
// 127.0.0.1: password and key logins, and the server's key checked against the known hosts.

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMessageAuthenticationCode>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

#include "core/app_context.h"
#include "core/clock.h"
#include "core/cp932.h"
#include "core/upload_result.h"
#include "notify/upload_scripts.h"
#include "notify/web_upload.h"
#include "secrets/secret_store.h"
#include "support/clicking.h"
#include "support/network_namespace.h"
#include "support/sftp_server.h"
#include "support/test_platform.h"
#include "ui/ftp_dialog.h"
#include "ui/modeless.h"

namespace {

// A file that cannot be opened gives the same empty array as an empty file.
QByteArray read_all(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A secret store filled by the test: one table for the values, one for the reasons why a value is
// missing. A key in neither table gives an empty string.
class FixedSecrets final : public SecretStore {
public:
    QHash<QString, QString> values;
    QHash<QString, QString> missing;
    // Calls back before it returns, so an upload does not have to wait for the secrets.
    void prefetch(const QString&, std::function<void()> done) override { done(); }
    QString value(const QString& key) const override { return values.value(key); }
    QString why_missing(const QString& key) const override { return missing.value(key); }
};

// HOME, and with it ~/.ssh/known_hosts, of a folder of the test's own while it lives.
class OwnHome {
public:
    // The folder is a member, so it exists before the body points HOME at it. Processes started
    // afterwards inherit the new value.
    OwnHome() : saved_(qgetenv("HOME")) { qputenv("HOME", QFile::encodeName(dir_.path())); }
    // HOME is put back before the members are destroyed, so it does not name a folder already
    // removed.
    ~OwnHome() { qputenv("HOME", saved_); }
    OwnHome(const OwnHome&) = delete;
    OwnHome& operator=(const OwnHome&) = delete;
    QString known_hosts() const { return dir_.filePath(QStringLiteral(".ssh/known_hosts")); }
    bool write_known_hosts(const QByteArray& bytes) const {
        QFile file(known_hosts());
        // The order matters: opening a file for writing does not create its folder, so .ssh is
        // made first, and a failed step skips the later ones.
        return QDir(dir_.path()).mkpath(QStringLiteral(".ssh")) && file.open(QIODevice::WriteOnly) &&
               file.write(bytes) == bytes.size();
    }

private:
    QTemporaryDir dir_;
    QByteArray saved_;
};

// One upload set-up: a program folder with the helper, a data folder, a HOME of its own and a
// running server. Call start() before anything else, because the context is null until then.
struct SftpFixture {
    QTemporaryDir root;
    OwnHome home;
    ManualClock clock{QDateTime(QDate(2002, 11, 12), QTime(13, 15, 12))};
    std::unique_ptr<AppContext> ctx;
    SftpServer server;
    FixedSecrets secrets;
    QList<UploadResult> results;

    // With port 0 no fixed port is asked for, so the port in use is read back from the server once
    // it runs.
    bool start(quint16 port = 0) {
        QDir(root.path()).mkpath(QStringLiteral("program"));
        QDir(root.path()).mkpath(QStringLiteral("data"));
        ctx = std::make_unique<AppContext>(root.filePath(QStringLiteral("program")), clock);
        ctx->data_dir = root.filePath(QStringLiteral("data"));
        Settings& s = ctx->settings;
        // Replaces all settings, so it has to come before the single fields are set. The reference
        // still names the settings inside the context.
        s = Settings::defaults();
        s.ftp_id = SftpServer::kPasswordUser;
        s.ftp_pw = SftpServer::kPassword;
        s.ftp_dir = QStringLiteral("./public");
        ctx->state.current_ip = QStringLiteral("203.0.113.45");
        ctx->state.last_ip = QStringLiteral("198.51.100.17");
        ctx->extended.upload.protocol = UploadProtocol::Sftp;
        ctx->secrets = &secrets;
        // The real helper is copied into the program folder that the context was given. The copy
        // fails if a file of that name is already there.
        if (!QFile::copy(QStringLiteral(ADRIO_PROGRAM_DIR "/adrio-ftp"), root.filePath(QStringLiteral("program/adrio-ftp"))))
            return false;
        if (!server.start(root.filePath(QStringLiteral("server")), port)) return false;
        s.ftp_ip = QStringLiteral("127.0.0.1");
        ctx->extended.upload.port = server.port();
        return true;
    }
    // Switches to the key login, and must follow start(), which sets the password login. The
    // password setting gets a wrong text on purpose, so a login that took it for the passphrase
    // would fail.
    void use_key() {
        ctx->settings.ftp_id = SftpServer::kKeyUser;
        ctx->settings.ftp_pw = QStringLiteral("not the passphrase");
        ctx->extended.upload.key_file = server.key_file();
        secrets.values[kKeyPassphraseSecret] = SftpServer::kKeyPassphrase;
    }
    QString known_host_line() const {
        const QList<QByteArray> words = read_all(root.filePath(QStringLiteral("server/host_key.pub"))).split(' ');
        return QStringLiteral("[127.0.0.1]:%1 %2 %3").arg(server.port()).arg(QString::fromLatin1(words.value(0)), QString::fromLatin1(words.value(1)));
    }
    QString data(const QString& name) const { return QDir(ctx->data_dir).filePath(name); }
    // The upload folder is set as "./public", so the page is looked for under the server's home
    // folder.
    QString stored() const { return server.home() + QStringLiteral("/public/ip.html"); }
    // True means only that the upload was started without an error. How it ended arrives through
    // the callback in results, so a test waits for that list to grow. The callback holds this
    // fixture, which must live until then.
    bool upload() {
        return upload_web_page(*ctx, [this](const UploadResult& result) { results.append(result); }).isEmpty();
    }
};

}  // namespace

// Qt Test runs a function ending in _data first and then the test of that name once for each row,
// with init() before each run.
class TestSftpUpload : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void page_goes_as_it_is_data();
    void page_goes_as_it_is();
    void test_button_asks_once_for_an_unknown_key_data();
    void test_button_asks_once_for_an_unknown_key();
    void changed_key_is_always_refused();
    void an_unknown_key_is_offered_as_ssh_writes_it_data();
    void an_unknown_key_is_offered_as_ssh_writes_it();
    void no_line_of_the_users_known_hosts_hides_a_key_data();
    void no_line_of_the_users_known_hosts_hides_a_key();
    void a_passphrase_that_could_not_be_read_starts_nothing();
};

void TestSftpUpload::init() {
    // A skip in init() also skips the test that would follow, so a machine without a usable sshd
    // reports skips, not failures.
    if (!SftpServer::available()) QSKIP("sshd cannot be started here (needs openssh-server, root and unshare -m)");
}

void TestSftpUpload::page_goes_as_it_is_data() {
    QTest::addColumn<bool>("key");
    QTest::addColumn<bool>("utf8");
    QTest::newRow("password, Shift_JIS page") << false << false;
    QTest::newRow("ed25519 key with passphrase, UTF-8 page") << true << true;
}

// Uploads the page to a server whose key is already trusted, then checks the stored bytes, the
// text in the chosen encoding and where the secrets went.
void TestSftpUpload::page_goes_as_it_is() {
    QFETCH(bool, key);
    QFETCH(bool, utf8);
    SftpFixture f;
    QVERIFY2(f.start(), qPrintable(f.server.why()));
    if (key) f.use_key();
    if (utf8) f.ctx->extended.upload.page_encoding = PageEncoding::Utf8;
    // An empty string means success. Without this step the server's key would be unknown and the
    // upload refused.
    QCOMPARE(trust_host_key(*f.ctx, f.known_host_line()), QString());
    struct stat info {};
    QCOMPARE(::stat(QFile::encodeName(f.data(upload_scripts::kKnownHostsName)).constData(), &info), 0);
    // st_mode also holds the file type, so it is masked down to the permission bits: the file may
    // be read and written by its owner alone.
    QCOMPARE(info.st_mode & 07777, mode_t(0600));

    QVERIFY(f.upload());
    QTRY_COMPARE(f.results.size(), 1);
    QVERIFY2(f.results.first().uploaded, qPrintable(f.results.first().reason + read_all(f.data(QStringLiteral("ftp.log")))));
    // The page's own bytes, CR LF and all: SFTP has no ASCII mode.
    const QByteArray page = read_all(f.data(QStringLiteral("ip.html")));
    // Compares bytes, not text, so a changed line end or encoding would show.
    QCOMPARE(read_all(f.stored()), page);
    QVERIFY(page.contains("\r\n<BR><I>\r\n"));
    // Only the UTF-8 page begins with the charset line, so the result must equal the column in
    // both rows.
    QCOMPARE(page.startsWith("<meta charset=\"UTF-8\">\r\n<HTML>"), utf8);
    const QString text = utf8 ? QString::fromUtf8(page) : cp932::decode(page);
    QVERIFY(text.contains(QStringLiteral("現在のIPアドレス \uFF1A <a href=\"http://203.0.113.45\">")));
    // The secrets went inside the script alone, and it is gone.
    const QByteArray start = read_all(f.data(upload_scripts::kStartScriptName));
    // The start script names the protocol and port, and the key file only for a key login, but
    // neither secret.
    QVERIFY(start.contains(" --protocol=sftp --port=" + QByteArray::number(f.server.port())));
    QCOMPARE(start.contains("--key-file="), key);
    QVERIFY(!start.contains(SftpServer::kPassword.toUtf8()) && !start.contains(SftpServer::kKeyPassphrase.toUtf8()));
    QVERIFY(!QFile::exists(f.data(upload_scripts::kFtpScriptName)));
    const QByteArray log = read_all(f.data(QStringLiteral("ftp.log")));
    QVERIFY(!log.contains(SftpServer::kPassword.toUtf8()) && !log.contains(SftpServer::kKeyPassphrase.toUtf8()));
}

void TestSftpUpload::test_button_asks_once_for_an_unknown_key_data() {
    QTest::addColumn<Platform::Answer>("trust");
    QTest::newRow("trusted") << Platform::Answer::Yes;
    QTest::newRow("not trusted") << Platform::Answer::No;
}

// Clicks the test button with an unknown server key and answers the question about it with the
// row's answer. Both answers share the first two boxes and part after them.
void TestSftpUpload::test_button_asks_once_for_an_unknown_key() {
    QFETCH(Platform::Answer, trust);
    SftpFixture f;
    QVERIFY2(f.start(), qPrintable(f.server.why()));
    TestPlatform platform;
    // The answers are used in order: Yes to the box before the upload, then the row's answer to
    // the question about the key.
    platform.next_answers = {Platform::Answer::Yes, trust};
    QPointer<FtpDialog> slot;
    FtpDialog* dialog = open_once(slot, [&] {
        return new FtpDialog(*f.ctx, platform, [&f](const UploadFinished& finished) { return upload_web_page(*f.ctx, finished); }, [] {});
    });
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    click(dialog->findChild<QPushButton*>(QStringLiteral("Command1")));

    // At least two, not exactly two: after a Yes the third box may already be there when the wait
    // ends.
    QTRY_VERIFY(platform.boxes.size() >= 2);
    const QString fingerprint = f.server.host_key_fingerprint();
    QVERIFY(fingerprint.startsWith(QStringLiteral("SHA256:")));
    // A copy, because the list of boxes still grows.
    const TestPlatform::Box question = platform.boxes.at(1);
    QCOMPARE(question.buttons, Platform::Buttons::YesNo);
    QVERIFY2(question.text.contains(fingerprint), qPrintable(question.text));
    // Refused before the login, with the fingerprint in the log.
    QVERIFY(read_all(f.data(QStringLiteral("ftp.log"))).contains(fingerprint.toUtf8()));

    if (trust == Platform::Answer::Yes) {
        // The third box reports the upload that followed the Yes without another click.
        QTRY_COMPARE(platform.boxes.size(), 3);
        QCOMPARE(platform.boxes.last().icon, Platform::Icon::Information);
        QVERIFY(QFile::exists(f.stored()));
        QVERIFY(read_all(f.data(upload_scripts::kKnownHostsName)).contains(f.known_host_line().toUtf8()));
        // Known from now on: the next test asks nothing more.
        platform.next_answers = {Platform::Answer::Yes};
        click(dialog->findChild<QPushButton*>(QStringLiteral("Command1")));
        // Two more boxes, 3 + 2 = 5: the one before the upload and the report. A second question
        // about the key would make it six.
        QTRY_COMPARE(platform.boxes.size(), 5);
        QCOMPARE(platform.boxes.last().icon, Platform::Icon::Information);
    } else {
        // Lets waiting events run, so that a further box or upload already queued would show in
        // the checks below.
        QTest::qWait(0);
        QCOMPARE(platform.boxes.size(), 2);
        QVERIFY(!QFile::exists(f.stored()));
        // After a No not even an empty known hosts file is left.
        QVERIFY(!QFile::exists(f.data(upload_scripts::kKnownHostsName)));
    }
    dialog->close();
}

void TestSftpUpload::changed_key_is_always_refused() {
    SftpFixture f;
    QVERIFY2(f.start(), qPrintable(f.server.why()));
    // The old key is trusted first and the server then gets another one, so the stored line and
    // the offered key differ.
    QCOMPARE(trust_host_key(*f.ctx, f.known_host_line()), QString());
    QVERIFY(f.server.change_host_key());

    TestPlatform platform;
    QPointer<FtpDialog> slot;
    FtpDialog* dialog = open_once(slot, [&] {
        return new FtpDialog(*f.ctx, platform, [&f](const UploadFinished& finished) { return upload_web_page(*f.ctx, finished); }, [] {});
    });
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    click(dialog->findChild<QPushButton*>(QStringLiteral("Command1")));
    // The box before the upload and the warning.
    QTRY_COMPARE(platform.boxes.size(), 2);
    // No offer to trust it: a warning with the new key's fingerprint.
    const TestPlatform::Box warning = platform.boxes.last();
    QCOMPARE(warning.icon, Platform::Icon::Warning);
    QVERIFY2(warning.text.contains(f.server.host_key_fingerprint()), qPrintable(warning.text));
    QVERIFY(!QFile::exists(f.stored()));
    QVERIFY(read_all(f.data(QStringLiteral("ftp.log"))).contains(QStringLiteral("警告: サーバーの鍵が登録済みの鍵と異なります").toUtf8()));
    // The line is built from the server's present key, so this shows that the new key was not
    // added to the trusted ones.
    QVERIFY(!read_all(f.data(upload_scripts::kKnownHostsName)).contains(f.known_host_line().toUtf8()));
    dialog->close();
}

void TestSftpUpload::an_unknown_key_is_offered_as_ssh_writes_it_data() {
    QTest::addColumn<bool>("port_22");
    QTest::newRow("port 22: the host alone") << true;
    QTest::newRow("another port: [host]:port") << false;
}

// The fingerprint as ssh-keygen -l shows it, and the line as ssh writes it into known_hosts:
// trusted, it lets the next upload through.
void TestSftpUpload::an_unknown_key_is_offered_as_ssh_writes_it() {
    QFETCH(bool, port_22);
    QString why;
    // The namespace has to be entered before the fixture starts sshd, so that server and upload
    // meet on the same loopback.
    if (port_22) {
        // Port 22 on a loopback of the test's own.
        if (!network_namespace::fresh(&why)) QSKIP(qPrintable(why));
        QVERIFY2(network_namespace::run({"ip link set lo up"}, &why), qPrintable(why));
    }
    SftpFixture f;
    QVERIFY2(f.start(port_22 ? 22 : 0), qPrintable(f.server.why()));
    // The key is not trusted yet, so this upload starts but is refused. Its result carries what is
    // needed to trust the key.
    QVERIFY(f.upload());
    QTRY_COMPARE(f.results.size(), 1);
    const UploadResult refused = f.results.first();
    QCOMPARE(refused.host_key, UploadResult::HostKey::Unknown);
    QCOMPARE(refused.fingerprint, f.server.host_key_fingerprint());
    // The known hosts format puts brackets and the port around a host only when the port is not
    // 22.
    const QString host = port_22 ? QStringLiteral("127.0.0.1") : QStringLiteral("[127.0.0.1]:%1").arg(f.server.port());
    QCOMPARE(refused.known_host_line, host + QLatin1Char(' ') + QString::fromLatin1(f.server.host_key_words()));

    // The offered line is handed back unchanged, so the second upload succeeds only if that very
    // line is one the helper accepts.
    QCOMPARE(trust_host_key(*f.ctx, refused.known_host_line), QString());
    QVERIFY(f.upload());
    QTRY_COMPARE(f.results.size(), 2);
    QVERIFY2(f.results.last().uploaded, qPrintable(f.results.last().reason));
}

// Where the server's key can be found: in the program's own known hosts, or in the user's file
// below the bad line, with its name plain or hashed.
enum class KeyKept { TrustedInDataFolder, FurtherDown, FurtherDownHashed };
// A type of the test's own has to be known to Qt's meta types before it can be a column of test
// data.
Q_DECLARE_METATYPE(KeyKept)

void TestSftpUpload::no_line_of_the_users_known_hosts_hides_a_key_data() {
    QTest::addColumn<QByteArray>("bad_line");
    QTest::addColumn<KeyKept>("kept");
    // Valid, but longer than the known hosts reader's line: one key for many names.
    QByteArray many_names;
    // The 300 names come to 6190 bytes: 18 fixed characters each, which is 5400, and 790 digits.
    // The line is therefore over 4096 bytes even before the key.
    for (int i = 0; i < 300; ++i) many_names += "host-" + QByteArray::number(i) + ".example.net,";
    const QByteArray key = "AAAAC3NzaC1lZDI1NTE5AAAAIAABAgMEBQYHCAkKCwwNDg8QERITFBUWFxgZGhscHR4f";
    const QList<std::pair<const char*, QByteArray>> bad_lines{
        {"garbage", "garbage here"},
        {"a host without a key", "example.net"},
        {"a key too short", "example.net ssh-ed25519 AAAA"},
        {"a valid line over 4 KB", many_names.chopped(1) + " ssh-ed25519 " + key},
    };
    // Each bad line is tried with each place of the key, 4 x 3 = 12 rows.
    for (const auto& [name, line] : bad_lines) {
        QTest::addRow("%s, key trusted in the data folder", name) << line << KeyKept::TrustedInDataFolder;
        QTest::addRow("%s, key further down", name) << line << KeyKept::FurtherDown;
        QTest::addRow("%s, key further down with its name hashed", name) << line << KeyKept::FurtherDownHashed;
    }
}

void TestSftpUpload::no_line_of_the_users_known_hosts_hides_a_key() {
    QFETCH(QByteArray, bad_line);
    QFETCH(KeyKept, kept);
    SftpFixture f;
    QVERIFY2(f.start(), qPrintable(f.server.why()));
    // The bad line stands before any good one, so a reader that gave up at it would miss the key
    // below.
    QByteArray users = "# mine\n" + bad_line + "\n";
    // The name as it is looked up, with brackets because the port is not 22. The hashed form has
    // to be made from this whole text, not from the address alone.
    const QByteArray name = "[127.0.0.1]:" + QByteArray::number(f.server.port());
    if (kept == KeyKept::TrustedInDataFolder) {
        QCOMPARE(trust_host_key(*f.ctx, f.known_host_line()), QString());
    } else if (kept == KeyKept::FurtherDown) {
        users += name + ' ' + f.server.host_key_words() + '\n';
    } else {
        // As ssh keeps it with HashKnownHosts: "|1|" salt "|" HMAC-SHA1 of the name.
        const QByteArray salt = QByteArray::fromHex("00112233445566778899aabbccddeeff01234567");
        // The salt is the HMAC key and the name is the message. Both the salt and the SHA-1 result
        // are 20 bytes long.
        const QByteArray hash = QMessageAuthenticationCode::hash(name, salt, QCryptographicHash::Sha1);
        users += "|1|" + salt.toBase64() + '|' + hash.toBase64() + ' ' + f.server.host_key_words() + '\n';
    }
    // The file must be in place before the upload starts, as it lies under the HOME that the
    // helper inherits.
    QVERIFY(f.home.write_known_hosts(users));

    QVERIFY(f.upload());
    QTRY_COMPARE(f.results.size(), 1);
    QVERIFY2(f.results.first().uploaded, qPrintable(f.results.first().reason + read_all(f.data(QStringLiteral("ftp.log")))));
    QVERIFY(QFile::exists(f.stored()));
}

// Never an empty passphrase in place of one the store could not read.
void TestSftpUpload::a_passphrase_that_could_not_be_read_starts_nothing() {
    SftpFixture f;
    QVERIFY2(f.start(), qPrintable(f.server.why()));
    f.use_key();
    // The value is taken away and a reason is given instead, so the store says that it failed and
    // does not just return nothing.
    f.secrets.values.remove(kKeyPassphraseSecret);
    f.secrets.missing[kKeyPassphraseSecret] = QStringLiteral("キーリングが応答しません");
    // Called directly because upload() reduces the error text to true or false, and the text is
    // what matters here.
    const QString error = upload_web_page(*f.ctx, [&f](const UploadResult& result) { f.results.append(result); });
    QCOMPARE(error, QStringLiteral("鍵のパスフレーズを使えません: キーリングが応答しません"));
    QVERIFY(!QFile::exists(f.data(upload_scripts::kFtpScriptName)));
    QVERIFY(!QFile::exists(f.data(upload_scripts::kStartScriptName)));
    QVERIFY(!QFile::exists(f.stored()));
    // The error came back as the return value, so the callback must not report it a second time.
    QVERIFY(f.results.isEmpty());
}

int main(int argc, char** argv) {
    // Before any thread exists.
    network_namespace::prepare();
    // Created after the preparation above because the application object may start threads.
    QApplication application(argc, argv);
    TestSftpUpload test;
    return QTest::qExec(&test, argc, argv);
}
#include "test_sftp_upload.moc"

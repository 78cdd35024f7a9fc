// The test buttons of the mail and FTP dialogs on a server whose certificate does not verify:
// the offer to trust exactly that certificate, trusted.pem, and the mails and uploads after it.
// Mails go to the SMTP test server, pages through the real helper to the FTP test server.

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QSslCertificate>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

#include "core/app_context.h"
#include "core/clock.h"
#include "core/server_certificate.h"
#include "core/upload_result.h"
#include "notify/notice_mail.h"
#include "notify/trusted_certificates.h"
#include "notify/upload_scripts.h"
#include "notify/web_upload.h"
#include "servers/ftp_recorder.h"
#include "servers/smtp_recorder.h"
#include "support/clicking.h"
#include "support/running_app.h"
#include "support/test_certificates.h"
#include "support/test_platform.h"
#include "support/test_secrets.h"
#include "support/typing.h"
#include "ui/ftp_dialog.h"
#include "ui/mail_dialog.h"
#include "ui/main_menu.h"
#include "ui/main_window.h"
#include "ui/modeless.h"
#include "ui/reload_dialog.h"
#include "ui/settings_dialogs.h"

namespace {

const QString kUser = QStringLiteral("mailuser");
const QString kPassword = QStringLiteral("s3cret-pw");
const QString kFtpUser = QStringLiteral("adrio");
const QString kFtpPassword = QStringLiteral("ftp-pw!秘密");
const QString kQuestion = QStringLiteral("サーバーの証明書を確認できません。この証明書を信頼しますか？");
const QString kOtherName = QStringLiteral("この証明書は接続先のサーバー名に対して発行されたものではないため、信頼しても使えません。");

QByteArray read_all(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The fingerprint as openssl shows it: "AA:BB:...".
QString openssl_fingerprint(const QString& pem_file) {
    // The expected fingerprint comes from the openssl program rather than from the code under
    // test, so a wrong digest or format there cannot confirm itself. If openssl has not finished
    // within a minute, the result is empty.
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"), {QStringLiteral("x509"), QStringLiteral("-in"), pem_file,
                                              QStringLiteral("-noout"), QStringLiteral("-fingerprint"),
                                              QStringLiteral("-sha256")});
    if (!openssl.waitForFinished(60000)) return {};
    const QString line = QString::fromLatin1(openssl.readAllStandardOutput()).trimmed();
    // Everything after the first '=' is kept: "sha256 Fingerprint=AA:BB" gives "AA:BB". A line
    // without '=', such as empty output, gives an empty string.
    return line.section(u'=', 1);
}

// The mask drops the file type and keeps the permission bits along with setuid, setgid and sticky,
// so a comparison with 0600 also rules those out. A file that is missing gives 0, which cannot
// pass for 0600.
mode_t mode_of(const QString& path) {
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// Only the DER bytes are filled in; the other fields keep their defaults. This is enough for
// trust_certificate(), which the last test calls directly, past the dialogs.
ServerCertificate certificate_in(const QString& pem_file) {
    ServerCertificate certificate;
    certificate.der = ServerCertificate::der_from_pem(read_all(pem_file));
    return certificate;
}

// Parses each PEM block of the trusted file and looks for the whole certificate among them, so the
// answer does not depend on how many others are stored or in which order.
bool holds(const QString& trusted_file, const QString& pem_file) {
    return QSslCertificate::fromData(read_all(trusted_file)).contains(QSslCertificate(read_all(pem_file)));
}

QStringList texts(const QList<TestPlatform::Box>& boxes) {
    QStringList result;
    for (const TestPlatform::Box& box : boxes) result.append(box.text);
    return result;
}

// Points to the test object's member between initTestCase() and cleanupTestCase(). The rigs read
// the key and certificate paths through it, so they can only be used while the tests run.
TestCertificates* certificates = nullptr;

// The program with its mail dialog open on a server that requires STARTTLS and a login.
struct MailRig : RunningApp {
    SmtpRecorder smtp;
    TestSecrets secrets;
    // Becomes null by itself when the dialog is deleted.
    QPointer<MailDialog> dialog;

    bool open_on(const QString& cert_file) {
        // The server comes first because its address, which goes into the settings below, is known
        // only once it listens.
        if (!smtp.start(server(cert_file))) return false;
        settings.auto_reload = 1;
        settings.mail_smtp = smtp.address();
        settings.mail_from = QStringLiteral("adrio@example.jp");
        settings.mail_to = QStringLiteral("to@example.jp");
        state.current_ip = QStringLiteral("192.0.2.7");
        if (!start()) return false;
        // The security, the user name and the secret store are set through the context once the
        // program has started, but before the dialog opens on them.
        ctx().extended.mail = MailExtras{MailSecurity::StartTls, 0, kUser, {}};
        secrets.set(QStringLiteral("mail/password"), kPassword);
        ctx().secrets = &secrets;
        // The mail dialog is reached as a user reaches it: the menu entry opens the reload dialog,
        // and its button "set_2" opens the mail dialog.
        window().menu().reload->trigger();
        click(control<QPushButton>(dialogs().reload_dialog(), "set_2"));
        dialog = dialogs().mail_dialog();
        return dialog != nullptr;
    }
    // Static, so that a test can start a second server with the same login and key that differs in
    // nothing but its certificate.
    static SmtpRecorder::Options server(const QString& cert_file) {
        SmtpRecorder::Options options;
        options.tls = SmtpRecorder::Tls::StartTls;
        options.cert = cert_file;
        // The same key file goes with whichever certificate is served. Two certificates therefore
        // share one public key, and a program that remembered the key instead of the certificate
        // would fail the step with the second server.
        options.key = certificates->key_file;
        options.auth = kUser + u':' + kPassword;
        return options;
    }
    // The boxes the test button showed after its first question, answering `answers`.
    QList<TestPlatform::Box> test(const QList<Platform::Answer>& answers) {
        // The boxes start afresh with each click, but the server's mail count does not: it adds up
        // over all calls on the same rig.
        platform.boxes.clear();
        platform.next_answers = answers;
        click(control<QPushButton>(dialog.data(), "Command1"));
        // The test mail goes once the store has answered for its password.
        if (!QTest::qWaitFor([this] { return secrets.unanswered() == 0; }, kWaitMs)) qWarning("the secret store did not answer");
        // Running out of time only prints a warning here; the caller's checks on boxes and mails
        // then decide the test.
        if (!QTest::qWaitFor([this] { return !app->mail_outbox().pending(); }, kWaitMs)) qWarning("the test mail did not end");
        // Leaves out the box that the first answer belongs to. After {Yes, No} the platform has
        // shown three boxes and two come back: the certificate question at index 0 and the failure
        // at index 1.
        return platform.boxes.mid(1);
    }
    QString trusted() { return trusted_certificates_path(ctx()); }
};

// The FTP dialog of a program folder with the real helper, uploading by FTPS.
struct FtpRig {
    // The context is built on this folder and on the clock, so both are declared before it and are
    // destroyed after it.
    QTemporaryDir root;
    ManualClock clock{QDateTime(QDate(2002, 11, 12), QTime(13, 15, 12))};
    std::unique_ptr<AppContext> ctx;
    TestPlatform platform;
    QPointer<FtpDialog> slot;

    bool open() {
        QDir(root.path()).mkpath(QStringLiteral("program"));
        ctx = std::make_unique<AppContext>(root.filePath(QStringLiteral("program")), clock);
        Settings& s = ctx->settings;
        s = Settings::defaults();
        s.ftp_id = kFtpUser;
        s.ftp_pw = kFtpPassword;
        s.ftp_dir = QStringLiteral("./public");
        ctx->state.current_ip = QStringLiteral("203.0.113.45");
        ctx->extended.upload.protocol = UploadProtocol::Ftps;
        // The helper is copied into the rig's own program folder, the one the context was given.
        // QFile::copy() does not overwrite, so a second open() on the same rig would return false
        // here.
        if (!QFile::copy(QStringLiteral(ADRIO_PROGRAM_DIR "/adrio-ftp"), root.filePath(QStringLiteral("program/adrio-ftp"))))
            return false;
        // The callback given to the dialog starts the upload with upload_web_page(), the function
        // the test later calls itself for a change of address, so both ways run the same code.
        FtpDialog* dialog = open_once(slot, [this] {
            return new FtpDialog(*ctx, platform, [this](const UploadFinished& finished) { return upload_web_page(*ctx, finished); },
                                 [] {});
        });
        return QTest::qWaitForWindowExposed(dialog);
    }
    // A server of its own in `name` below the root, on the certificate of `cert_file`.
    bool serve(FtpRecorder& server, const char* name, const QString& cert_file) {
        if (!server.start(root.filePath(QString::fromLatin1(name)), kFtpUser, kFtpPassword, cert_file, certificates->key_file))
            return false;
        // The port is known only after start(). Typing the address into the field also means that
        // a later serve() points the open dialog at the new server.
        retype(slot->findChild<QLineEdit*>(QStringLiteral("ftp_ip")), QStringLiteral("127.0.0.1:%1").arg(server.port()));
        return true;
    }
    // Clicks the test button and answers; returns once `expected` boxes have been shown.
    bool test(const QList<Platform::Answer>& answers, int expected) {
        platform.boxes.clear();
        platform.next_answers = answers;
        click(slot->findChild<QPushButton*>(QStringLiteral("Command1")));
        (void)QTest::qWaitFor([&] { return platform.boxes.size() >= expected; }, kWaitMs);
        // This comparison decides, not the wait: too few boxes when the time is up and more than
        // expected both give false. Unlike MailRig::test(), the first question stays in the list,
        // so the certificate question is at index 1.
        return platform.boxes.size() == expected;
    }
    QString trusted() const { return trusted_certificates_path(*ctx); }
    QString data(const QString& name) const { return QDir(ctx->data_dir).filePath(name); }
};

}  // namespace

// Qt Test runs the slots in the order of their declaration, between initTestCase() and
// cleanupTestCase(). A slot ending in _data supplies the rows for its namesake, and each row
// builds new rigs, so no trust carries over from one row to the next.
class TestCertificateTrust : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void mail_test_offers_the_certificate_once_data();
    void mail_test_offers_the_certificate_once();
    void upload_test_offers_the_certificate_once_data();
    void upload_test_offers_the_certificate_once();
    void certificate_for_another_name_is_never_offered();

private:
    // Holds the certificate files for the whole run: they are made once and shared by all rows.
    QTemporaryDir certificate_dir_;
    TestCertificates certificates_;
};

void TestCertificateTrust::initTestCase() {
    // When this fails, Qt Test runs none of the test slots, so no rig meets the null pointer.
    QVERIFY2(certificates_.make(certificate_dir_.path()), qPrintable(certificates_.error));
    certificates = &certificates_;
}

void TestCertificateTrust::cleanupTestCase() { certificates = nullptr; }

void TestCertificateTrust::mail_test_offers_the_certificate_once_data() {
    QTest::addColumn<QString>("served");
    QTest::addColumn<QString>("issuer");
    QTest::addColumn<QString>("other");  // another certificate for the same name
    QTest::newRow("signed by an authority nobody trusts") << "foreign" << "CN = Somebody Else CA" << "self_signed";
    // A self-signed certificate is its own issuer, so the question shows the same name for subject
    // and issuer.
    QTest::newRow("self-signed") << "self_signed" << "CN = 127.0.0.1" << "foreign";
}

void TestCertificateTrust::mail_test_offers_the_certificate_once() {
    QFETCH(QString, served);
    QFETCH(QString, issuer);
    QFETCH(QString, other);
    const auto file = [](const QString& name) {
        return name == QLatin1String("foreign") ? certificates->foreign_file : certificates->self_signed_file;
    };
    MailRig a;
    QVERIFY(a.open_on(file(served)));
    const QString fingerprint = openssl_fingerprint(file(served));
    // SHA-256 gives 32 bytes: 64 hex digits and 31 colons make 95 characters. An openssl that
    // failed or printed something else ends the row here.
    QCOMPARE(fingerprint.size(), 95);

    // A no: the mail fails, nothing is stored, and the server saw neither login nor mail.
    QList<TestPlatform::Box> boxes = a.test({Platform::Answer::Yes, Platform::Answer::No});
    QCOMPARE(boxes.size(), 2);
    QCOMPARE(boxes[0].icon, Platform::Icon::Question);
    QCOMPARE(boxes[0].buttons, Platform::Buttons::YesNo);
    QVERIFY2(boxes[0].text.startsWith(kQuestion), qPrintable(boxes[0].text));
    // The box text separates its lines with '\r'. With one on each side, the fingerprint has to be
    // complete and alone on its line.
    QVERIFY2(boxes[0].text.contains(QStringLiteral("\rSHA256: ") + fingerprint + u'\r'), qPrintable(boxes[0].text));
    QVERIFY(boxes[0].text.contains(QStringLiteral("\r発行先: CN = 127.0.0.1\r発行者: ") + issuer + u'\r'));
    QVERIFY(boxes[0].text.contains(QStringLiteral("\r有効期間: ")));
    QCOMPARE(boxes[1].icon, Platform::Icon::Critical);
    QCOMPARE(a.smtp.count(), 0);
    QVERIFY(!QFile::exists(a.trusted()));
    const QByteArray seen = a.smtp.transcript();
    QVERIFY(seen.contains("STARTTLS"));
    // STARTTLS was sent but nothing of the login or the mail followed, so the connection ended at
    // the certificate, before the password could leave the program.
    QVERIFY2(!seen.contains("AUTH") && !seen.contains("MAIL FROM") && !seen.contains(kUser.toUtf8()), seen.constData());
    QVERIFY(!seen.contains(QByteArray(kUser.toUtf8() + '\0' + kPassword.toUtf8()).toBase64()));

    // A yes: trusted.pem, owner-only, and the test runs again and goes through.
    boxes = a.test({Platform::Answer::Yes, Platform::Answer::Yes});
    // The certificate question alone: the repeated test mail shows no box of its own when it
    // succeeds.
    QCOMPARE(texts(boxes).size(), 1);
    QVERIFY(boxes[0].text.startsWith(kQuestion));
    QCOMPARE(a.smtp.count(), 1);
    QCOMPARE(a.smtp.mails()[0].auth_user, kUser);
    QVERIFY(holds(a.trusted(), file(served)));
    QCOMPARE(mode_of(a.trusted()), mode_t(0600));

    // The next mail, as a change of address sends it, trusts it too, and asks nothing.
    bool failed = true;
    // The flag starts as true, so the check below fails as well when the outcome is never
    // reported.
    send_notice_mail(a.app->mail_outbox(), a.window(), a.platform, false, [&failed](const MailOutcome& outcome) { failed = outcome.failed; });
    QTRY_COMPARE(a.smtp.count(), 2);
    QTRY_VERIFY(!a.app->mail_outbox().pending());
    QVERIFY(!failed);
    // The list was last cleared by the click before. These two are that run's first question and
    // its certificate question; a third would have come from this mail.
    QCOMPARE(a.platform.boxes.size(), 2);

    // Another certificate for the same name is another certificate: asked about afresh.
    SmtpRecorder second;
    QVERIFY(second.start(MailRig::server(file(other))));
    retype(control<QLineEdit>(a.dialog.data(), "mail_smtp"), second.address());
    boxes = a.test({Platform::Answer::Yes, Platform::Answer::No});
    QCOMPARE(boxes.size(), 2);
    QVERIFY(boxes[0].text.contains(openssl_fingerprint(file(other))));
    QCOMPARE(second.count(), 0);
    // The no must leave the trusted file without this certificate, although the file already
    // exists and holds the one accepted before.
    QVERIFY(!holds(a.trusted(), file(other)));
}

void TestCertificateTrust::upload_test_offers_the_certificate_once_data() {
    QTest::addColumn<QString>("served");
    QTest::addColumn<QString>("other");
    QTest::newRow("signed by an authority nobody trusts") << "foreign" << "self_signed";
    QTest::newRow("self-signed") << "self_signed" << "foreign";
}

void TestCertificateTrust::upload_test_offers_the_certificate_once() {
    QFETCH(QString, served);
    QFETCH(QString, other);
    const auto file = [](const QString& name) {
        return name == QLatin1String("foreign") ? certificates->foreign_file : certificates->self_signed_file;
    };
    FtpRig f;
    QVERIFY(f.open());
    FtpRecorder ftp;
    QVERIFY(f.serve(ftp, "server", file(served)));

    // A no: nothing is stored, and no login went out.
    QVERIFY(f.test({Platform::Answer::Yes, Platform::Answer::No}, 3));
    const TestPlatform::Box question = f.platform.boxes[1];
    QCOMPARE(question.icon, Platform::Icon::Question);
    QVERIFY2(question.text.startsWith(kQuestion), qPrintable(question.text));
    QVERIFY2(question.text.contains(QStringLiteral("\rSHA256: ") + openssl_fingerprint(file(served)) + u'\r'),
             qPrintable(question.text));
    QCOMPARE(f.platform.boxes[2].icon, Platform::Icon::Warning);
    QVERIFY(ftp.nothing_stored());
    QVERIFY(!ftp.commands().join(u'\n').contains(QStringLiteral("USER")));
    QVERIFY(!QFile::exists(f.trusted()));

    // A yes: trusted.pem, and the test runs again and goes through.
    QVERIFY(f.test({Platform::Answer::Yes, Platform::Answer::Yes}, 3));
    // A successful upload test reports itself in a box, where the mail test stays silent, so three
    // boxes are expected after a yes as after a no.
    QCOMPARE(f.platform.boxes[2].icon, Platform::Icon::Information);
    QVERIFY(ftp.has_stored(QStringLiteral("ip.html")));
    // The server's record of the transfer tells whether the control connection was encrypted; an
    // upload that had fallen back to plain FTP would fail here.
    QVERIFY(ftp.transfer(QStringLiteral("ip.html")).value(QStringLiteral("control_tls")).toBool());
    QVERIFY(holds(f.trusted(), file(served)));
    QCOMPARE(mode_of(f.trusted()), mode_t(0600));

    // The next upload, as a change of address starts it, trusts it too.
    ftp.forget(QStringLiteral("ip.html"));
    QList<UploadResult> results;
    // The empty string says that the upload was started. Its outcome arrives later through the
    // callback, hence the wait for one result.
    QCOMPARE(upload_web_page(*f.ctx, [&results](const UploadResult& result) { results.append(result); }), QString());
    QTRY_COMPARE(results.size(), 1);
    QVERIFY2(results[0].uploaded, qPrintable(results[0].reason));
    QVERIFY(ftp.has_stored(QStringLiteral("ip.html")));

    // Another certificate for the same name: asked about afresh.
    FtpRecorder second;
    QVERIFY(f.serve(second, "second", file(other)));
    QVERIFY(f.test({Platform::Answer::Yes, Platform::Answer::No}, 3));
    QVERIFY(f.platform.boxes[1].text.contains(openssl_fingerprint(file(other))));
    QVERIFY(second.nothing_stored());
    // The dialog's upload callback points into the rig, so the dialog is closed while the rig
    // still exists.
    f.slot->close();
}

void TestCertificateTrust::certificate_for_another_name_is_never_offered() {
    const QString fingerprint = openssl_fingerprint(certificates->misnamed_file);
    MailRig a;
    QVERIFY(a.open_on(certificates->misnamed_file));
    FtpRig f;
    QVERIFY(f.open());
    FtpRecorder ftp;
    QVERIFY(f.serve(ftp, "server", certificates->misnamed_file));

    // Shown in the failure box, with why it cannot be trusted, and not offered.
    const QList<TestPlatform::Box> mail_boxes = a.test({Platform::Answer::Yes});
    QVERIFY(f.test({Platform::Answer::Yes}, 2));
    // Drops the first question, as MailRig::test() has already done for the mail boxes, so that
    // one loop can check both lists.
    const QList<TestPlatform::Box> upload_boxes = f.platform.boxes.mid(1);
    for (const QList<TestPlatform::Box>& boxes : {mail_boxes, upload_boxes}) {
        QCOMPARE(boxes.size(), 1);
        QVERIFY(boxes[0].icon == Platform::Icon::Critical || boxes[0].icon == Platform::Icon::Warning);
        QVERIFY2(boxes[0].text.contains(kOtherName), qPrintable(boxes[0].text));
        QVERIFY(boxes[0].text.contains(QStringLiteral("SHA256: ") + fingerprint));
        QVERIFY(boxes[0].text.contains(QStringLiteral("発行先: CN = elsewhere.test")));
    }
    QVERIFY(!QFile::exists(a.trusted()) && !QFile::exists(f.trusted()));

    // Trusted all the same, by hand: the name is still checked.
    QCOMPARE(trust_certificate(a.ctx(), certificate_in(certificates->misnamed_file)), QString());
    QCOMPARE(trust_certificate(*f.ctx, certificate_in(certificates->misnamed_file)), QString());
    QVERIFY(holds(a.trusted(), certificates->misnamed_file));
    QCOMPARE(texts(a.test({Platform::Answer::Yes})).size(), 1);
    QCOMPARE(a.platform.boxes.last().icon, Platform::Icon::Critical);
    QVERIFY(f.test({Platform::Answer::Yes}, 2));
    QCOMPARE(f.platform.boxes.last().icon, Platform::Icon::Warning);
    // The start script shows that the helper was given the trusted certificates, so the upload
    // failed although the certificate was on the list, and not because the list was left out.
    QVERIFY(read_all(f.data(upload_scripts::kStartScriptName)).contains("--trusted-certificates="));
    QCOMPARE(a.smtp.count(), 0);
    QVERIFY(ftp.nothing_stored());
    f.slot->close();
}

// The dialogs are widgets, so this test needs the main function that creates a full application
// object.
QTEST_MAIN(TestCertificateTrust)
#include "test_certificate_trust.moc"

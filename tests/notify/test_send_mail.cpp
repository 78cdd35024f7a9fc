// SendMail against a real SMTP server on 127.0.0.1 that records what it receives.

#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTcpServer>
#include <QtTest>

#include "notify/send_mail.h"
#include <sys/stat.h>

#include "support/reserved_port.h"
#include "servers/smtp_recorder.h"

// Sends mails with SendMail() and send_mail() over real sockets and checks both the result and
// what the other side saw. SmtpRecorder keeps accepted messages and a transcript, the stalling
// server stops at a chosen step, and a bare listening socket shows whether a connection was made
// at all. An empty text, or an empty failure in MailResult, means that the mail was accepted. The
// two types are registered here because data rows carry them. Rows are built before a server runs,
// so send_with() fills in the certificate path later.
Q_DECLARE_METATYPE(SmtpRecorder::Options)
Q_DECLARE_METATYPE(MailAccount)

namespace {

using namespace std::chrono_literals;

// The domain matters too: the Message-ID is expected to end in it.
const QString kSender = QStringLiteral("adrio@example.jp");

// A server that stops answering at one step of the dialogue (stalling_smtp_server.py).
class StallingServer {
public:
    // The server stops at the named step. With trickle it sends one byte a second there in place
    // of silence, which keeps the connection from ever looking idle.
    bool start(const QString& step, bool trickle) {
        QStringList arguments{QStringLiteral("--step"), step};
        if (trickle) arguments << QStringLiteral("--trickle");
        return server_.start(QStringLiteral("stalling_smtp_server.py"), arguments);
    }
    // Has a port to give only after start() has succeeded.
    QString address() const { return QStringLiteral("127.0.0.1:%1").arg(server_.port()); }

private:
    PythonServer server_;
};

// An empty text means that the mail was accepted; the time covers the whole call, including any
// second session.
struct TimedResult {
    QString text;
    qint64 milliseconds;
};

TimedResult timed_send(const QString& server, const SendMailOptions& options) {
    QElapsedTimer clock;
    clock.start();
    const QString text = SendMail(server, QStringLiteral("to@example.jp"), kSender, QStringLiteral("件名"),
                                  QStringLiteral("本文\r\n"), QString(), options);
    return {text, clock.elapsed()};
}

// Room for a busy machine beyond the limit; far below any wait of libcurl's own.
constexpr qint64 kSlackMilliseconds = 2500;

// The recorder passes the message as base64 inside JSON, so line ends and stray bytes arrive
// exactly as the client sent them.
QByteArray raw_data(const QJsonObject& message) {
    return QByteArray::fromBase64(message.value(QStringLiteral("raw")).toString().toLatin1());
}

// Ends before the blank line, so the last header line comes without its CR LF.
QByteArray header_block(const QByteArray& raw) {
    return raw.left(raw.indexOf("\r\n\r\n"));
}

// Joins a folded header into one line: "Subject: a", CR LF, " b" becomes "a b". The name is
// compared without regard to case, and if a header occurs twice the last one counts.
QByteArray unfolded_header(const QByteArray& raw, const QByteArray& name) {
    const QList<QByteArray> lines = header_block(raw).split('\n');
    QByteArray value;
    bool inside = false;
    for (QByteArray line : lines) {
        // Splitting at LF leaves the CR at the end of each line.
        line = line.endsWith('\r') ? line.chopped(1) : line;
        if (inside && (line.startsWith(' ') || line.startsWith('\t'))) {
            value += line;
            continue;
        }
        // Set anew at each line that is not a continuation, so the folded lines of other headers
        // are passed over.
        inside = line.toLower().startsWith(name.toLower() + ":");
        if (inside) {
            value = line.mid(name.size() + 1);
        }
    }
    return value.trimmed();
}

}  // namespace

// Each test and each data row sets up its own server or socket, so the records it counts hold its
// own mails alone.
class TestSendMail : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void delivers_texts_exactly_data();
    void delivers_texts_exactly();
    void envelope_holds_bcc_but_message_does_not();
    void refused_recipient_fails_with_server_reply();
    void server_down_fails();
    void silent_server_fails_after_time_out();
    void every_wait_ends_at_the_time_limit_data();
    void every_wait_ends_at_the_time_limit();
    void time_limit_covers_the_plain_retry();
    void whole_call_has_thirty_seconds_by_default();
    void ehlo_gives_a_qualified_name_or_an_address_literal_data();
    void ehlo_gives_a_qualified_name_or_an_address_literal();
    void starttls_checks_certificate_data();
    void starttls_checks_certificate();
    void plain_attempt_after_certificate_failure_reports_its_own_failure();
    void submission_data();
    void submission();
    void port_of_the_settings_serves_a_server_field_without_one();
    void required_tls_lets_nothing_out_data();
    void required_tls_lets_nothing_out();
    void refused_before_connecting_data();
    void refused_before_connecting();
    void failure_gives_the_server_reply_as_one_plain_line_data();
    void failure_gives_the_server_reply_as_one_plain_line();
    void hostile_input_is_refused_before_connecting_data();
    void hostile_input_is_refused_before_connecting();
};

void TestSendMail::delivers_texts_exactly_data() {
    QTest::addColumn<QString>("subject");
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("expected_subject");

    const QString japanese = QStringLiteral(
        "IPアドレスが変わりました｡ ～ ①：Host 1号機 - アドリオ自動送信 "
        "長い件名は折り返されても一文字も欠けずに届かなければなりません");
    QTest::newRow("long japanese")
        << japanese
        << QStringLiteral("[Host 1号機]のIPアドレスが変わりました｡\r\n新：192.0.2.1 ～ ①\r\n\r\n末尾\r\n")
        << japanese;
    // Each of these characters is four bytes in UTF-8 and two units in a QString, so a subject cut
    // at a fixed number of either could split one.
    const QString wide = QStringLiteral("😀𠮷😀𠮷😀𠮷😀𠮷😀𠮷😀𠮷😀𠮷😀𠮷😀𠮷😀𠮷😀𠮷😀𠮷");
    QTest::newRow("four-byte characters") << wide << QStringLiteral("😀\r\n") << wide;
    // Each line break becomes one blank, CR LF together as well as a lone LF. The would-be header
    // lines therefore stay part of the subject.
    QTest::newRow("line break in subject")
        << QStringLiteral("件名\r\nBcc: evil@example.jp\nX-Evil: 1")
        << QStringLiteral("本文\r\n")
        << QStringLiteral("件名 Bcc: evil@example.jp X-Evil: 1");
    QTest::newRow("empty subject and body") << QString() << QString() << QString();
}

void TestSendMail::delivers_texts_exactly() {
    QFETCH(QString, subject);
    QFETCH(QString, body);
    QFETCH(QString, expected_subject);
    SmtpRecorder server;
    QVERIFY(server.start());

    const QString result = SendMail(server.address(), QStringLiteral("to@example.jp"), kSender,
                                    subject, body, QString());
    QCOMPARE(result, QString());

    const QList<QJsonObject> messages = server.records();
    QCOMPARE(messages.size(), 1);
    const QJsonObject message = messages.first();
    QCOMPARE(message.value(QStringLiteral("subject")).toString(), expected_subject);
    QCOMPARE(message.value(QStringLiteral("body")).toString(), body);
    QCOMPARE(message.value(QStringLiteral("content_type")).toString(), QStringLiteral("text/plain"));
    QCOMPARE(message.value(QStringLiteral("charset")).toString(), QStringLiteral("utf-8"));
    QCOMPARE(message.value(QStringLiteral("mail_from")).toString(), kSender);
    // Compares names and order in full, so any additional header line makes the test fail.
    QCOMPARE(SmtpRecorder::strings(message.value(QStringLiteral("header_names"))),
             (QStringList{"From", "To", "Subject", "Date", "Message-ID", "MIME-Version",
                          "Content-Type", "Content-Transfer-Encoding"}));

    const QByteArray raw = raw_data(message);
    for (const QByteArray& line : header_block(raw).split('\n')) {
        // The size still counts the CR at the end, which leaves at most 77 characters of text in a
        // folded line. The next check drops the last character and allows no CR before it, since
        // it would not belong to a line end.
        QVERIFY2(line.size() <= 78, line.constData());
        QVERIFY2(!line.chopped(1).contains('\r'), line.constData());
    }
    QVERIFY(QDateTime::fromString(QString::fromLatin1(unfolded_header(raw, "Date")), Qt::RFC2822Date).isValid());
    // The part after the @ must be the domain of the sender.
    QVERIFY(QRegularExpression(QStringLiteral("^<[^<>@ ]+@example\\.jp>$"))
                .match(QString::fromLatin1(unfolded_header(raw, "Message-ID")))
                .hasMatch());

    // Each encoded-word holds whole characters, so every one decodes on its own.
    const QRegularExpression word(QStringLiteral("=\\?UTF-8\\?B\\?([A-Za-z0-9+/=]*)\\?="));
    auto words = word.globalMatch(QString::fromLatin1(unfolded_header(raw, "Subject")));
    QString joined;
    while (words.hasNext()) {
        const QByteArray bytes = QByteArray::fromBase64(words.next().captured(1).toLatin1());
        // A new decoder for each word carries nothing over. If a character were cut in two, the
        // next word would begin with a continuation byte and report an error.
        QStringDecoder decoder(QStringDecoder::Utf8);
        const QString piece = decoder.decode(bytes);
        QVERIFY2(!decoder.hasError(), bytes.toHex().constData());
        joined += piece;
    }
    // The pieces are joined with nothing between them, because blanks between neighbouring
    // encoded-words do not belong to the text.
    QCOMPARE(joined, expected_subject);
}

void TestSendMail::envelope_holds_bcc_but_message_does_not() {
    SmtpRecorder server;
    QVERIFY(server.start());

    // Doubled tabs and entries of blanks count for nothing, and blanks around an address are
    // dropped. The entry bcc is no address: it makes all that follow it blind copies.
    const QString recipients = QStringLiteral(
        " to1@example.jp \t\tto2@example.jp\t\tbcc\t hidden1@example.jp\t \thidden2@example.jp ");
    QCOMPARE(SendMail(server.address(), recipients, kSender, QStringLiteral("件名"),
                      QStringLiteral("本文\r\n"), QString()),
             QString());

    const QList<QJsonObject> messages = server.records();
    QCOMPARE(messages.size(), 1);
    const QJsonObject message = messages.first();
    // In the envelope the blind copies are recipients like the others, and they follow the TO
    // addresses in the order of the list.
    QCOMPARE(SmtpRecorder::strings(message.value(QStringLiteral("rcpt_tos"))),
             (QStringList{"to1@example.jp", "to2@example.jp", "hidden1@example.jp", "hidden2@example.jp"}));
    QCOMPARE(message.value(QStringLiteral("to")).toString(), QStringLiteral("to1@example.jp, to2@example.jp"));
    QVERIFY(!SmtpRecorder::strings(message.value(QStringLiteral("header_names")))
                 .contains(QStringLiteral("Bcc"), Qt::CaseInsensitive));
    const QByteArray raw = raw_data(message);
    QVERIFY(!raw.contains("hidden"));
    // No header line names the blind copies; random parts (the message id, a base64 body) may
    // spell the letters anywhere else.
    const QString text = QString::fromLatin1(raw);
    // Without the multiline option ^ matches only at the very start of the text, so the pattern
    // also names the LF before a header line.
    QVERIFY(!text.contains(QRegularExpression(QStringLiteral("(^|\n)bcc\\s*:"), QRegularExpression::CaseInsensitiveOption)));
}

void TestSendMail::refused_recipient_fails_with_server_reply() {
    SmtpRecorder server;
    QVERIFY(server.start());

    // The recorder answers 550 to the second address. One refused recipient fails the whole mail.
    const QString result = SendMail(server.address(), QStringLiteral("ok@example.jp\trefused@example.jp"),
                                    kSender, QStringLiteral("件名"), QStringLiteral("本文"), QString());
    QVERIFY(!result.isEmpty());
    QVERIFY2(result.contains(QStringLiteral("550")), qPrintable(result));
    // The recipient that was accepted gets nothing either: the session ends before the message is
    // handed over.
    QCOMPARE(server.records().size(), 0);
}

void TestSendMail::server_down_fails() {
    const ReservedPort nobody_listens;
    // With no server behind the port the connection itself fails, and this too must come back as a
    // text and not as success.
    const quint16 port = nobody_listens.port();

    const QString result = SendMail(QStringLiteral("127.0.0.1:%1").arg(port), QStringLiteral("to@example.jp"),
                                    kSender, QStringLiteral("件名"), QStringLiteral("本文"), QString());
    QVERIFY(!result.isEmpty());
}

void TestSendMail::silent_server_fails_after_time_out() {
    // Accepts connections (the kernel does) and never says a word.
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost));

    // No options are given, so the call ends by the default time limit and the test takes as long
    // as that.
    const QString result = SendMail(QStringLiteral("127.0.0.1:%1").arg(silent.serverPort()),
                                    QStringLiteral("to@example.jp"), kSender, QStringLiteral("件名"),
                                    QStringLiteral("本文"), QString());
    QVERIFY(!result.isEmpty());
    // The waiting connection proves that the client did connect, so the failure came from the
    // silence and not from a refused connection.
    QVERIFY(silent.waitForNewConnection(0));
}

void TestSendMail::every_wait_ends_at_the_time_limit_data() {
    QTest::addColumn<QString>("step");
    QTest::addColumn<bool>("trickle");
    // Six steps in two ways make 12 rows. The trickling ones would outlast a limit that starts
    // again with each byte received; only a limit on the whole call ends them.
    for (const char* step : {"greeting", "ehlo", "mail", "rcpt", "data", "dot"}) {
        QTest::addRow("%s, silent", step) << QString::fromLatin1(step) << false;
        QTest::addRow("%s, one byte a second", step) << QString::fromLatin1(step) << true;
    }
}

void TestSendMail::every_wait_ends_at_the_time_limit() {
    QFETCH(QString, step);
    QFETCH(bool, trickle);
    StallingServer server;
    QVERIFY(server.start(step, trickle));
    SendMailOptions options;
    options.time_limit = 3s;

    const TimedResult result = timed_send(server.address(), options);
    // At the step "dot" the message has been sent in full and only the last reply is missing.
    // Without that reply the mail still counts as failed.
    QVERIFY2(!result.text.isEmpty(), "a mail the server never confirmed counts as sent");
    // With the limit of 3 seconds the call must return in less than 5500 ms.
    QVERIFY2(result.milliseconds < 3000 + kSlackMilliseconds, qPrintable(QString::number(result.milliseconds)));
}

void TestSendMail::time_limit_covers_the_plain_retry() {
    // The first session spends most of the time on a STARTTLS whose certificate then fails;
    // the plain session after it has only what is left, and its final "." is never answered.
    SmtpRecorder server;
    SmtpRecorder::Options slow;
    slow.tls = SmtpRecorder::Tls::StartTls;
    // Takes 4 of the 6 seconds, so the plain session has about 2 left. If it had 6 seconds of its
    // own, the call would last about 10 and miss the bound of 8500 ms below.
    slow.starttls_delay = 4;
    slow.hold_final_reply = true;
    QVERIFY(server.start(slow));
    SendMailOptions options;
    options.time_limit = 6s;

    const TimedResult result = timed_send(server.address(), options);
    QVERIFY(!result.text.isEmpty());
    QVERIFY2(result.milliseconds < 6000 + kSlackMilliseconds, qPrintable(QString::number(result.milliseconds)));
}

void TestSendMail::whole_call_has_thirty_seconds_by_default() {
    StallingServer server;
    // Stops at the last step, so the earlier ones pass quickly and nearly all the time goes into
    // one wait.
    QVERIFY(server.start(QStringLiteral("dot"), false));
    const TimedResult result = timed_send(server.address(), SendMailOptions{});
    QVERIFY(!result.text.isEmpty());
    // The lower bound catches a default that is too short for a slow server, the upper one a wait
    // that goes past the limit.
    QVERIFY2(result.milliseconds >= 25000 && result.milliseconds < 30000 + kSlackMilliseconds,
             qPrintable(QString::number(result.milliseconds)));
}

// A full name is given as it stands. A name without a dot, or one ending in localdomain, means
// nothing to the server, so the address of the connection is given in brackets, with the prefix
// IPv6: before an IPv6 address. For ::1 this makes [IPv6:::1].
void TestSendMail::ehlo_gives_a_qualified_name_or_an_address_literal_data() {
    QTest::addColumn<QString>("machine_name");
    QTest::addColumn<QString>("host");  // how the server is named
    QTest::addColumn<QString>("ehlo");
    QTest::newRow("qualified name") << "pc.example.jp" << "127.0.0.1" << "pc.example.jp";
    QTest::newRow("bare name") << "localhost" << "127.0.0.1" << "[127.0.0.1]";
    QTest::newRow("name of no domain") << "pc.localdomain" << "127.0.0.1" << "[127.0.0.1]";
    QTest::newRow("server by name") << "pc.localdomain" << "localhost" << "[127.0.0.1]";
    QTest::newRow("IPv6 server") << "pc.localdomain" << "[::1]" << "[IPv6:::1]";
}

void TestSendMail::ehlo_gives_a_qualified_name_or_an_address_literal() {
    QFETCH(QString, machine_name);
    QFETCH(QString, host);
    QTcpServer probe;
    // The probe only finds out whether the machine has an IPv6 loopback. Rows for IPv4 do not
    // reach listen().
    if (host == QStringLiteral("[::1]") && !probe.listen(QHostAddress::LocalHostIPv6)) QSKIP("no IPv6 loopback here");
    SmtpRecorder server;
    SmtpRecorder::Options listen;
    listen.ipv6 = host == QStringLiteral("[::1]");
    QVERIFY(server.start(listen));
    SendMailOptions options;
    options.machine_name = machine_name;
    const QString address = server.address().replace(QStringLiteral("127.0.0.1"), host);

    QCOMPARE(timed_send(address, options).text, QString());
    QCOMPARE(server.mails().size(), 1);
    QTEST(server.mails().first().helo, "ehlo");
}

void TestSendMail::starttls_checks_certificate_data() {
    QTest::addColumn<bool>("trust_certificate");
    QTest::newRow("trusted") << true;
    QTest::newRow("untrusted, plain SMTP instead") << false;
}

// Without a user name or a required mode, TLS is used when it can be had. If the certificate does
// not verify, the mail still goes out over a second, plain session, and the recorder's tls flag
// tells the two apart.
void TestSendMail::starttls_checks_certificate() {
    QFETCH(bool, trust_certificate);
    SmtpRecorder server;
    QVERIFY(server.start(true));

    MailAccount account;
    // The recorder's own certificate as the CA file is what makes the check succeed; without it
    // the certificate has nothing to be verified against.
    if (trust_certificate) {
        account.extras.ca_file = server.cert_file();
    }
    const MailResult result = send_mail(server.address(), QStringLiteral("to@example.jp"), kSender,
                                        QStringLiteral("暗号化｡"), QStringLiteral("本文～\r\n"), account);
    QCOMPARE(result.failure, QString());
    const QList<QJsonObject> messages = server.records();
    QCOMPARE(messages.size(), 1);
    QCOMPARE(messages.first().value(QStringLiteral("tls")).toBool(), trust_certificate);
    QCOMPARE(messages.first().value(QStringLiteral("body")).toString(), QStringLiteral("本文～\r\n"));
}

void TestSendMail::plain_attempt_after_certificate_failure_reports_its_own_failure() {
    // The certificate does not verify and the plain session is refused as well: the text
    // says why the plain attempt failed.
    SmtpRecorder server;
    QVERIFY(server.start(true));
    const QString result = SendMail(server.address(), QStringLiteral("refused@example.jp"), kSender,
                                    QStringLiteral("件名"), QStringLiteral("本文"), QString());
    // The 550 answers the recipient, and only the plain session gets that far, so the text cannot
    // be about the certificate.
    QVERIFY2(result.contains(QStringLiteral("550")), qPrintable(result));
    QCOMPARE(server.records().size(), 0);
}

namespace {

const QString kUser = QStringLiteral("mailuser");
const QString kPassword = QStringLiteral("s3cret-pw");

// Servers normally offer AUTH only inside TLS; auth_without_tls makes the recorder offer it in the
// clear as well.
SmtpRecorder::Options server_with(SmtpRecorder::Tls tls, bool auth, bool auth_without_tls = false) {
    SmtpRecorder::Options options;
    options.tls = tls;
    if (auth) options.auth = kUser + u':' + kPassword;
    options.auth_without_tls = auth_without_tls;
    return options;
}

// The certificate path is not known while the rows are built, so a trusted account carries the
// mark %cert%, which send_with() replaces. Without trust the CA file stays empty and the
// recorder's certificate does not verify.
MailAccount account_with(MailSecurity security, bool user, bool trust) {
    MailAccount account;
    account.extras.security = security;
    if (user) account.extras.user = kUser;
    account.password = user ? kPassword : QString();
    account.extras.ca_file = trust ? QStringLiteral("%cert%") : QString();
    return account;
}

// The account is a copy, so the path filled in here does not reach the caller's row.
MailResult send_with(const SmtpRecorder& server, MailAccount account) {
    if (account.extras.ca_file == QStringLiteral("%cert%")) account.extras.ca_file = server.cert_file();
    SendMailOptions options;
    options.time_limit = 10s;
    return send_mail(server.address(), QStringLiteral("to@example.jp"), kSender, QStringLiteral("件名"),
                     QStringLiteral("本文\r\n"), account, options);
}

}  // namespace

void TestSendMail::submission_data() {
    using Tls = SmtpRecorder::Tls;
    QTest::addColumn<SmtpRecorder::Options>("server");
    QTest::addColumn<MailAccount>("account");
    QTest::addColumn<bool>("tls");
    QTest::newRow("STARTTLS and AUTH") << server_with(Tls::StartTls, true) << account_with(MailSecurity::StartTls, true, true)
                                       << true;
    QTest::newRow("auto with a user name") << server_with(Tls::StartTls, true) << account_with(MailSecurity::Auto, true, true)
                                           << true;
    QTest::newRow("TLS from the first byte and AUTH") << server_with(Tls::Implicit, true)
                                                      << account_with(MailSecurity::Tls, true, true) << true;
    QTest::newRow("STARTTLS without AUTH") << server_with(Tls::StartTls, false)
                                           << account_with(MailSecurity::StartTls, false, true) << true;
    // Mode None must not take up the STARTTLS that the server offers, so the mail arrives with the
    // tls flag false although nothing failed.
    QTest::newRow("none, plain SMTP though TLS is offered") << server_with(Tls::StartTls, false)
                                                            << account_with(MailSecurity::None, false, false) << false;
}

void TestSendMail::submission() {
    QFETCH(SmtpRecorder::Options, server);
    QFETCH(MailAccount, account);
    SmtpRecorder recorder;
    QVERIFY(recorder.start(server));

    QCOMPARE(send_with(recorder, account).failure, QString());
    const QList<QJsonObject> records = recorder.records();
    QCOMPARE(records.size(), 1);
    QTEST(records.first().value(QStringLiteral("tls")).toBool(), "tls");
    // Also serves the rows without a login: there both sides are empty, which shows that no user
    // name was sent.
    QCOMPARE(recorder.mails().first().auth_user, account.extras.user);
    QCOMPARE(recorder.mails().first().body, QStringLiteral("本文\r\n"));
}

void TestSendMail::port_of_the_settings_serves_a_server_field_without_one() {
    SmtpRecorder recorder;
    QVERIFY(recorder.start());
    const QString port = recorder.address().section(u':', 1);
    MailAccount account;
    account.extras.port = port.toInt();
    QCOMPARE(send_mail(QStringLiteral("127.0.0.1"), QStringLiteral("to@example.jp"), kSender, QStringLiteral("件名"),
                       QStringLiteral("本文"), account)
                 .failure,
             QString());
    // The server field's own port wins.
    account.extras.port = 1;
    QCOMPARE(send_mail(recorder.address(), QStringLiteral("to@example.jp"), kSender, QStringLiteral("件名"),
                       QStringLiteral("本文"), account)
                 .failure,
             QString());
    // Both mails reached the same server, the first through the port of the settings and the
    // second in spite of it.
    QCOMPARE(recorder.count(), 2);
}

void TestSendMail::required_tls_lets_nothing_out_data() {
    using Tls = SmtpRecorder::Tls;
    QTest::addColumn<SmtpRecorder::Options>("server");
    QTest::addColumn<MailAccount>("account");
    // A server that offers AUTH but no STARTTLS, as a man in the middle who strips it would.
    const SmtpRecorder::Options stripped = server_with(Tls::None, true, true);
    QTest::newRow("STARTTLS stripped") << stripped << account_with(MailSecurity::StartTls, true, false);
    QTest::newRow("STARTTLS stripped, auto with a user name") << stripped << account_with(MailSecurity::Auto, true, false);
    // Even with no password to lose, a required mode must not fall back to plain SMTP.
    QTest::newRow("STARTTLS stripped, no user name") << stripped << account_with(MailSecurity::StartTls, false, false);
    QTest::newRow("bad certificate, STARTTLS") << server_with(Tls::StartTls, true)
                                               << account_with(MailSecurity::StartTls, true, false);
    // Here too the server takes a login in the clear. With a user name, Auto must treat TLS as
    // required and give up the plain retry that it makes without one.
    QTest::newRow("bad certificate, auto with a user name")
        << server_with(Tls::StartTls, true, true) << account_with(MailSecurity::Auto, true, false);
    QTest::newRow("bad certificate, TLS from the first byte")
        << server_with(Tls::Implicit, true) << account_with(MailSecurity::Tls, true, false);
}

void TestSendMail::required_tls_lets_nothing_out() {
    QFETCH(SmtpRecorder::Options, server);
    QFETCH(MailAccount, account);
    SmtpRecorder recorder;
    QVERIFY(recorder.start(server));

    QVERIFY(!send_with(recorder, account).failure.isEmpty());
    QCOMPARE(recorder.count(), 0);
    // In the clear, the client said EHLO and asked for STARTTLS, or said QUIT; inside a
    // TLS session that never verified, nothing at all.
    const QByteArray seen = recorder.transcript();
    // The EHLO proves that the client did reach the server, so an empty transcript cannot pass for
    // restraint. With TLS from the first byte no such line can appear in the clear.
    if (server.tls != SmtpRecorder::Tls::Implicit) QVERIFY2(seen.startsWith("EHLO "), seen.constData());
    for (const QByteArray& line : seen.split('\n')) {
        // Eight characters are enough to tell the commands apart: STARTTLS has exactly eight, and
        // "EHLO pc.example.jp" becomes "EHLO PC.".
        const QByteArray command = line.trimmed().left(8).toUpper();
        QVERIFY2(command.isEmpty() || command.startsWith("EHLO ") || command == "STARTTLS" || command == "QUIT",
                 seen.constData());
    }
    // Looks for the user name as plain text and in base64 on its own. A command that packs name
    // and password into one base64 text is caught by the loop above through its first word.
    QVERIFY2(!seen.contains(kUser.toUtf8()) && !seen.contains(kUser.toUtf8().toBase64()), seen.constData());
    if (server.tls == SmtpRecorder::Tls::Implicit) QCOMPARE(seen, QByteArray());
}

void TestSendMail::refused_before_connecting_data() {
    QTest::addColumn<MailAccount>("account");
    QTest::addColumn<QString>("ca_file");  // "fifo": a FIFO
    QTest::newRow("user name with security none") << account_with(MailSecurity::None, true, false) << QString();
    // Opening a FIFO for reading blocks until something opens it for writing. The file must be
    // turned down by its type, or the call would hang before any time limit on the connection
    // applies.
    QTest::newRow("certificate file that is a FIFO") << account_with(MailSecurity::StartTls, false, false)
                                                     << QStringLiteral("fifo");
}

void TestSendMail::refused_before_connecting() {
    QFETCH(MailAccount, account);
    QFETCH(QString, ca_file);
    QTemporaryDir dir;
    if (ca_file == QStringLiteral("fifo")) {
        account.extras.ca_file = dir.filePath(QStringLiteral("ca.pem"));
        QCOMPARE(::mkfifo(QFile::encodeName(account.extras.ca_file).constData(), 0600), 0);
    }
    QTcpServer listener;
    QVERIFY(listener.listen(QHostAddress::LocalHost));

    const MailResult result = send_mail(QStringLiteral("127.0.0.1:%1").arg(listener.serverPort()),
                                        QStringLiteral("to@example.jp"), kSender, QStringLiteral("件名"),
                                        QStringLiteral("本文"), account);
    QVERIFY(!result.failure.isEmpty());
    // No server was asked, so there is no reply to show and the reason is in failure alone.
    QCOMPARE(result.server_reply, QString());
    QVERIFY(!listener.waitForNewConnection(0));
}

// The reply goes into a log line, so it has to be a single line of limited length without control
// characters.
void TestSendMail::failure_gives_the_server_reply_as_one_plain_line_data() {
    QTest::addColumn<QByteArray>("reply");  // to RCPT; empty: a login with a wrong password
    QTest::addColumn<QString>("shown");
    QTest::newRow("wrong password") << QByteArray() << "535 5.7.8 Authentication credentials invalid";
    // The lines of a reply are joined with " / ", and each keeps its code.
    QTest::newRow("multi-line refusal") << QByteArray("554-5.7.1 Access denied\r\n554 5.7.1 Relay refused\r\n")
                                        << "554-5.7.1 Access denied / 554 5.7.1 Relay refused";
    // Control characters and the blanks next to them become one blank, and those at the end
    // vanish. ESC before "]0;owned" merges with the blank after 550, and BEL and ESC together give
    // one blank before "[31mred".
    QTest::newRow("control characters")
        << QByteArray("550 \x1b]0;owned\x07\x1b[31mred\tx\x7f\r\n") << "550 ]0;owned [31mred x";
    // Counts characters and not bytes: "550 " and 196 more make 200, and the rest of the 300 is
    // cut off.
    QTest::newRow("long and Japanese") << QByteArray("550 ") + QString(300, u'拒').toUtf8() + "\r\n"
                                       << QStringLiteral("550 ") + QString(196, u'拒');
}

void TestSendMail::failure_gives_the_server_reply_as_one_plain_line() {
    QFETCH(QByteArray, reply);
    QFETCH(QString, shown);
    MailResult result;
    // Only the row for the login needs a recorder that checks passwords. The others use the
    // script, which stops at no step and answers RCPT with exactly the given bytes.
    if (reply.isEmpty()) {
        SmtpRecorder recorder;
        QVERIFY(recorder.start(server_with(SmtpRecorder::Tls::StartTls, true)));
        MailAccount account = account_with(MailSecurity::StartTls, true, true);
        account.password = QStringLiteral("wrong");
        result = send_with(recorder, account);
        QCOMPARE(recorder.count(), 0);
    } else {
        PythonServer server;
        // The reply goes as base64 because a program argument could not carry its line breaks and
        // control characters reliably.
        QVERIFY(server.start(QStringLiteral("stalling_smtp_server.py"),
                             {QStringLiteral("--step"), QStringLiteral("none"), QStringLiteral("--rcpt-reply"),
                              QString::fromLatin1(reply.toBase64())}));
        result = send_mail(QStringLiteral("127.0.0.1:%1").arg(server.port()), QStringLiteral("to@example.jp"), kSender,
                           QStringLiteral("件名"), QStringLiteral("本文"), MailAccount{});
    }
    QVERIFY(!result.failure.isEmpty());
    QCOMPARE(result.server_reply, shown);
}

// Each row has one bad part and is otherwise valid, so a refusal can only come from that part.
// Line breaks would add commands to the dialogue, and a NUL would end the text early in a C
// interface.
void TestSendMail::hostile_input_is_refused_before_connecting_data() {
    QTest::addColumn<QString>("server");  // %1 is the port of a listening socket
    QTest::addColumn<QString>("recipients");
    QTest::addColumn<QString>("sender");

    const QString server = QStringLiteral("127.0.0.1:%1");
    const QString to = QStringLiteral("to@example.jp");
    QTest::newRow("CR LF in TO") << server << QStringLiteral("to@example.jp\r\nRCPT TO:<x@example.jp>") << kSender;
    QTest::newRow("LF in TO") << server << QStringLiteral("to@example.jp\nDATA") << kSender;
    QTest::newRow("NUL in TO") << server << QStringLiteral("to@example.jp") + QChar(0) + QStringLiteral("x") << kSender;
    QTest::newRow("TO without @") << server << QStringLiteral("postmaster") << kSender;
    QTest::newRow("CR in BCC") << server << QStringLiteral("to@example.jp\tbcc\tb@example.jp\rQUIT") << kSender;
    QTest::newRow("BCC without @") << server << QStringLiteral("to@example.jp\tbcc\tnobody") << kSender;
    QTest::newRow("no TO") << server << QString() << kSender;
    // Blind copies alone are not enough: the list needs at least one address before the entry bcc.
    QTest::newRow("only BCC") << server << QStringLiteral("bcc\tb@example.jp") << kSender;
    // The tab splits this into two entries of blanks, and after trimming no address is left.
    QTest::newRow("blank TO") << server << QStringLiteral(" \t ") << kSender;
    QTest::newRow("CR LF in sender") << server << to << QStringLiteral("a@example.jp\r\nRSET");
    QTest::newRow("sender without @") << server << to << QStringLiteral("adrio");
    QTest::newRow("empty sender") << server << to << QString();
    // The server field may hold a host and a port and nothing else that a URL could carry, so a
    // path and a user name are both refused.
    QTest::newRow("path in server") << QStringLiteral("127.0.0.1:%1/evil") << to << kSender;
    QTest::newRow("user in server") << QStringLiteral("me@127.0.0.1:%1") << to << kSender;
    QTest::newRow("line break in server") << QStringLiteral("127.0.0.1\r\n:%1") << to << kSender;
    QTest::newRow("port not a number") << QStringLiteral("127.0.0.1:x%1") << to << kSender;
    QTest::newRow("empty server") << QString() << to << kSender;
}

void TestSendMail::hostile_input_is_refused_before_connecting() {
    QFETCH(QString, server);
    QFETCH(QString, recipients);
    QFETCH(QString, sender);
    QTcpServer listener;
    QVERIFY(listener.listen(QHostAddress::LocalHost));
    // The row with the empty server has no %1, and arg() would print a warning for it.
    const QString address = server.contains(QStringLiteral("%1")) ? server.arg(listener.serverPort()) : server;

    const QString result = SendMail(address, recipients, sender, QStringLiteral("件名"), QStringLiteral("本文"), QString());
    QVERIFY(!result.isEmpty());
    // SendMail() has returned, so a connection would already be waiting. None may be there, since
    // the input has to be refused before anything is opened.
    QVERIFY(!listener.waitForNewConnection(0));
}

QTEST_GUILESS_MAIN(TestSendMail)
#include "test_send_mail.moc"

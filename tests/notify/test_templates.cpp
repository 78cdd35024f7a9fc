/*
 * Checks what the templates functions make of a context: placeholder filling, the built-in mail
 * and page, and user template files with their fallbacks. A test builds its own Fixture, changes
 * state, settings or hooks in its ctx, and then calls fill_placeholders, compose_change_mail or
 * compose_web_page on it. Composing can write back: an unusable template file clears its switch in
 * ctx.settings and calls a hook, so the order of calls within one test matters. Slots whose names
 * end in _data supply rows to the slot with the same name without that ending, and the columns are
 * fetched by name.
 */
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

#include "core/app_context.h"
#include "core/cp932.h"
#include "notify/templates.h"

using templates::Target;

namespace {

// Line ending of the composed texts; builtin_change_mail splits the body by it.
const QString kCrLf = QStringLiteral("\r\n");

// 13:15:12 on 12 November 2002, the moment every text below is composed.
struct Fixture {
    // Declared before ctx because ctx is built from it: members are initialised in the order of
    // their declaration.
    ManualClock clock;
    AppContext ctx{QDir::tempPath(), clock};
    // Holds the template files a test writes, and is deleted with its contents when the fixture
    // goes.
    QTemporaryDir dir;

    Fixture() {
        ctx.state.current_ip = QStringLiteral("192.0.2.7");
        ctx.state.last_ip = QStringLiteral("198.51.100.3");
        ctx.state.last_time = QStringLiteral("(11-11-2002 / 08:00:01)");
        // The two nicknames differ so that a text shows which setting it was filled from:
        // mail_nick for mails, ftp_nick for the page.
        ctx.settings.mail_nick = QStringLiteral("Host 1号機");
        ctx.settings.ftp_nick = QStringLiteral("自宅");
    }
    // Writes the bytes unchanged and returns the full path, ready to be put into a template
    // setting. The QFile closes on return, so the content is complete on disk before the caller
    // composes anything. A file of the same name is overwritten.
    QString write(const QString& name, const QByteArray& bytes) const {
        const QString path = dir.filePath(name);
        QFile file(path);
        // QVERIFY returns without a value and so cannot stand in a function that returns a
        // QString; qFatal ends the whole test program instead.
        if (!file.open(QIODevice::WriteOnly)) qFatal("cannot write fixture");
        file.write(bytes);
        return path;
    }
};

}  // namespace

// Qt Test calls the private slots itself. A test that changes settings needs no clean-up, because
// its Fixture is a local variable and is built anew for each data row.
class TestTemplates : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // There are three expected columns because the result depends on the target. The values of a
    // row must follow the order in which the columns are added here.
    void fills_placeholders_data() {
        QTest::addColumn<QString>("last_ip");
        QTest::addColumn<QString>("last_time");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("subject");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("page");
        const QString t = QStringLiteral("(11-11-2002 / 08:00:01)");
        QTest::newRow("new and previous address") << "198.51.100.3" << t << "{a_ip}<{b_ip}"
            << "192.0.2.7<198.51.100.3" << "192.0.2.7<198.51.100.3" << "192.0.2.7<198.51.100.3";
        QTest::newRow("failure marker") << "127.0.0.1" << t << "{b_ip}" << "取得エラー" << "取得エラー" << "取得エラー";
        QTest::newRow("forced at start-up") << "アドリオ起動" << t << "{b_ip}" << "アドリオ起動" << "アドリオ起動"
                                            << "アドリオ起動";
        // {a_time} is taken from the clock and {b_time} from last_time. The subject shows
        // (11-12-2002 / 13:15:12), while body and page show the same stamp without its
        // parentheses.
        QTest::newRow("stamps keep parentheses only in the subject")
            << "198.51.100.3" << t << "{a_time}|{b_time}" << "(11-12-2002 / 13:15:12)|(11-11-2002 / 08:00:01)"
            << "11-12-2002 / 13:15:12|11-11-2002 / 08:00:01" << "11-12-2002 / 13:15:12|11-11-2002 / 08:00:01";
        // Removing just the outer pair would leave (a)(b); the expected ab shows that inner
        // parentheses go as well.
        QTest::newRow("every parenthesis of b_time goes") << "x" << "((a)(b))" << "{b_time}" << "((a)(b))" << "ab"
                                                          << "ab";
        QTest::newRow("empty last_time") << "x" << "" << "[{b_time}]" << "[]" << "[]" << "[]";
        // Subject and body take mail_nick, the page takes ftp_nick.
        QTest::newRow("nickname by target") << "x" << t << "{hostnick}" << "Host 1号機" << "Host 1号機" << "自宅";
        QTest::newRow("every occurrence") << "x" << t << "{a_ip}{a_ip} {a_ip}" << "192.0.2.7192.0.2.7 192.0.2.7"
            << "192.0.2.7192.0.2.7 192.0.2.7" << "192.0.2.7192.0.2.7 192.0.2.7";
        // Placeholder names are matched by exact case, so these three come through untouched.
        QTest::newRow("another letter case stays") << "x" << t << "{A_IP}{B_Ip}{HostNick}" << "{A_IP}{B_Ip}{HostNick}"
            << "{A_IP}{B_Ip}{HostNick}" << "{A_IP}{B_Ip}{HostNick}";
        // {b_ip} goes first, so a later placeholder inside its value is replaced again;
        // one inside {hostnick}, the last step, stays as it is.
        QTest::newRow("value holding a later placeholder") << "{a_ip}/{hostnick}" << t << "{b_ip}"
            << "192.0.2.7/Host 1号機" << "192.0.2.7/Host 1号機" << "192.0.2.7/自宅";
        QTest::newRow("no placeholder") << "x" << t << "ただの文" << "ただの文" << "ただの文" << "ただの文";
    }
    void fills_placeholders() {
        QFETCH(QString, last_ip);
        QFETCH(QString, last_time);
        QFETCH(QString, text);
        Fixture f;
        // Replaces the fixture's defaults with the row's values before any text is filled.
        f.ctx.state.last_ip = last_ip;
        f.ctx.state.last_time = last_time;
        // QTEST compares with the named column of the current row, so one input text is checked
        // against all three targets.
        QTEST(templates::fill_placeholders(f.ctx, text, Target::MailSubject), "subject");
        QTEST(templates::fill_placeholders(f.ctx, text, Target::MailBody), "body");
        QTEST(templates::fill_placeholders(f.ctx, text, Target::WebPage), "page");
        QCOMPARE(f.ctx.state.last_ip, last_ip);
    }

    void a_later_placeholder_in_the_nickname_is_left() {
        Fixture f;
        // If {hostnick} were replaced before {a_ip}, this nickname would come out as 192.0.2.7.
        f.ctx.settings.mail_nick = QStringLiteral("{a_ip}");
        QCOMPARE(templates::fill_placeholders(f.ctx, QStringLiteral("{hostnick}"), Target::MailBody),
                 QStringLiteral("{a_ip}"));
    }

    // Monitored, {a_ip6} is the address in use and {b_ip6} the one before, "なし" for none;
    // not monitored, a template's text stays exactly as it was.
    void fills_ipv6_placeholders_data() {
        QTest::addColumn<bool>("monitored");
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("previous");
        QTest::addColumn<QString>("filled");

        QTest::newRow("monitored") << true << "2001:db8:5::26" << "2001:db8:5::25"
                                   << "v4 192.0.2.7 v6 2001:db8:5::26 (2001:db8:5::25) {A_IP6}";
        // An empty current address is shown as なし, while the previous one is still filled in.
        QTest::newRow("gone") << true << "" << "2001:db8:5::25" << "v4 192.0.2.7 v6 なし (2001:db8:5::25) {A_IP6}";
        // Only the IPv6 placeholders depend on monitoring; {a_ip} is filled in this row too.
        QTest::newRow("not monitored") << false << "2001:db8:5::26" << "2001:db8:5::25"
                                       << "v4 192.0.2.7 v6 {a_ip6} ({b_ip6}) {A_IP6}";
    }
    void fills_ipv6_placeholders() {
        QFETCH(bool, monitored);
        Fixture f;
        f.ctx.extended.ipv6.enabled = monitored;
        f.ctx.ipv6.recorded = true;
        // The address is chosen by the row's tag: "gone" leaves it empty, other rows get
        // 2001:db8:5::26. Renaming that row therefore changes what is tested.
        f.ctx.ipv6.current = QTest::currentDataTag() == QByteArray("gone") ? QString() : QStringLiteral("2001:db8:5::26");
        QFETCH(QString, previous);
        f.ctx.ipv6.previous = previous;
        QFETCH(QString, filled);
        // The expected text is the same for mail subject, mail body and page, so one column serves
        // all three.
        for (Target target : {Target::MailSubject, Target::MailBody, Target::WebPage})
            QCOMPARE(templates::fill_placeholders(f.ctx, QStringLiteral("v4 {a_ip} v6 {a_ip6} ({b_ip6}) {A_IP6}"), target),
                     filled);
    }

    // Only an IPv6 change while the IPv4 side fails composes a change text with the marker in
    // current_ip; the last IPv4 address obtained stands there, or "取得エラー".
    void the_failure_marker_never_is_the_new_address() {
        Fixture f;
        f.ctx.state.current_ip = kFailureMarker;
        f.ctx.extended.ipv6.enabled = true;
        f.ctx.ipv6.last_good_ip = QStringLiteral("192.0.2.6");
        // The last good address has to replace the marker in both places, the link's target and
        // its visible text.
        QVERIFY(templates::compose_web_page(f.ctx).contains(QStringLiteral("<a href=\"http://192.0.2.6\">192.0.2.6</a>")));
        // With no earlier address to fall back on, the text says 取得エラー.
        f.ctx.ipv6.last_good_ip.clear();
        QCOMPARE(templates::fill_placeholders(f.ctx, QStringLiteral("{a_ip}"), Target::MailBody), QStringLiteral("取得エラー"));
        // With IPv6 monitoring off the substitution does not apply, and the marker itself is
        // filled in.
        f.ctx.extended.ipv6.enabled = false;
        QCOMPARE(templates::fill_placeholders(f.ctx, QStringLiteral("{a_ip}"), Target::MailBody), kFailureMarker);
    }

    void builtin_texts_gain_the_ipv6_line_while_monitored() {
        Fixture f;
        f.ctx.extended.ipv6.enabled = true;
        f.ctx.ipv6.recorded = true;
        f.ctx.ipv6.current = QStringLiteral("2001:db8:5::25");
        // The full comparison fixes where the extra line goes: after the new IPv4 address and
        // before the previous one, with its own CR LF.
        QCOMPARE(templates::compose_change_mail(f.ctx).body,
                 QStringLiteral("[Host 1号機]のIPアドレスが変更されました｡\r\n"
                                "-----------------------------------------\r\n"
                                "新しいIPアドレスは [192.0.2.7] 取得日時:[11-12-2002 / 13:15:12] です\r\n"
                                "IPv6アドレス: 2001:db8:5::25\r\n"
                                "以前のIPアドレスは [198.51.100.3] 取得日時:[11-11-2002 / 08:00:01] です\r\n"));
        // On the page the line starts with its own <BR> and sits between the link and the three
        // <BR> that follow it in the page without IPv6.
        QVERIFY(templates::compose_web_page(f.ctx).contains(
            QStringLiteral("<a href=\"http://192.0.2.7\">192.0.2.7</a>\r\n<BR>IPv6アドレス: 2001:db8:5::25\r\n<BR><BR><BR>\r\n")));
    }

    void builtin_change_mail() {
        Fixture f;
        // The previous address is the marker here, so the last line of the body must read [取得エラー].
        f.ctx.state.last_ip = kFailureMarker;
        const templates::ChangeMail mail = templates::compose_change_mail(f.ctx);
        QCOMPARE(mail.subject, QStringLiteral("IPアドレス変更のお知らせ - アドリオ自動送信"));
        QCOMPARE(mail.body,
                 QStringLiteral("[Host 1号機]のIPアドレスが変更されました｡\r\n"
                                "-----------------------------------------\r\n"
                                "新しいIPアドレスは [192.0.2.7] 取得日時:[11-12-2002 / 13:15:12] です\r\n"
                                "以前のIPアドレスは [取得エラー] 取得日時:[11-11-2002 / 08:00:01] です\r\n"));
        // The second line, index 1 after the split, is a rule of exactly 41 hyphens.
        QCOMPARE(mail.body.split(kCrLf).at(1), QString(41, u'-'));
        // U+FF61 is the half-width full stop. It looks much like the usual 。 (U+3002), so the code
        // point is checked by number.
        QVERIFY(mail.body.contains(QChar(0xFF61)));

        // Without a nickname the brackets and the の after them disappear too, so the sentence
        // starts at IPアドレス.
        f.ctx.settings.mail_nick.clear();
        QVERIFY(templates::compose_change_mail(f.ctx).body.startsWith(QStringLiteral("IPアドレスが変更されました｡\r\n")));
    }

    void builtin_web_page() {
        Fixture f;
        QCOMPARE(templates::compose_web_page(f.ctx),
                 QStringLiteral("<HTML><HEAD><BODY><TITLE>現在のIPアドレス - アドリオ</TITLE></BODY><BR>\r\n"
                                "<FONT SIZE=\"4\">\r\n"
                                "[自宅]の現在のIPアドレス ： <a href=\"http://192.0.2.7\">192.0.2.7</a>\r\n"
                                "<BR><BR><BR>\r\n"
                                "(以前のIPアドレス ： 198.51.100.3 )<BR><BR><BR><BR>\r\n"
                                "最終更新日時 ： [11-12-2002 / 13:15:12]\r\n"
                                "<BR><I>\r\n"
                                "Powered by アドリオ Ver 2.84</I></FONT></HTML>\r\n"));
        // The labels for current address, previous address and last update are each followed by
        // the full-width colon U+FF1A; an ASCII colon would not be counted.
        QCOMPARE(templates::builtin_web_page(QString()).count(QChar(0xFF1A)), 3);

        // As in the mail, an empty nickname takes its brackets and の along, and the label follows
        // the line break directly.
        f.ctx.settings.ftp_nick.clear();
        QVERIFY(templates::compose_web_page(f.ctx).contains(QStringLiteral("\r\n現在のIPアドレス ： <a href")));
    }

    // A CR ends a line and takes a directly following LF with it; an LF on its own is ordinary
    // text. An ending after the last line does not add an empty line.
    void splits_template_files_into_lines_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("CR LF") << QByteArray("a\r\nb\r\n") << QStringList{"a", "b"};
        QTest::newRow("last line without ending") << QByteArray("a\r\nb") << QStringList{"a", "b"};
        QTest::newRow("lone CR ends a line") << QByteArray("a\rb\r") << QStringList{"a", "b"};
        // The LF between a and b stays in the first line, so these bytes give two lines and not
        // three.
        QTest::newRow("lone LF does not") << QByteArray("a\nb\r\nc") << QStringList{"a\nb", "c"};
        QTest::newRow("empty lines kept") << QByteArray("\r\n\r\nx\r\n") << QStringList{"", "", "x"};
        QTest::newRow("empty file") << QByteArray() << QStringList{};
        // The bytes are read as CP932, and both ～ and ｡ must come back as the characters that were
        // encoded.
        QTest::newRow("CP932") << cp932::encode(QStringLiteral("件名～\r\n本文｡")) << QStringList{"件名～", "本文｡"};
    }
    void splits_template_files_into_lines() {
        QFETCH(QByteArray, bytes);
        Fixture f;
        const std::optional<QStringList> lines = templates::read_template_lines(f.write("t.txt", bytes));
        // An empty file also has to yield a value, namely an empty list; this is what the page
        // relies on to accept an empty template.
        QVERIFY(lines.has_value());
        QTEST(*lines, "lines");
    }

    // The first line of a mail template is a memo that is not sent, the second is the subject, and
    // the rest is the body. Each body line gets a CR LF, even where the file ends without one.
    void user_mail_template_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("subject");
        QTest::addColumn<QString>("body");
        QTest::newRow("subject and body") << cp932::encode(QStringLiteral("メモ\r\n{hostnick}: {a_time}\r\n新 {a_ip}\r\n旧 {b_ip} {b_time}"))
            << "Host 1号機: (11-12-2002 / 13:15:12)" << "新 192.0.2.7\r\n旧 198.51.100.3 11-11-2002 / 08:00:01\r\n";
        QTest::newRow("two lines: empty body") << QByteArray("memo\r\nsubject\r\n") << "subject" << "";
        // Line splitting is the same as for read_template_lines: the LF stays in the subject, and
        // the lone CR after ject separates subject from body.
        QTest::newRow("lone LF stays inside the subject") << QByteArray("memo\r\nsub\nject\rbody") << "sub\nject"
                                                          << "body\r\n";
    }
    void user_mail_template() {
        QFETCH(QByteArray, bytes);
        Fixture f;
        f.ctx.settings.mail_tempfile_on = 1;
        f.ctx.settings.mail_tempfile = f.write("mail.txt", bytes);
        const templates::ChangeMail mail = templates::compose_change_mail(f.ctx);
        QTEST(mail.subject, "subject");
        QTEST(mail.body, "body");
        // A template that could be used leaves its switch on.
        QCOMPARE(f.ctx.settings.mail_tempfile_on, 1.0);
    }

    // A mail template needs at least two lines, because the second is the subject; files with
    // fewer count as unusable.
    void unreadable_mail_template_falls_back_for_good_data() {
        QTest::addColumn<QString>("name");  // empty: no file written
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("one line") << "one.txt" << QByteArray("memo\r\n");
        // Lone LFs end no line, so this file has one line and no subject, although an editor may
        // show two.
        QTest::newRow("one line, lone LF") << "lf.txt" << QByteArray("memo\nsubject\n");
        QTest::newRow("empty file") << "empty.txt" << QByteArray();
        QTest::newRow("missing file") << "" << QByteArray();
    }
    void unreadable_mail_template_falls_back_for_good() {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        Fixture f;
        int dialog_told = 0;
        // Counts how often the code reports that it has turned the template off.
        f.ctx.template_hooks.mail_template_switched_off = [&] { ++dialog_told; };
        f.ctx.settings.mail_tempfile_on = 1;
        f.ctx.settings.mail_tempfile = name.isEmpty() ? f.dir.filePath("absent.txt") : f.write(name, bytes);

        const templates::ChangeMail mail = templates::compose_change_mail(f.ctx);
        QCOMPARE(mail.subject, templates::builtin_mail_subject());
        QVERIFY(mail.body.startsWith(QStringLiteral("[Host 1号機]のIPアドレスが変更されました｡")));
        // The fallback is recorded in the settings, not just applied to this one mail.
        QCOMPARE(f.ctx.settings.mail_tempfile_on, 0.0);
        QCOMPARE(dialog_told, 1);

        // Once off, the file is not tried again, even when it has become readable.
        f.write("later.txt", "memo\r\nsubject\r\n");
        f.ctx.settings.mail_tempfile = f.dir.filePath("later.txt");
        // The later file would give the subject "subject", so the built-in subject shows that it
        // was not used. The hook stays silent as well, since the switch was already off.
        QCOMPARE(templates::compose_change_mail(f.ctx).subject, templates::builtin_mail_subject());
        QCOMPARE(dialog_told, 1);
    }

    // While the hook returns a path, that path is used instead of the saved setting; when it
    // returns no value, the setting counts again.
    void open_mail_dialog_path_wins() {
        Fixture f;
        f.ctx.settings.mail_tempfile_on = 1;
        f.ctx.settings.mail_tempfile = f.write("saved.txt", "m\r\nsaved\r\n");
        const QString typed = f.write("typed.txt", "m\r\ntyped\r\n");
        f.ctx.template_hooks.mail_dialog_template_path = [&]() -> std::optional<QString> { return typed; };
        QCOMPARE(templates::compose_change_mail(f.ctx).subject, QStringLiteral("typed"));
        f.ctx.template_hooks.mail_dialog_template_path = [] { return std::optional<QString>(); };
        QCOMPARE(templates::compose_change_mail(f.ctx).subject, QStringLiteral("saved"));
    }

    // Unlike a mail template, a page template has no memo or subject line: the first line is
    // already part of the page. The missing ending of the last line is added.
    void user_page_template() {
        Fixture f;
        f.ctx.settings.ftp_tempfile_on = 1;
        f.ctx.settings.ftp_tempfile = f.write("page.html", cp932::encode(QStringLiteral("<p>{hostnick} {a_ip}\r\n{b_time}")));
        QCOMPARE(templates::compose_web_page(f.ctx), QStringLiteral("<p>自宅 192.0.2.7\r\n11-11-2002 / 08:00:01\r\n"));

        // An empty page template is a page, not a failure.
        f.ctx.settings.ftp_tempfile = f.write("empty.html", QByteArray());
        QCOMPARE(templates::compose_web_page(f.ctx), QString());
        // Both pages above were composed from their files, so the switch has to be still on.
        QCOMPARE(f.ctx.settings.ftp_tempfile_on, 1.0);
    }

    void unreadable_page_template_falls_back() {
        Fixture f;
        int dialog_told = 0;
        f.ctx.template_hooks.page_template_switched_off = [&] { ++dialog_told; };
        f.ctx.settings.ftp_tempfile_on = 1;
        // No path at all, a folder, and a file that does not exist all lead to the built-in page.
        for (const QString& path : {QString(), f.dir.path(), f.dir.filePath("absent.html")}) {
            // The previous round ended with the switch off; without this line the later paths
            // would not be tried.
            f.ctx.settings.ftp_tempfile_on = 1;
            f.ctx.settings.ftp_tempfile = path;
            QVERIFY(templates::compose_web_page(f.ctx).startsWith(QStringLiteral("<HTML><HEAD>")));
            QCOMPARE(f.ctx.settings.ftp_tempfile_on, 0.0);
        }
        // One report for each of the three paths.
        QCOMPARE(dialog_told, 3);
    }

    // What is not a small regular file is an unreadable template for the mail and the page
    // alike, and reading it neither blocks nor swallows memory.
    void only_small_regular_files_are_templates_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("is_template");
        // Opening a FIFO for reading normally waits for a writer, and there is none here, so an
        // unchecked open would hang the test.
        QTest::newRow("FIFO") << "fifo" << false;
        QTest::newRow("link to a FIFO") << "link to fifo" << false;
        // Reading this device to its end would never finish.
        QTest::newRow("endless device") << "/dev/zero" << false;
        QTest::newRow("folder") << "folder" << false;
        // The limit is inclusive: 1048576 bytes are accepted, 1048577 are not.
        QTest::newRow("1 MiB and one byte") << "large" << false;
        QTest::newRow("1 MiB exactly") << "limit" << true;
    }
    void only_small_regular_files_are_templates() {
        QFETCH(QString, kind);
        QFETCH(bool, is_template);
        Fixture f;
        // Serves both uses: as a mail template it gives the subject "subject", as a page template
        // it is the beginning of the page.
        const QByteArray head("memo\r\nsubject\r\n");
        QString path = f.dir.filePath("template");
        if (kind == "fifo" || kind == "link to fifo") {
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
            if (kind == "link to fifo") {
                // The link is what gets configured, so the check has to look at the file behind
                // it.
                QVERIFY(QFile::link(path, f.dir.filePath("link")));
                path = f.dir.filePath("link");
            }
        } else if (kind == "folder") {
            QVERIFY(QDir(f.dir.path()).mkdir("template"));
        } else if (kind == "/dev/zero") {
            path = kind;
        } else {
            const qsizetype size = kind == "limit" ? 1024 * 1024 : 1024 * 1024 + 1;
            // The head is 15 bytes long, so the "limit" file gets 1048561 times x and comes to
            // exactly 1 MiB.
            f.write("template", head + QByteArray(size - head.size(), 'x'));
        }
        f.ctx.settings.mail_tempfile_on = 1;
        f.ctx.settings.mail_tempfile = path;
        f.ctx.settings.ftp_tempfile_on = 1;
        f.ctx.settings.ftp_tempfile = path;

        const QString subject = templates::compose_change_mail(f.ctx).subject;
        const QString page = templates::compose_web_page(f.ctx);
        // The built-in subject is a different text, so equality tells whether the file was used.
        QCOMPARE(subject == QStringLiteral("subject"), is_template);
        QCOMPARE(page.startsWith(QStringLiteral("memo\r\nsubject\r\nxxx")), is_template);
        // A refused file also turns its switch off, separately for mail and page.
        QCOMPARE(f.ctx.settings.mail_tempfile_on, is_template ? 1.0 : 0.0);
        QCOMPARE(f.ctx.settings.ftp_tempfile_on, is_template ? 1.0 : 0.0);
    }
};

// Runs with a QCoreApplication, so no display is needed. The .moc file has to be included below
// because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestTemplates)
#include "test_templates.moc"

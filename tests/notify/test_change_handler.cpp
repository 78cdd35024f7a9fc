#include <QDir>
#include <QFile>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>

#include "acquisition/address_change.h"
#include "app/receivers.h"
#include "core/app_context.h"
#include "core/cp932.h"
#include "core/text_format.h"
#include "notify/change_handler.h"
#include "notify/page_upload_receiver.h"
#include "notify/templates.h"
#include "ui/notice_opener.h"
#include "ui/notice_window.h"
#include "support/recording_view.h"
#include "support/test_platform.h"

namespace {

// The program's receivers and change handling, the upload and the mail only writing down what
// they saw.
struct Fixture {
    // Members are built in the order they stand here and destroyed in reverse. The context takes
    // the folder and the clock, the view and the notice take the context, and the handler takes
    // the receivers, so moving one above what it uses would hand out an object not yet built.
    QTemporaryDir dir;
    ManualClock clock{QDateTime(QDate(2002, 11, 12), QTime(13, 15, 12))};
    AppContext ctx{dir.path(), clock};
    RecordingView view{ctx};
    TestPlatform platform;
    NoticeOpener notice{ctx, platform};
    QStringList calls;  // "upload 198.51.100.3", "mail 198.51.100.3": the previous address each saw
    Receivers receivers{{ctx, notice, [this](const QString& message) { log(message); },
                         [this](const AddressChange* change) {
                             // A null pointer means that no change was handed over; the saved
                             // last_ip then stands in as the previous address.
                             calls.append(QStringLiteral("mail ") + (change ? change->previous_ip : ctx.state.last_ip));
                         }}};
    // links() runs while the handler is being constructed, before upload_error and
    // main_window_shown exist. That works because its lambdas capture only this and read the
    // members when they are called.
    ChangeHandler handler{ctx, platform, receivers.list(), links()};
    QString upload_error;
    int main_window_shown = 0;

    Fixture() {
        ctx.settings.auto_reload = 1;
        ctx.settings.on_crt = 1;
        ctx.settings.on_web = 1;
        ctx.settings.on_mail = 1;
        ctx.state.last_ip = QStringLiteral("198.51.100.3");
        ctx.state.last_time = QStringLiteral("(11-11-2002 / 08:00:01)");
        receivers.page_upload().set_upload([this](const AddressChange& change) {
            // The suffix shows that the notice window existed when the upload ran, which the list
            // alone could not tell since the notice adds no entry.
            calls.append(QStringLiteral("upload ") + change.previous_ip +
                         (notice.window() ? QStringLiteral(" after notice") : QString()));
            return upload_error;
        });
        notice.set_show_main_window([this] { ++main_window_shown; });
    }
    void log(const QString& message) { view.append_log(text_format::log_line(ctx.now(), message)); }
    ChangeHandler::Links links() {
        ChangeHandler::Links links;
        links.log = [this](const QString& message) { log(message); };
        links.copy_text = [this] { return view.ip_cap_text(); };
        links.failure_mail = [this] { receivers.mail().send_failure_mail(); };
        return links;
    }
    // What the acquisition does right before the change handling.
    void acquired(const QString& ip) {
        // The address goes into the state before the copy template is applied, because the
        // template call takes no address and the copy link later reads the view's text. Swapped,
        // that text could be the one of the earlier address.
        ctx.state.current_ip = ip;
        view.apply_copy_template();
        // The change is built before the handler runs, so it captures last_ip and last_time while
        // they still hold the previous address and its time.
        handler.handle_change(acquired_change(ctx, ip, view.service, ctx.now()));
    }
    QByteArray file_bytes(const QString& path) const {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
};

// Logged for a failed output file and for a failed upload alike; the upload's own error text is
// not part of it.
const QString kFailedLine = QStringLiteral("13:15:12 ファイルを出力に失敗しました...\r\n");

}  // namespace

class TestChangeHandler : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void a_change_is_dispatched_in_order_before_the_new_values_are_kept() {
        Fixture f;
        f.acquired(QStringLiteral("192.0.2.7"));
        QCOMPARE(f.calls, (QStringList{"upload 198.51.100.3 after notice", "mail 198.51.100.3"}));
        QVERIFY(f.notice.window() != nullptr);
        QCOMPARE(f.notice.window()->previous_ip_text(), QStringLiteral("198.51.100.3"));
        QCOMPARE(f.notice.window()->previous_stamp_text(), QStringLiteral("(11-11-2002 / 08:00:01)"));
        QCOMPARE(f.ctx.state.last_ip, QStringLiteral("192.0.2.7"));
        QCOMPARE(f.ctx.state.last_time, QStringLiteral("(11-12-2002 / 13:15:12)"));
        QCOMPARE(f.view.log, QString());
    }

    // The change handed on is all the handling goes by: whatever the shared state says by
    // then, the file, the notice, the page, the mail and the address kept are those of the change.
    void the_change_handed_on_decides_not_the_shared_state() {
        Fixture f;
        f.ctx.settings.file_output = 1;
        f.ctx.settings.output_file = QStringLiteral("ip.txt");
        AddressChange change = acquired_change(f.ctx, QStringLiteral("192.0.2.7"), QStringLiteral("UGTOP"),
                                               f.ctx.now().addSecs(-5));
        QList<AddressChange> uploaded;
        f.receivers.page_upload().set_upload([&](const AddressChange& handed) {
            uploaded.append(handed);
            return QString();
        });
        f.ctx.state.current_ip = QStringLiteral("203.0.113.99");
        f.ctx.state.last_ip = QStringLiteral("203.0.113.98");
        f.handler.handle_change(change);
        QCOMPARE(f.file_bytes(f.dir.filePath("ip.txt")), QByteArray("192.0.2.7\r\n"));
        QCOMPARE(f.notice.window()->new_ip_text(), QStringLiteral("192.0.2.7"));
        QCOMPARE(f.notice.window()->previous_ip_text(), QStringLiteral("198.51.100.3"));
        QCOMPARE(uploaded.size(), 1);
        QCOMPARE(uploaded[0].previous_ip, QStringLiteral("198.51.100.3"));
        QCOMPARE(f.ctx.state.last_ip, QStringLiteral("192.0.2.7"));
        // The time kept with the address is when it was obtained.
        QCOMPARE(f.ctx.state.last_time, QStringLiteral("(11-12-2002 / 13:15:07)"));
    }

    void whether_an_address_counts_as_changed_data() {
        QTest::addColumn<QString>("last_ip");
        QTest::addColumn<QString>("current_ip");
        QTest::addColumn<bool>("changed");
        QTest::newRow("same address") << "192.0.2.7" << "192.0.2.7" << false;
        QTest::newRow("first run") << "" << "192.0.2.7" << true;
        QTest::newRow("after a give-up") << "127.0.0.1" << "192.0.2.7" << true;
        // The comparison is exact: host names differing only in case count as a change.
        QTest::newRow("case matters") << "host.example" << "HOST.example" << true;
    }
    void whether_an_address_counts_as_changed() {
        QFETCH(QString, last_ip);
        QFETCH(QString, current_ip);
        QFETCH(bool, changed);
        Fixture f;
        f.ctx.state.last_ip = last_ip;
        // Moves the clock to 13:16:12, so that the last check shows the time being renewed even
        // when the address is the same and nothing is told.
        f.clock.advance_seconds(60);
        f.acquired(current_ip);
        QCOMPARE(f.calls.size(), changed ? 2 : 0);
        QCOMPARE(f.notice.window() != nullptr, changed);
        QCOMPARE(f.ctx.state.last_ip, current_ip);
        QCOMPARE(f.ctx.state.last_time, QStringLiteral("(11-12-2002 / 13:16:12)"));
    }

    void each_notification_follows_its_switch_and_auto_reload_data() {
        QTest::addColumn<int>("auto_reload");
        QTest::addColumn<int>("on_crt");
        QTest::addColumn<int>("on_web");
        QTest::addColumn<int>("on_mail");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<bool>("notice");
        // Auto reload overrides the three switches: with all of them on, nothing is told.
        QTest::newRow("auto reload off") << 0 << 1 << 1 << 1 << QStringList{} << false;
        QTest::newRow("notice only") << 1 << 1 << 0 << 0 << QStringList{} << true;
        QTest::newRow("page only") << 1 << 0 << 1 << 0 << QStringList{"upload 198.51.100.3"} << false;
        QTest::newRow("mail only") << 1 << 0 << 0 << 1 << QStringList{"mail 198.51.100.3"} << false;
    }
    void each_notification_follows_its_switch_and_auto_reload() {
        QFETCH(int, auto_reload);
        QFETCH(int, on_crt);
        QFETCH(int, on_web);
        QFETCH(int, on_mail);
        Fixture f;
        f.ctx.settings.auto_reload = static_cast<std::uint8_t>(auto_reload);
        f.ctx.settings.on_crt = on_crt;
        f.ctx.settings.on_web = on_web;
        f.ctx.settings.on_mail = on_mail;
        f.acquired(QStringLiteral("192.0.2.7"));
        QTEST(f.calls, "calls");
        QTEST(f.notice.window() != nullptr, "notice");
        // Taken in, silently or not: the same address later is no change.
        QCOMPARE(f.ctx.state.last_ip, QStringLiteral("192.0.2.7"));
        // The beep goes with opening the notice window, not with the change as such: upload only
        // or mail only stays silent.
        QCOMPARE(f.platform.beeps, f.notice.window() ? 1 : 0);
    }

    void forced_change_at_start_up_names_the_start() {
        Fixture f;
        // The pending flag makes an unchanged address count as changed and puts アドリオ起動 in place of
        // the previous address. The handling clears it, so the second acquisition of the same
        // address tells nothing.
        f.ctx.state.force_detect_pending = 1;
        f.acquired(QStringLiteral("198.51.100.3"));  // the same address as before the start
        QCOMPARE(f.calls, (QStringList{"upload アドリオ起動 after notice", "mail アドリオ起動"}));
        QCOMPARE(f.notice.window()->previous_ip_text(), QStringLiteral("アドリオ起動"));
        QCOMPARE(f.ctx.state.force_detect_pending, 0.0);

        f.calls.clear();
        f.acquired(QStringLiteral("198.51.100.3"));
        QCOMPARE(f.calls, QStringList{});
    }

    void copies_the_first_address_in_the_chosen_form_once() {
        Fixture f;
        f.ctx.settings.auto_reload = 0;
        f.view.copy_template = QStringLiteral("ＨＴＴＰサーバー");
        f.ctx.state.copy_on_start_pending = 1;
        f.acquired(QStringLiteral("192.0.2.7"));
        QCOMPARE(f.platform.clipboard_writes, QStringList{"http://192.0.2.7"});
        QCOMPARE(f.view.log, QStringLiteral("13:15:12 IPアドレスをクリップボードにコピーしました...\r\n"));
        QCOMPARE(f.ctx.state.copy_on_start_pending, 0);

        f.acquired(QStringLiteral("192.0.2.8"));
        QCOMPARE(f.platform.clipboard_writes.size(), 1);
    }

    void writes_the_output_file_after_every_success() {
        Fixture f;
        f.ctx.settings.file_output = 1;
        f.ctx.settings.output_file = QStringLiteral("C:\\ip.log");  // the default: a plain name here
        // The address is already the known one, so no change is reported and the file is written
        // on acquisition alone. Two runs give two log lines but a single line in the file, which
        // is therefore replaced and not appended to.
        f.ctx.state.last_ip = QStringLiteral("192.0.2.7");
        const QString line = QStringLiteral("13:15:12 ファイル[C:\\ip.log] にIPアドレスを出力しました...\r\n");
        f.acquired(QStringLiteral("192.0.2.7"));
        f.acquired(QStringLiteral("192.0.2.7"));
        QCOMPARE(f.file_bytes(QDir(f.dir.path()).filePath("C:\\ip.log")), QByteArray("192.0.2.7\r\n"));
        QCOMPARE(f.view.log, line + line);
        QCOMPARE(f.calls, QStringList{});

        // The bare address goes to the file, whatever the copy form; an absolute path as typed.
        f.view.copy_template = QStringLiteral("ＦＴＰサーバー");
        f.ctx.settings.output_file = f.dir.filePath("アドレス.txt");
        f.acquired(QStringLiteral("203.0.113.250"));
        QCOMPARE(f.file_bytes(f.dir.filePath("アドレス.txt")), QByteArray("203.0.113.250\r\n"));
        QVERIFY(f.view.log.endsWith(QStringLiteral("ファイル[") + f.ctx.settings.output_file +
                                    QStringLiteral("] にIPアドレスを出力しました...\r\n")));
    }

    void an_unwritable_output_file_holds_the_change_back() {
        Fixture f;
        f.ctx.settings.file_output = 1;
        // The folder does not exist, so opening the file fails. That happens before the copy, the
        // notice, the upload and the mail, and each run stops there: two acquisitions, two failure
        // lines, both pending flags still set.
        f.ctx.settings.output_file = QStringLiteral("no-such-folder/ip.log");
        f.ctx.state.force_detect_pending = 1;
        f.ctx.state.copy_on_start_pending = 1;
        f.acquired(QStringLiteral("192.0.2.7"));
        f.acquired(QStringLiteral("192.0.2.7"));
        QCOMPARE(f.view.log, kFailedLine + kFailedLine);
        QCOMPARE(f.calls, QStringList{});
        QVERIFY(f.notice.window() == nullptr);
        QVERIFY(f.platform.clipboard_writes.isEmpty());
        QCOMPARE(f.ctx.state.force_detect_pending, 1.0);
        QCOMPARE(f.ctx.state.copy_on_start_pending, 1);
        QCOMPARE(f.ctx.state.last_ip, QStringLiteral("198.51.100.3"));
        QCOMPARE(f.ctx.state.last_time, QStringLiteral("(11-11-2002 / 08:00:01)"));

        // Once the file can be written the change is reported against the same previous address.
        QVERIFY(QDir(f.dir.path()).mkdir("no-such-folder"));
        f.acquired(QStringLiteral("192.0.2.7"));
        QCOMPARE(f.calls, (QStringList{"upload アドリオ起動 after notice", "mail アドリオ起動"}));
        QCOMPARE(f.ctx.state.last_ip, QStringLiteral("192.0.2.7"));
    }

    void a_failed_upload_holds_the_mail_and_the_change_back() {
        Fixture f;
        f.upload_error = QStringLiteral("ip.html: cannot write");
        f.acquired(QStringLiteral("192.0.2.7"));
        // The notice was already open when the upload failed; the mail comes after the upload and
        // is not reached.
        QCOMPARE(f.calls, QStringList{"upload 198.51.100.3 after notice"});
        QCOMPARE(f.view.log, kFailedLine);
        QCOMPARE(f.ctx.state.last_ip, QStringLiteral("198.51.100.3"));
        QCOMPARE(f.ctx.state.last_time, QStringLiteral("(11-11-2002 / 08:00:01)"));

        f.upload_error.clear();
        f.acquired(QStringLiteral("192.0.2.7"));
        QCOMPARE(f.calls.mid(1), (QStringList{"upload 198.51.100.3 after notice", "mail 198.51.100.3"}));
        QCOMPARE(f.ctx.state.last_ip, QStringLiteral("192.0.2.7"));
    }

    void an_open_notice_is_only_brought_forward() {
        Fixture f;
        f.acquired(QStringLiteral("192.0.2.7"));
        NoticeWindow* first = f.notice.window();
        f.ctx.reload_elapsed = 30;
        f.acquired(QStringLiteral("192.0.2.99"));
        QCOMPARE(f.notice.window(), first);
        QCOMPARE(first->new_ip_text(), QStringLiteral("192.0.2.7"));
        QCOMPARE(f.ctx.reload_elapsed, 30);
        QCOMPARE(f.platform.beeps, 1);
        // Two changes gave two uploads and two mails: the open notice holds back only a new window
        // and its beep.
        QCOMPARE(f.calls.size(), 4);

        // Closed in this turn of the event loop and not yet deleted: a change opens a new one.
        QPointer<NoticeWindow> closing = first;
        first->close();
        QCOMPARE(f.main_window_shown, 1);  // not in the tray: closing shows the main window
        // The closed window must still exist here, both to show that its deletion is deferred and
        // so that the pointer comparison below cannot be fooled by a new window at a freed
        // address.
        QVERIFY(!closing.isNull());
        f.acquired(QStringLiteral("192.0.2.123"));
        QVERIFY(f.notice.window() != nullptr);
        QVERIFY(f.notice.window() != closing.data());
        QCOMPARE(f.notice.window()->new_ip_text(), QStringLiteral("192.0.2.123"));
        QCOMPARE(f.platform.beeps, 2);
    }

    void the_failure_path_mail_goes_through_the_same_entry() {
        Fixture f;
        // No change has been built, so the mail can record only the saved last_ip. The single
        // entry shows that no upload goes with it.
        f.handler.send_notice_mail();
        QCOMPARE(f.calls, QStringList{"mail 198.51.100.3"});
    }

    // A page or a mail composed later, when the shared state has moved on, still tells of the
    // change it was handed; the shared address is never changed to make a text come out right.
    void the_texts_of_a_change_come_from_the_change_handed_on() {
        Fixture f;
        QList<AddressChange> uploaded;
        QList<AddressChange> mailed;
        QStringList ip_while_handed_on;
        f.receivers.page_upload().set_upload([&](const AddressChange& change) {
            uploaded.append(change);
            ip_while_handed_on.append(f.ctx.state.current_ip);
            return QString();
        });
        f.receivers.mail().set_send([&](const AddressChange* change) {
            QVERIFY(change != nullptr);
            mailed.append(*change);
            ip_while_handed_on.append(f.ctx.state.current_ip);
        });
        f.ctx.settings.ftp_nick.clear();
        f.acquired(QStringLiteral("192.0.2.7"));
        QCOMPARE(f.ctx.state.last_ip, QStringLiteral("192.0.2.7"));
        QCOMPARE(uploaded.size(), 1);
        QCOMPARE(mailed.size(), 1);
        const QString page = templates::compose_web_page(f.ctx, uploaded[0]);
        QVERIFY2(page.contains(QStringLiteral("(以前のIPアドレス \uFF1A 198.51.100.3 )")), qPrintable(page));
        QVERIFY2(page.contains(QStringLiteral("<a href=\"http://192.0.2.7\">192.0.2.7</a>")), qPrintable(page));
        QCOMPARE(templates::fill_placeholders(f.ctx, mailed[0], QStringLiteral("{b_ip} {b_time} {a_ip}"),
                                              templates::Target::MailSubject),
                 QStringLiteral("198.51.100.3 (11-11-2002 / 08:00:01) 192.0.2.7"));

        // An IPv6 change while the IPv4 side fails: the last IPv4 address obtained stands in the
        // texts, while the shared address stays the failure marker throughout.
        f.ctx.extended.ipv6.enabled = true;
        f.ctx.ipv6.recorded = true;
        f.ctx.ipv6.previous = QStringLiteral("2001:db8::1");
        f.ctx.ipv6.current = QStringLiteral("2001:db8::2");
        f.ctx.ipv6.last_good_ip = QStringLiteral("192.0.2.7");
        f.ctx.state.current_ip = kFailureMarker;
        f.handler.handle_change(ipv6_change_while_failing(f.ctx, f.view.service, f.ctx.now()));
        // Entries come in pairs, upload then mail: the first pair from the IPv4 change, the second
        // from the IPv6 change, where the marker is still in the state.
        QCOMPARE(ip_while_handed_on, (QStringList{"192.0.2.7", "192.0.2.7", kFailureMarker, kFailureMarker}));
        QCOMPARE(mailed.size(), 2);
        QCOMPARE(mailed[1].ip, QStringLiteral("192.0.2.7"));
        // Only the IPv6 side changed; ip carries last_good_ip, so {a_ip} gives an address and not
        // the marker.
        QVERIFY(!mailed[1].ip_changed);
        QCOMPARE(templates::fill_placeholders(f.ctx, mailed[1], QStringLiteral("{a_ip} {b_ip6} {a_ip6}"),
                                              templates::Target::MailBody),
                 QStringLiteral("192.0.2.7 2001:db8::1 2001:db8::2"));
        QCOMPARE(f.ctx.state.current_ip, kFailureMarker);
        QCOMPARE(f.notice.window()->new_ip_text(), QStringLiteral("192.0.2.7"));
    }
};

QTEST_MAIN(TestChangeHandler)
#include "test_change_handler.moc"

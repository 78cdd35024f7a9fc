// The DDNS page of the extended settings window through its widgets, in the running program,
// against a dyndns2 stand-in on loopback HTTPS.

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "core/extended_settings_file.h"
#include "core/settings.h"
#include "notify/change_command.h"
#include "ddns/ddns_provider.h"
#include "ddns/ddns_state.h"
#include "ddns/ddns_updater.h"
#include "secrets/secrets_file.h"
#include "support/clicking.h"
#include "support/controls.h"
#include "support/ddns_stand_in.h"
#include "support/running_app.h"
#include "support/test_certificates.h"
#include "support/text_service_server.h"
#include "support/typing.h"
#include "ui/extended/ddns_entry_form.h"
#include "ui/extended/ddns_page.h"
#include "ui/extended/extended_settings_window.h"
#include "ui/main_window.h"
#include "ui/settings_dialogs.h"

namespace {

const QString kAddress = QStringLiteral("192.0.2.7");

// A missing file reads as empty, the same as an empty one; a test that means "no file" asks
// QFile::exists() instead.
QByteArray read_file(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Ends the whole test program on failure, because a QVERIFY in a helper would only return from the
// helper and let the test go on without its file.
void write_file(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        qFatal("could not write %s", qPrintable(path));
}

// The Authorization header a client sends for HTTP basic authentication. The caller joins the user
// and the password with the colon.
QByteArray basic(const QByteArray& user_and_password) { return "Basic " + user_and_password.toBase64(); }

// The program with a checker that gives kAddress and a dyndns2 provider on loopback HTTPS.
struct PageApp : RunningApp {
    DdnsStandIn provider;

    explicit PageApp(const TestCertificates& certificates) {
        provider.set_certificate(certificates.valid.certificate, certificates.valid.key);
        if (!provider.listen_on_loopback()) qFatal("no port for the stand-in");
        provider.set_reply("good 192.0.2.7");
        ddns_endpoints.ca_file = certificates.authority_file;
        settings.auto_reload = 0;
        // The checker is silent by default; without an answer the title that start_and_wait()
        // looks for would not come.
        checker.set_mode(CheckerServer::Mode::Answer);
        checker.set_reply(checker_page_with(kAddress));
    }
    QString conf() const { return path(extended_settings_file::kFileName); }
    // A complete entry but for the password, which belongs in the secrets file. It ends with one
    // newline and no blank line, so a test can append a further key, such as "family = both", to
    // the same section.
    QByteArray dyndns2_entry(const QByteArray& section) const {
        return "[" + section + "]\nprovider = dyndns2\nname = Home\nhosts = home.example.net\nuser = alice\nserver = " +
               provider.host_port().toUtf8() + "\n";
    }
    void start_and_wait() {
        if (!start()) qFatal("the program did not start");
        // The address in the title shows that the checker's answer has been taken in, so an update
        // that follows has an address to send.
        QTRY_COMPARE(window().windowTitle(), kAddress + QStringLiteral(" - アドリオ"));
    }
    ExtendedSettingsWindow* open_page() {
        dialogs().open_extended_settings(QStringLiteral("ddns_page"));
        ExtendedSettingsWindow* w = dialogs().extended_settings();
        if (w == nullptr || w->tabs()->currentWidget()->objectName() != u"ddns_page") qFatal("the DDNS page did not open");
        return w;
    }
    DdnsPage* page() { return control<DdnsPage>(dialogs().extended_settings(), "ddns_page"); }
    QListWidget* list() { return control<QListWidget>(page(), "entries"); }
    // Looked up anew at each call, because the form changes with the chosen entry. field() goes
    // through here too, so it reaches the widgets of the entry chosen at that moment and not those
    // of an earlier one.
    DdnsEntryForm* form() {
        DdnsEntryForm* form = page()->current_form();
        if (form == nullptr) qFatal("no entry chosen");
        return form;
    }
    template <typename W>
    W* field(const char* name) { return control<W>(form(), name); }
    void choose(int row) {
        QListWidget* l = list();
        // The viewport is the widget that takes a list's mouse events, and visualItemRect() is in
        // its coordinates. The middle of the row is clear of the check box, so choosing an entry
        // does not switch it on or off.
        QTest::mouseClick(l->viewport(), Qt::LeftButton, {}, l->visualItemRect(l->item(row)).center());
        if (l->currentRow() != row) qFatal("the row was not chosen");
    }
    // For a save that is expected to succeed: a refused one leaves the window open and the wait
    // fails. Afterwards page(), list() and form() need open_page() again, and widget pointers
    // taken before are not to be used.
    void ok() {
        click(control<QPushButton>(dialogs().extended_settings(), "ok"));
        QTRY_VERIFY(dialogs().extended_settings() == nullptr);
    }
    // The key is the section and the name joined by a slash: "ddns.1" asks for "ddns.1/password",
    // which the secrets file holds as `password` under [ddns.1]. No value at all is distinct from
    // an empty password.
    std::optional<QString> secret(const char* section) const {
        return secrets_file::read(folder(), QString::fromLatin1(section) + QStringLiteral("/password"));
    }
    QString result() { return control<QLabel>(page(), "result")->text(); }
    // Chooses an entry of a list box as the user does with the keyboard: the arrow keys.
    void pick(QComboBox* combo, const QString& entry) {
        const int index = combo->findText(entry);
        if (index < 0) qFatal("no entry %s", qPrintable(entry));
        combo->setFocus();
        // One key press moves one entry, so going from entry 0 to entry 2 takes two presses of
        // Down. The bound of count() presses is enough for any distance, and it ends the loop if
        // the box does not react to the keys.
        for (int i = 0; i < combo->count() && combo->currentIndex() != index; ++i)
            QTest::keyClick(combo, combo->currentIndex() < index ? Qt::Key_Down : Qt::Key_Up);
        if (combo->currentIndex() != index) qFatal("the entry was not chosen");
    }
};

}  // namespace

// Each test builds a PageApp of its own, with its own folder, program and provider, and follows a
// change along its whole way: from the widgets through OK into the settings and secrets files,
// then into the running updater, and last to the request the provider receives. Just the
// certificates are shared.
class TestDdnsPage : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Made once, as openssl has to run for them. When this fails, Qt Test runs none of the test
    // functions.
    void initTestCase() { QVERIFY2(certificates_.make(dir_.path()), qPrintable(certificates_.error)); }

    // Also: a program that had no entry when it started sends the first one at once.
    void an_entry_is_added_edited_switched_off_and_removed() {
        PageApp a(certificates_);
        a.start_and_wait();
        // With no usable entry at the start there is no updater at all; the first saved entry
        // brings it into being.
        QVERIFY(a.app->ddns() == nullptr);
        ExtendedSettingsWindow* w = a.open_page();
        QCOMPARE(w->tabs()->tabText(2), QStringLiteral("DDNS"));
        QVERIFY(!control<QPushButton>(a.page(), "remove")->isEnabled());
        click(control<QPushButton>(a.page(), "add"));
        QCOMPARE(a.form()->section(), QStringLiteral("ddns.1"));
        QCOMPARE(a.field<QComboBox>("provider")->currentIndex(), 0);  // dyndns2
        QVERIFY(a.field<QLineEdit>("server")->isVisibleTo(a.form()));
        QVERIFY(!a.field<QLineEdit>("zone")->isVisibleTo(a.form()));
        QCOMPARE(a.field<QLineEdit>("password")->echoMode(), QLineEdit::Password);
        type_text(a.field<QLineEdit>("name"), QStringLiteral("No-IP"));
        type_text(a.field<QLineEdit>("hosts"), QStringLiteral("home.example.net, www.example.net"));
        // Saving without the user name is refused: dyndns2 needs one.
        click(control<QPushButton>(w, "ok"));
        // The platform records the box and answers it at once, so nothing blocks. The window stays
        // open with what was typed, and the missing values go into the same form below.
        QCOMPARE(a.platform.boxes.size(), 1);
        QVERIFY2(a.platform.boxes.first().text.contains(QStringLiteral("user")), qPrintable(a.platform.boxes.first().text));
        QVERIFY(!QFile::exists(a.conf()));
        type_text(a.field<QLineEdit>("user"), QStringLiteral("alice"));
        type_text(a.field<QLineEdit>("server"), a.provider.host_port());
        type_text(a.field<QLineEdit>("password"), QStringLiteral("s3cret"));
        QVERIFY(!control<QPushButton>(a.page(), "update_now")->isEnabled());  // not saved yet
        QCOMPARE(a.list()->item(0)->text(), QStringLiteral("No-IP — home.example.net, www.example.net"));
        a.ok();

        // The exact bytes matter: `enabled` is left out while the entry is on, and last_entry
        // records the highest number given so far. The password goes to the secrets file alone.
        QCOMPARE(read_file(a.conf()),
                 "[ddns.1]\nprovider = dyndns2\nname = No-IP\nserver = " + a.provider.host_port().toUtf8() +
                     "\nhosts = home.example.net, www.example.net\nuser = alice\n\n[ddns]\nlast_entry = 1\n");
        QCOMPARE(a.secret("ddns.1"), std::optional<QString>(QStringLiteral("s3cret")));
        QVERIFY(!read_file(a.conf()).contains("s3cret"));
        // Taken up at once, without a restart, and sent the present address.
        QVERIFY(a.app->ddns() != nullptr);
        // One request carries both hosts, joined by a comma without the space that the settings
        // file has.
        QTRY_COMPARE(a.provider.requests().size(), 1);
        const DdnsStandIn::Request sent = a.provider.requests().first();
        QCOMPARE(sent.query(QStringLiteral("hostname")), QStringLiteral("home.example.net,www.example.net"));
        QCOMPARE(sent.query(QStringLiteral("myip")), kAddress);
        QCOMPARE(sent.headers.value("authorization"), basic("alice:s3cret"));
        QTRY_VERIFY(a.window().log_text().contains(QStringLiteral("[No-IP] home.example.net を 192.0.2.7 に更新しました")));
        QVERIFY(!a.window().log_text().contains(QStringLiteral("s3cret")));

        // Edited and switched off; the password is kept and not shown.
        a.open_page();
        QCOMPARE(a.list()->count(), 1);
        // The placeholder is the sign that a password is stored, and it may appear only some time
        // after the page does, hence the wait. The field itself stays empty, and saving it empty
        // keeps the stored password.
        QTRY_VERIFY(!a.field<QLineEdit>("password")->placeholderText().isEmpty());
        QCOMPARE(a.field<QLineEdit>("password")->text(), QString());
        QVERIFY(a.result().contains(QStringLiteral("good 192.0.2.7")));
        retype(a.field<QLineEdit>("hosts"), QStringLiteral("home.example.net"));
        // The click also moves the keyboard focus from the hosts field to the list, so that the
        // space bar below switches the entry instead of typing a space.
        a.choose(0);
        QCOMPARE(a.list()->item(0)->checkState(), Qt::Checked);
        QTest::keyClick(a.list(), Qt::Key_Space);
        QCOMPARE(a.list()->item(0)->checkState(), Qt::Unchecked);
        a.ok();
        QCOMPARE(read_file(a.conf()),
                 "[ddns.1]\nprovider = dyndns2\nname = No-IP\nserver = " + a.provider.host_port().toUtf8() +
                     "\nhosts = home.example.net\nuser = alice\nenabled = 0\n\n[ddns]\nlast_entry = 1\n");
        QCOMPARE(a.secret("ddns.1"), std::optional<QString>(QStringLiteral("s3cret")));
        QCOMPARE(a.app->ddns()->entries().size(), 1);
        QVERIFY(!a.app->ddns()->entries().first().enabled);
        QCOMPARE(a.provider.requests().size(), 1);  // switched off: nothing sent

        // Switched on again: the changed host list is due.
        a.open_page();
        QTest::keyClick(a.list(), Qt::Key_Space);
        a.ok();
        QTRY_COMPARE(a.provider.requests().size(), 2);
        QCOMPARE(a.provider.requests().last().query(QStringLiteral("hostname")), QStringLiteral("home.example.net"));
        // Waits for the update to end, so that the entry is not removed while its request is still
        // under way.
        QTRY_VERIFY(a.app->ddns()->is_idle());

        // Removed: its section and its secret go, and its number is not given again.
        a.open_page();
        click(control<QPushButton>(a.page(), "remove"));
        QCOMPARE(a.list()->count(), 0);
        a.ok();
        // The counter outlives the entry. Secrets and update state are looked up by section name,
        // so a number given twice could tie a new entry to what belonged to an old one; the next
        // entry therefore becomes ddns.2.
        QCOMPARE(read_file(a.conf()), QByteArray("[ddns]\nlast_entry = 1\n"));
        QCOMPARE(a.secret("ddns.1"), std::optional<QString>());
        // Once made, the updater stays, with an empty list; it does not go back to null as before
        // the first entry.
        QVERIFY(a.app->ddns()->entries().isEmpty());
        a.open_page();
        click(control<QPushButton>(a.page(), "add"));
        QCOMPARE(a.form()->section(), QStringLiteral("ddns.2"));
    }

    void update_now_asks_first_and_goes_past_a_stop() {
        PageApp a(certificates_);
        // Written before the program starts, so the entry is read at start-up and its first update
        // goes out without the page.
        write_file(a.conf(), a.dyndns2_entry("ddns.1"));
        write_file(a.path(secrets_file::kFileName), "[ddns.1]\npassword = old-pw\n");
        a.provider.set_reply("badauth");
        a.start_and_wait();
        QTRY_COMPARE(a.provider.requests().size(), 1);
        // The request is recorded before the program has dealt with the reply, so the stop needs a
        // wait of its own.
        QTRY_VERIFY(a.app->ddns()->summary(QStringLiteral("ddns.1")).stopped);

        a.open_page();
        QCOMPARE(a.list()->count(), 1);
        QVERIFY2(a.result().contains(QStringLiteral("badauth")), qPrintable(a.result()));
        QVERIFY(a.result().contains(QStringLiteral("設定を変えるまで更新しません")));
        QPushButton* now = control<QPushButton>(a.page(), "update_now");
        QCOMPARE(now->text(), QStringLiteral("今すぐ更新"));
        QTRY_VERIFY(now->isEnabled());  // once the start-up update has ended

        // One preset answer, used up by the first click. The second click finds the list empty and
        // gets the platform's usual Yes.
        a.platform.next_answers = {Platform::Answer::No};
        click(now);
        QCOMPARE(a.platform.boxes.size(), 1);
        QCOMPARE(a.platform.boxes.last().buttons, Platform::Buttons::YesNo);
        QVERIFY2(a.platform.boxes.last().text.contains(kAddress), qPrintable(a.platform.boxes.last().text));
        // Waiting for idle first gives a request sent in spite of the No the time to show up in
        // the count.
        QTRY_VERIFY(a.app->ddns()->is_idle());
        QCOMPARE(a.provider.connection_count(), 1);  // nothing after a no

        // Past the stop; a success ends it. The answer is shown as one line of plain text.
        a.provider.set_reply("good 192.0.2.7\r\n<b>x</b>");
        click(now);  // yes
        QTRY_COMPARE(a.provider.requests().size(), 2);
        QCOMPARE(a.provider.requests().last().query(QStringLiteral("myip")), kAddress);
        QTRY_VERIFY2(a.result().contains(QStringLiteral("good 192.0.2.7")), qPrintable(a.result()));
        QVERIFY(!a.result().contains(u'\n'));
        QCOMPARE(control<QLabel>(a.page(), "result")->textFormat(), Qt::PlainText);
        QVERIFY(!a.result().contains(QStringLiteral("設定を変えるまで")));
        QVERIFY(!a.app->ddns()->summary(QStringLiteral("ddns.1")).stopped);
        QVERIFY(now->isEnabled());
    }

    // The address box may hold the LAN address the user asked for (LAN内IPアドレス取得) or the
    // failure marker: neither is an address obtained, so neither goes to a provider, on saving
    // the settings or by 今すぐ更新.
    void only_an_obtained_address_is_sent_data() {
        QTest::addColumn<QString>("shown");
        QTest::newRow("the LAN address") << QStringLiteral("192.168.1.5");
        QTest::newRow("the failure marker") << kFailureMarker;
    }
    void only_an_obtained_address_is_sent() {
        QFETCH(QString, shown);
        PageApp a(certificates_);
        write_file(a.conf(), a.dyndns2_entry("ddns.1"));
        write_file(a.path(secrets_file::kFileName), "[ddns.1]\npassword = pw\n");
        a.start_and_wait();
        // The normal update at start-up has to be over first. It is the one connection that the
        // count at the end allows.
        QTRY_COMPARE(a.provider.requests().size(), 1);
        QTRY_VERIFY(a.app->ddns()->is_idle());

        // Put straight into the running program's state, in place of the LAN command or a failed
        // fetch that would leave such a value there.
        a.ctx().state.current_ip = shown;
        a.open_page();
        QPushButton* now = control<QPushButton>(a.page(), "update_now");
        QVERIFY(!now->isEnabled());
        QCOMPARE(now->toolTip(), QStringLiteral("IPアドレスを取得すると更新できます。"));
        a.ok();
        QVERIFY(a.app->ddns()->is_idle());  // nothing was started by the save
        QCOMPARE(a.provider.connection_count(), 1);
    }

    void a_new_password_ends_a_stop() {
        PageApp a(certificates_);
        write_file(a.conf(), a.dyndns2_entry("ddns.1"));
        write_file(a.path(secrets_file::kFileName), "[ddns.1]\npassword = old-pw\n");
        a.provider.set_reply("badauth");
        a.start_and_wait();
        QTRY_VERIFY(a.app->ddns()->summary(QStringLiteral("ddns.1")).stopped);
        // The old attempt must be finished before the reply changes, or it could receive the new
        // "good" and the stop would end without a new password.
        QTRY_VERIFY(a.app->ddns()->is_idle());
        a.provider.set_reply("good 192.0.2.7");

        a.open_page();
        QTRY_VERIFY(!a.field<QLineEdit>("password")->placeholderText().isEmpty());
        type_text(a.field<QLineEdit>("password"), QStringLiteral("new-pw"));
        a.ok();
        QTRY_COMPARE(a.provider.requests().size(), 2);
        QCOMPARE(a.provider.requests().last().headers.value("authorization"), basic("alice:new-pw"));
        // The store is built again at each try, so this reads what has reached the folder, not
        // what the program holds in memory.
        QTRY_COMPARE(DdnsStateStore(a.folder()).entry(QStringLiteral("ddns.1")).sent_ip, kAddress);
        // The save leaves the settings file as it was, byte for byte, and still has to reach the
        // updater, because the secret alone is new.
        QCOMPARE(read_file(a.conf()), a.dyndns2_entry("ddns.1"));  // the settings did not change
    }

    void hand_written_unusable_sections_are_shown_and_kept_byte_for_byte() {
        PageApp a(certificates_);
        // Two kinds of unusable entry: ddns.3 names an unknown provider and has an unknown,
        // indented key; ddns.5 merely lacks its user. The comments and the spacing are there to
        // show that saving does not reformat them.
        const QByteArray original =
            "# my entries\n[ddns.3]\nprovider = gopher\nhosts = h.example.net\n  colour = blue\n\n"
            "[ddns.5]\nprovider = dyndns2\nhosts = a.example.net\nserver = " + a.provider.host_port().toUtf8() +
            "\n; no user yet\n";
        write_file(a.conf(), original);
        a.start_and_wait();
        QVERIFY(a.app->ddns() == nullptr);

        a.open_page();
        QCOMPARE(a.list()->count(), 2);
        QVERIFY(a.list()->item(0)->text().contains(QStringLiteral("使えません")));
        // Without a check box the entry cannot be switched on from the page. Its fields are locked
        // too, as there is no provider to say which keys apply; ddns.5 below has a known one and
        // can be completed.
        QVERIFY(!(a.list()->item(0)->flags() & Qt::ItemIsUserCheckable));
        QVERIFY(!a.field<QComboBox>("provider")->isEnabled());
        QVERIFY(!a.field<QLineEdit>("hosts")->isEnabled());
        QVERIFY2(a.result().contains(QStringLiteral("provider gopher は使えません")), qPrintable(a.result()));
        a.choose(1);
        QCOMPARE(a.form()->section(), QStringLiteral("ddns.5"));
        QVERIFY(a.result().contains(QStringLiteral("user がありません")));
        QVERIFY(a.field<QLineEdit>("user")->isEnabled());

        // Only the command changes: both entries stay as written.
        type_text(control<QLineEdit>(a.page(), "command"), QStringLiteral("logger \"$ADRIO_IP\""));
        QVERIFY(control<QLabel>(a.page(), "command_note")->text().contains(QStringLiteral("ADRIO_OLD_IP6")));
        a.ok();
        // The new section is added after the untouched text, with one blank line between.
        QCOMPARE(read_file(a.conf()), original + "\n[hook]\ncommand = logger \"$ADRIO_IP\"\n");
        QVERIFY(a.app->change_command() != nullptr);
        QCOMPARE(a.app->change_command()->command(), QStringLiteral("logger \"$ADRIO_IP\""));

        // Completing the second one takes it into use.
        a.open_page();
        a.choose(1);
        type_text(a.field<QLineEdit>("user"), QStringLiteral("bob"));
        a.ok();
        QVERIFY(a.app->ddns() != nullptr);
        QCOMPARE(a.app->ddns()->entries().size(), 1);
        QCOMPARE(a.app->ddns()->entries().first().section, QStringLiteral("ddns.5"));
        // The new key goes in after the last key of its section, ahead of the trailing comment.
        // startsWith() is enough, as the [hook] section saved before follows.
        QVERIFY(read_file(a.conf()).startsWith(
            "# my entries\n[ddns.3]\nprovider = gopher\nhosts = h.example.net\n  colour = blue\n\n"
            "[ddns.5]\nprovider = dyndns2\nhosts = a.example.net\nserver = " + a.provider.host_port().toUtf8() +
            "\nuser = bob\n; no user yet\n"));
    }

    // IPv6 monitored through a service on ::1; the entry's family beside its provider.
    void the_family_is_chosen_beside_the_provider() {
        const QString ip6 = QStringLiteral("2001:db8:5::25");
        TextServiceServer ipv6_service;
        ipv6_service.set_reply(ip6.toLatin1() + "\n");
        // Port 0 takes any free one; the settings below are therefore written after this, when
        // serverPort() is known. A machine without IPv6 loopback skips the test.
        if (!ipv6_service.listen_on_ipv6_loopback(0)) QSKIP("no ::1 here");
        PageApp a(certificates_);
        // Kept as a separate piece, leading blank line included, so that the same bytes can be
        // looked for at the end of the file after the save.
        const QByteArray unusable = "\n[ddns.2]\nprovider = duckdns\nhosts = x\nfamily = 9\n";
        write_file(a.conf(), "[ipv6]\nenabled = 1\nsource = http://[::1]:" + QByteArray::number(ipv6_service.serverPort()) +
                                 "/\n\n" + a.dyndns2_entry("ddns.1") + unusable);
        write_file(a.path(secrets_file::kFileName), "[ddns.1]\npassword = pw\n");
        a.start_and_wait();
        QTRY_COMPARE(a.provider.requests().size(), 1);
        // An entry without a `family` key sends IPv4 alone, even though IPv6 is being monitored.
        QCOMPARE(a.provider.requests().first().target.contains("myipv6"), false);  // IPv4 alone, as ever
        QTRY_VERIFY(a.app->ddns()->is_idle());

        ExtendedSettingsWindow* w = a.open_page();
        auto* family = a.field<QComboBox>("family");
        auto* provider = a.field<QComboBox>("provider");
        QCOMPARE(family->currentText(), QStringLiteral("IPv4"));
        // On the provider's row, clear of every other control, inside the window.
        QVERIFY(family->isVisible());
        // Both boxes are brought into the window's coordinates, since their own positions are
        // relative to parents that may differ.
        const QRect box(family->mapTo(w, QPoint(0, 0)), family->size());
        const QRect beside(provider->mapTo(w, QPoint(0, 0)), provider->size());
        QVERIFY(box.left() > beside.right());
        // The two vertical spans must overlap, which is what being on one row means here: a
        // provider box from 100 to 120 and a family box from 102 to 122 pass, while a family box
        // from 130 to 150 would be on the next row and fail.
        QVERIFY(box.top() < beside.bottom() && beside.top() < box.bottom());
        for (QWidget* other : a.form()->findChildren<QWidget*>()) {
            // Containers around the family box and the parts inside it necessarily overlap it, so
            // they are left out along with hidden widgets.
            if (other == family || !other->isVisible() || family->isAncestorOf(other) || other->isAncestorOf(family)) continue;
            const QRect there(other->mapTo(w, QPoint(0, 0)), other->size());
            QVERIFY2(!there.intersects(box), qPrintable(other->objectName()));
        }
        QVERIFY(QRect(QPoint(0, 0), w->size()).contains(box));

        a.choose(1);
        // The unusable value is shown as written instead of being replaced by a valid choice, in
        // keeping with the entry's being saved unchanged.
        QCOMPARE(a.field<QComboBox>("family")->currentText(), QStringLiteral("9"));
        QVERIFY2(a.result().contains(QStringLiteral("family は 4、6、both のどれかにしてください")), qPrintable(a.result()));
        a.choose(0);
        a.pick(family, QStringLiteral("両方"));
        QVERIFY(a.field<QLineEdit>("url")->placeholderText().contains(QStringLiteral("{IP6}")));
        a.ok();
        // The family written after the entry's keys; the unusable entry kept as written.
        QVERIFY2(read_file(a.conf()).endsWith(a.dyndns2_entry("ddns.1") + "family = both\n" + unusable), read_file(a.conf()).constData());
        QCOMPARE(a.app->ddns()->entries().first().families, DdnsFamilies::Both);
        // Only the IPv6 address is due; the IPv4 one goes beside it.
        QTRY_COMPARE(a.provider.requests().size(), 2);
        QCOMPARE(a.provider.requests().last().query(QStringLiteral("myipv6")), ip6);
        QCOMPARE(a.provider.requests().last().query(QStringLiteral("myip")), kAddress);
        QTRY_VERIFY(a.window().log_text().contains(QStringLiteral("[Home] home.example.net を 2001:db8:5::25 に更新しました")));
        QTRY_VERIFY(a.app->ddns()->is_idle());

        // Each family's last result; 今すぐ更新 sends both.
        a.open_page();
        QCOMPARE(a.field<QComboBox>("family")->currentText(), QStringLiteral("両方"));
        // The program's clock stands still at 2002-11-12 13:15:12, so both families show exactly
        // that time although their updates were sent one after the other.
        QVERIFY2(a.result().startsWith(QStringLiteral("前回の更新: IPv4 2002/11/12 13:15:12 good")) &&
                     a.result().contains(QStringLiteral("、IPv6 2002/11/12 13:15:12 good")),
                 qPrintable(a.result()));
        QPushButton* now = control<QPushButton>(a.page(), "update_now");
        QTRY_VERIFY(now->isEnabled());
        click(now);
        // The question names both addresses. It is answered with Yes, as no answer is preset, and
        // one request then carries the two.
        QVERIFY2(a.platform.boxes.last().text.contains(QStringLiteral("192.0.2.7 と 2001:db8:5::25")),
                 qPrintable(a.platform.boxes.last().text));
        QTRY_COMPARE(a.provider.requests().size(), 3);
        QCOMPARE(a.provider.requests().last().query(QStringLiteral("myip")), kAddress);
        QCOMPARE(a.provider.requests().last().query(QStringLiteral("myipv6")), ip6);
    }

    // The provider box and the rows of an entry come from the providers' descriptions: every
    // key a provider reads has its row, shown for it alone with the entry's name.
    void each_provider_shows_the_rows_it_reads() {
        PageApp a(certificates_);
        a.start_and_wait();
        a.open_page();
        click(control<QPushButton>(a.page(), "add"));
        auto* box = a.field<QComboBox>("provider");
        const QList<const DdnsProvider*>& providers = ddns_providers::all();
        QCOMPARE(box->count(), providers.size());
        // These are the settings keys and at the same time the object names of the row widgets,
        // which lets one list serve both checks below.
        const QStringList rows{"name", "hosts", "user", "server", "zone", "url", "create"};
        for (const DdnsProvider* provider : providers) {
            const DdnsProviderProfile& profile = provider->profile();
            a.pick(box, profile.label);
            // Guards the list itself: a provider that reads a key not listed here would otherwise
            // go unnoticed, because the next loop looks at the listed rows alone.
            for (const QString& key : profile.required + profile.optional)
                QVERIFY2(rows.contains(key), qPrintable(profile.id + u' ' + key));
            for (const QString& key : rows) {
                auto* row = a.form()->findChild<QWidget*>(key);
                QVERIFY(row != nullptr);
                // The equality works both ways: a row that is read must show, and one that is not
                // read must be hidden. `name` is the exception, shown for every provider.
                QVERIFY2(row->isVisibleTo(a.form()) == (key == u"name" || profile.reads(key)), qPrintable(profile.id + u' ' + key));
            }
            QCOMPARE(a.field<QLineEdit>("name")->placeholderText(), profile.name);
            const QString secret = profile.secret == DdnsSecret::Token ? QStringLiteral("トークン(&W)") : QStringLiteral("パスワード(&W)");
            bool labelled = false;
            // Any visible label with the right text will do, so the test does not depend on the
            // label's object name. The text includes the & that marks the shortcut key.
            for (QLabel* label : a.form()->findChildren<QLabel*>())
                labelled = labelled || (label->text() == secret && label->isVisibleTo(a.form()));
            QVERIFY2(labelled, qPrintable(profile.id));
        }
    }

private:
    // Lives as long as the test object, because the authority file handed to each program lies in
    // it.
    QTemporaryDir dir_;
    TestCertificates certificates_;
};

QTEST_MAIN(TestDdnsPage)
#include "test_ddns_page.moc"

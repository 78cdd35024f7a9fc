// The extended settings window through its widgets, in the running program: opened from both
// menus and from the mail and FTP dialogs, its pages load and save adrio.conf and the secrets.

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QtEndian>

#include "core/extended_settings_file.h"
#include "secrets/desktop_secret_store.h"
#include "secrets/secrets_file.h"
#include "support/clicking.h"
#include "support/controls.h"
#include "support/running_app.h"
#include "support/typing.h"
#include "ui/extended/extended_settings_window.h"
#include "ui/ftp_dialog.h"
#include "ui/mail_dialog.h"
#include "ui/main_menu.h"
#include "ui/main_window.h"
#include "ui/settings_dialogs.h"
#include "ui/tray_icon.h"

namespace {

QByteArray read_file(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void write_file(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

QByteArray ssh_string(const QByteArray& bytes) {
    QByteArray length(4, '\0');
    qToBigEndian<quint32>(quint32(bytes.size()), length.data());
    return length + bytes;
}

// An unencrypted private key in OpenSSH's own format, as far as its public head goes.
QByteArray openssh_key(const QByteArray& type) {
    QByteArray body("openssh-key-v1", 15);
    body += ssh_string("none") + ssh_string("none") + ssh_string("") + QByteArray("\0\0\0\1", 4);
    body += ssh_string(ssh_string(type) + QByteArray(32, '\x11'));
    return "-----BEGIN OPENSSH PRIVATE KEY-----\n" + body.toBase64() + "\n-----END OPENSSH PRIVATE KEY-----\n";
}

struct App : RunningApp {
    App() {
        if (!start()) qFatal("the program did not start");
    }
    ExtendedSettingsWindow* window_open() { return dialogs().extended_settings(); }
    ExtendedSettingsWindow* open_from_menu() {
        window().menu().menu_extended->trigger();
        ExtendedSettingsWindow* w = window_open();
        if (w == nullptr || !w->isVisible()) qFatal("the extended settings window did not open");
        return w;
    }
    QWidget* page(ExtendedSettingsWindow* w, const char* name) { return control<QWidget>(w, name); }
    QString conf() const { return path(extended_settings_file::kFileName); }
    QString log() { return window().log_text(); }
};

// The key that Alt with it goes to: "Alt+C" for "キャンセル(&C)", empty for a text without one.
QString alt_key_of(const QWidget* control) {
    QString text;
    if (const auto* label = qobject_cast<const QLabel*>(control))
        text = label->text();
    else if (const auto* button = qobject_cast<const QAbstractButton*>(control))
        text = button->text();
    else if (const auto* box = qobject_cast<const QGroupBox*>(control))
        text = box->title();
    return QKeySequence::mnemonic(text).toString();
}

// "key: text" of every control under `control` that has a key, hidden rows included; of a
// stack of forms only the one shown, since the others cannot be reached.
void collect_alt_keys(const QWidget* control, QStringList& keys) {
    if (const QString key = alt_key_of(control); !key.isEmpty())
        keys.append(key + QStringLiteral(": ") + control->property("text").toString() +
                    control->property("title").toString());
    if (const auto* stack = qobject_cast<const QStackedWidget*>(control)) {
        if (stack->currentWidget() != nullptr) collect_alt_keys(stack->currentWidget(), keys);
        return;
    }
    for (const QWidget* child : control->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        collect_alt_keys(child, keys);
}

// The controls that share a key with another, grouped by key.
QStringList shared_alt_keys(const QStringList& keys) {
    QMap<QString, QStringList> by_key;
    for (const QString& each : keys) by_key[each.section(u':', 0, 0)].append(each);
    QStringList shared;
    for (const QStringList& holders : std::as_const(by_key))
        if (holders.size() > 1) shared.append(holders.join(QStringLiteral(" / ")));
    return shared;
}

QStringList captions(const QMenu* menu) {
    QStringList list;
    for (const QAction* action : menu->actions()) list << (action->isSeparator() ? QStringLiteral("-") : action->text());
    return list;
}

}  // namespace

class TestExtendedSettingsWindow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void both_menus_open_it_once_after_their_own_items() {
        App a;
        QCOMPARE(captions(a.window().menu().menu_op),
                 (QStringList{"簡易画面モード(&E)", "詳細画面モード(&A)", "-", "自動再取得の設定(&R)",
                              "スタートアップの設定(&S)", "IPアドレスをファイルに出力(&W)", "-", "常に手前に表示(&V)", "履歴(&Y)...",
                              "-", "拡張設定(&X)..."}));
        ExtendedSettingsWindow* w = a.open_from_menu();
        QCOMPARE(w->windowTitle(), QStringLiteral("拡張設定"));
        QCOMPARE(w->tabs()->count(), 5);
        QCOMPARE(w->tabs()->tabText(0), QStringLiteral("メール送信"));
        QCOMPARE(w->tabs()->tabText(1), QStringLiteral("アップロード"));
        QCOMPARE(w->tabs()->tabText(2), QStringLiteral("DDNS"));
        QCOMPARE(w->tabs()->tabText(3), QStringLiteral("通知"));
        QCOMPARE(w->tabs()->tabText(4), QStringLiteral("IPv6"));
        a.window().tray_icon().tray_extended()->trigger();
        QCOMPARE(a.window_open(), w);  // brought forward, not made twice
        click(control<QPushButton>(w, "cancel"));
        QTRY_VERIFY(a.window_open() == nullptr);
        a.window().tray_icon().tray_extended()->trigger();
        QVERIFY(a.window_open() != nullptr);
    }

    void the_pages_show_the_record_and_ok_saves_it_into_the_file() {
        App a;
        write_file(a.conf(), "# mine\n[mail]\nsecurity = tls\nport = 2465\nuser = taro\nextra = kept\n");
        a.ctx().extended = extended_settings_file::load(a.folder()).settings;
        ExtendedSettingsWindow* w = a.open_from_menu();
        QCOMPARE(control<QComboBox>(w, "security")->currentText(), QStringLiteral("SSL/TLS (465)"));
        QLineEdit* port = control<QLineEdit>(a.page(w, "mail_page"), "port");
        QCOMPARE(port->text(), QStringLiteral("2465"));
        QCOMPARE(control<QLineEdit>(w, "user")->text(), QStringLiteral("taro"));
        QVERIFY(control<QLabel>(a.page(w, "mail_page"), "requirement")->text().contains(QStringLiteral("必須")));

        // The mail page: back to the automatic choice, the usual port, another user.
        control<QComboBox>(w, "security")->setCurrentIndex(0);
        retype(port, QString());
        QCOMPARE(port->placeholderText(), QStringLiteral("25"));
        retype(control<QLineEdit>(w, "user"), QStringLiteral("jiro@example.jp"));
        QLabel* requirement = control<QLabel>(a.page(w, "mail_page"), "requirement");
        QVERIFY2(requirement->text().contains(QStringLiteral("必須")), qPrintable(requirement->text()));

        // The upload page.
        w->show_page(QStringLiteral("upload_page"));
        QWidget* upload = a.page(w, "upload_page");
        QComboBox* protocol = control<QComboBox>(upload, "protocol");
        QCOMPARE(protocol->currentText(), QStringLiteral("FTP"));
        QVERIFY(control<QLabel>(upload, "requirement")->text().contains(QStringLiteral("可能なら")));
        protocol->setCurrentIndex(4);
        QCOMPARE(protocol->currentText(), QStringLiteral("SFTP (SSH)"));
        QCOMPARE(control<QLineEdit>(upload, "port")->placeholderText(), QStringLiteral("22"));
        type_text(control<QLineEdit>(upload, "key_file"), a.path(QStringLiteral("id_ed25519")));
        control<QComboBox>(upload, "page_encoding")->setCurrentIndex(1);

        click(control<QPushButton>(w, "ok"));
        QTRY_VERIFY(a.window_open() == nullptr);
        ExtendedSettings expected;
        expected.mail.user = QStringLiteral("jiro@example.jp");
        expected.upload.protocol = UploadProtocol::Sftp;
        expected.upload.key_file = a.path(QStringLiteral("id_ed25519"));
        expected.upload.page_encoding = PageEncoding::Utf8;
        QCOMPARE(a.ctx().extended, expected);
        QCOMPARE(extended_settings_file::load(a.folder()).settings, expected);
        const QByteArray file = read_file(a.conf());
        QVERIFY2(file.startsWith("# mine\n[mail]\nsecurity = auto\nport = 0\nuser = jiro@example.jp\nextra = kept\n"),
                 file.constData());
    }

    void the_ipv6_page_switches_monitoring_on() {
        App a;
        ExtendedSettingsWindow* w = a.open_from_menu();
        w->show_page(QStringLiteral("ipv6_page"));
        QWidget* page = a.page(w, "ipv6_page");
        QCOMPARE(w->tabs()->tabText(w->tabs()->indexOf(page)), QStringLiteral("IPv6"));
        QVERIFY(control<QRadioButton>(page, "off")->isChecked());
        QVERIFY(!control<QComboBox>(page, "source")->isEnabled());
        QCOMPARE(control<QLabel>(page, "in_use")->text(), QStringLiteral("使用中のアドレス: (まだありません)"));
        QVERIFY(!a.window().tray_icon().menu_copy_ipv6()->isVisible());

        click(control<QRadioButton>(page, "on"));
        QComboBox* source = control<QComboBox>(page, "source");
        QCOMPARE(source->currentText(), QStringLiteral("このPCのネットワークインターフェース"));
        QVERIFY(!control<QLineEdit>(page, "url")->isEnabled());
        source->setCurrentIndex(3);
        type_text(control<QLineEdit>(page, "url"), QStringLiteral("ftp://v6.example.jp/"));
        click(control<QPushButton>(w, "ok"));
        QCOMPARE(a.platform.boxes.size(), 1);
        QVERIFY(a.platform.boxes.first().text.contains(QStringLiteral("https://")));
        QVERIFY(!QFile::exists(a.conf()));

        retype(control<QLineEdit>(page, "url"), QStringLiteral("https://v6.example.jp/ip"));
        click(control<QPushButton>(w, "ok"));
        QTRY_VERIFY(a.window_open() == nullptr);
        const Ipv6Extras expected{true, Ipv6Source::Url, QStringLiteral("https://v6.example.jp/ip")};
        QCOMPARE(a.ctx().extended.ipv6, expected);
        QCOMPARE(read_file(a.conf()), QByteArray("[ipv6]\nenabled = 1\nsource = https://v6.example.jp/ip\n"));
        QVERIFY(a.window().tray_icon().menu_copy_ipv6()->isVisible());
    }

    void none_with_a_user_name_is_refused_and_cancel_drops_everything() {
        App a;
        ExtendedSettingsWindow* w = a.open_from_menu();
        control<QComboBox>(w, "security")->setCurrentIndex(3);
        QCOMPARE(control<QComboBox>(w, "security")->currentText(), QStringLiteral("なし (25)"));
        QVERIFY(control<QLabel>(a.page(w, "mail_page"), "requirement")->text().contains(QStringLiteral("使わない")));
        type_text(control<QLineEdit>(w, "user"), QStringLiteral("taro"));
        w->show_page(QStringLiteral("upload_page"));
        click(control<QPushButton>(w, "ok"));
        QCOMPARE(a.platform.boxes.size(), 1);
        QVERIFY(a.platform.boxes.first().text.contains(QStringLiteral("なし (25)")));
        QCOMPARE(a.platform.boxes.first().title, QStringLiteral("アドリオ"));
        QCOMPARE(w->tabs()->currentWidget(), a.page(w, "mail_page"));  // where the refused choice is
        QVERIFY(w->isVisible());
        QVERIFY(!QFile::exists(a.conf()));

        click(control<QPushButton>(w, "cancel"));
        QTRY_VERIFY(a.window_open() == nullptr);
        QCOMPARE(a.ctx().extended, ExtendedSettings());
        QVERIFY(!QFile::exists(a.conf()));
        QCOMPARE(a.platform.boxes.size(), 1);
    }

    void a_password_is_kept_as_a_secret_and_never_shown_back() {
        App a;  // no keyring plugin beside this program: the owner-only file keeps secrets
        ExtendedSettingsWindow* w = a.open_from_menu();
        QWidget* mail = a.page(w, "mail_page");
        QTRY_VERIFY(control<QLabel>(mail, "secret_place")->text().contains(secrets_file::kFileName));
        QLineEdit* password = control<QLineEdit>(mail, "password");
        QCOMPARE(password->echoMode(), QLineEdit::Password);
        type_text(control<QLineEdit>(w, "user"), QStringLiteral("taro"));
        type_text(password, QStringLiteral("app-pass 1"));
        click(control<QPushButton>(w, "ok"));
        QTRY_VERIFY(a.window_open() == nullptr);
        QTRY_COMPARE(secrets_file::read(a.folder(), QStringLiteral("mail/password")),
                     std::optional<QString>(QStringLiteral("app-pass 1")));
        QCOMPARE(a.app->secrets().value(QStringLiteral("mail/password")), QStringLiteral("app-pass 1"));
        QVERIFY(!read_file(a.conf()).contains("app-pass"));
        QVERIFY(!a.log().contains(QStringLiteral("app-pass")));

        w = a.open_from_menu();
        password = control<QLineEdit>(a.page(w, "mail_page"), "password");
        QTRY_VERIFY(!password->placeholderText().isEmpty());
        QCOMPARE(password->text(), QString());
        // Leaving it empty keeps it; 消去 forgets it.
        click(control<QPushButton>(w, "ok"));
        QTRY_VERIFY(a.window_open() == nullptr);
        QCOMPARE(secrets_file::read(a.folder(), QStringLiteral("mail/password")),
                 std::optional<QString>(QStringLiteral("app-pass 1")));
        w = a.open_from_menu();
        QPushButton* forget = control<QPushButton>(a.page(w, "mail_page"), "password_clear");
        QTRY_VERIFY(forget->isEnabled());
        click(forget);
        click(control<QPushButton>(w, "ok"));
        QTRY_COMPARE(secrets_file::read(a.folder(), QStringLiteral("mail/password")), std::optional<QString>());
    }

    void an_rsa_key_file_gets_its_note_data() {
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<bool>("noted");
        QTest::newRow("OpenSSH ed25519") << openssh_key("ssh-ed25519") << false;
        QTest::newRow("OpenSSH ECDSA") << openssh_key("ecdsa-sha2-nistp256") << false;
        QTest::newRow("OpenSSH RSA") << openssh_key("ssh-rsa") << true;
        QTest::newRow("PEM RSA") << QByteArray("-----BEGIN RSA PRIVATE KEY-----\nMIIE\n-----END RSA PRIVATE KEY-----\n")
                                 << true;
        QTest::newRow("not a key") << QByteArray("hello\n") << false;
    }
    void an_rsa_key_file_gets_its_note() {
        QFETCH(QByteArray, key);
        App a;
        write_file(a.path(QStringLiteral("key")), key);
        ExtendedSettingsWindow* w = a.open_from_menu();
        w->show_page(QStringLiteral("upload_page"));
        QWidget* upload = a.page(w, "upload_page");
        QLabel* note = control<QLabel>(upload, "rsa_note");
        QVERIFY(note->isHidden());
        type_text(control<QLineEdit>(upload, "key_file"), a.path(QStringLiteral("key")));
        QFETCH(bool, noted);
        QCOMPARE(!note->isHidden(), noted);
    }

    void the_detail_buttons_open_their_page_in_free_space_data() {
        QTest::addColumn<bool>("mail");
        QTest::newRow("mail dialog") << true;
        QTest::newRow("FTP dialog") << false;
    }
    void the_detail_buttons_open_their_page_in_free_space() {
        QFETCH(bool, mail);
        App a;
        a.window().menu().reload->trigger();
        if (mail)
            a.dialogs().open_mail_dialog();
        else
            a.dialogs().open_ftp_dialog();
        QWidget* dialog = mail ? static_cast<QWidget*>(a.dialogs().mail_dialog()) : a.dialogs().ftp_dialog();
        QVERIFY(dialog != nullptr);
        QPushButton* detail = control<QPushButton>(dialog, "detail");
        QCOMPARE(detail->text(), QStringLiteral("詳細..."));
        QVERIFY(dialog->rect().contains(detail->geometry()));
        // Nothing else of the dialog lies under it, frames included.
        const QRect area(detail->mapTo(dialog, QPoint(0, 0)), detail->size());
        for (const QWidget* other : dialog->findChildren<QWidget*>()) {
            if (other == detail || other->objectName().isEmpty() || !other->isVisibleTo(dialog)) continue;
            const QRect there(other->mapTo(dialog, QPoint(0, 0)), other->size());
            QVERIFY2(!there.intersects(area), qPrintable(other->objectName()));
        }

        click(detail);
        ExtendedSettingsWindow* w = a.window_open();
        QVERIFY(w != nullptr);
        QCOMPARE(w->tabs()->currentWidget()->objectName(), mail ? QStringLiteral("mail_page") : QStringLiteral("upload_page"));
        QVERIFY(dialog->isVisible());  // the dialog stays open beside it
    }

    // Alt and a letter reaches one control of the page shown, never OK or キャンセル instead.
    void no_two_controls_of_a_page_share_a_key_data() {
        QTest::addColumn<QString>("page");
        for (const char* page : {"mail_page", "upload_page", "ddns_page", "notify_page", "ipv6_page"})
            QTest::newRow(page) << QString::fromLatin1(page);
    }
    void no_two_controls_of_a_page_share_a_key() {
        QFETCH(QString, page);
        App a;
        ExtendedSettingsWindow* w = a.open_from_menu();
        w->show_page(page);
        QWidget* shown = a.page(w, page.toLatin1().constData());
        if (page == QLatin1String("ddns_page")) click(control<QPushButton>(shown, "add"));  // an entry's form
        QStringList keys;
        for (const char* button : {"ok", "cancel"}) collect_alt_keys(control<QPushButton>(w, button), keys);
        for (int i = 0; i < w->tabs()->count(); ++i) {
            if (const QString key = QKeySequence::mnemonic(w->tabs()->tabText(i)).toString(); !key.isEmpty())
                keys.append(key + QStringLiteral(": ") + w->tabs()->tabText(i));
        }
        const qsizetype window_keys = keys.size();
        collect_alt_keys(shown, keys);
        QVERIFY2(keys.size() > window_keys, "the page has no keys to check");
        const QStringList shared = shared_alt_keys(keys);
        QVERIFY2(shared.isEmpty(), qPrintable(shared.join(QStringLiteral("; "))));
    }

    void bad_values_of_the_file_reach_the_log_after_its_first_line() {
        RunningApp a;
        QDir().mkpath(a.folder());
        write_file(a.path(extended_settings_file::kFileName), "[mail]\nsecurity = ssl\n");
        QVERIFY(a.start());
        const QStringList lines = a.window().log_text().split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 2);
        QVERIFY2(lines[0].contains(QStringLiteral("コネクションを要求しました")), qPrintable(lines[0]));
        QVERIFY2(lines[1].contains(QStringLiteral("security")) && lines[1].contains(QStringLiteral("ssl")),
                 qPrintable(lines[1]));
        QCOMPARE(a.ctx().extended, ExtendedSettings());
    }

    // The keyring is asked when a mail, an upload or an update first needs its secret
    // (test_mail_in_app), never at start, whatever is set up.
    void the_keyring_is_not_asked_at_start_data() {
        QTest::addColumn<QByteArray>("conf");
        QTest::newRow("no file") << QByteArray();
        QTest::newRow("FTP with a key file") << QByteArray("[upload]\nkey_file = /k\n");
        QTest::newRow("SFTP without a key file") << QByteArray("[upload]\nprotocol = sftp\n");
        QTest::newRow("a mail user") << QByteArray("[mail]\nuser = taro\n");
        QTest::newRow("SFTP with a key file") << QByteArray("[upload]\nprotocol = sftp\nkey_file = /k\n");
    }
    void the_keyring_is_not_asked_at_start() {
        QFETCH(QByteArray, conf);
        RunningApp a;
        QDir().mkpath(a.folder());
        if (!conf.isEmpty()) write_file(a.path(extended_settings_file::kFileName), conf);
        QVERIFY(a.start());
        // Past the turns that follow the start.
        int turns = 0;
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, [&] { ++turns; });
        tick.start(0);
        QTRY_VERIFY(turns > 20);
        QVERIFY(!a.app->secrets().keyring_loaded());
    }
};

QTEST_MAIN(TestExtendedSettingsWindow)
#include "test_extended_settings_window.moc"

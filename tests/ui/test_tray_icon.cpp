/*
 * Checks the tray icon alone and then together with the controller that moves the main window in
 * and out of the tray. Fixture joins a real window and a real TrayIcon to a TrayController and
 * counts the acquisitions it starts. The state after each move is taken as a Look, which combines
 * the saved tray_mode, the window and the icon, so that one comparison covers the three. Tests of
 * the controller usually call place_at_start_up() first, as the program would, and then use its
 * methods or trigger the icon's actions.
 */
#include <QAction>
#include <QDir>
#include <QImageReader>
#include <QPainter>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTest>
#include <QWidget>

#include "core/app_context.h"
#include "core/cp932.h"
#include "support/test_platform.h"
#include "ui/tray_controller.h"
#include "ui/tray_icon.h"

namespace {

// tray comes last because it is given the members above it; it is therefore built after them and
// destroyed before them.
struct Fixture {
    ManualClock clock;
    AppContext ctx{QDir::tempPath(), clock};
    TestPlatform platform;
    QWidget main_window;
    TrayIcon icon;
    int acquisitions_started = 0;
    TrayController tray{ctx, platform, main_window, icon, [this] { ++acquisitions_started; }};

    // A minimised window counts as not visible here, although Qt itself reports it as visible. The
    // test without a system tray therefore asks the window directly.
    struct Look {
        int tray_mode;
        bool window_visible;
        bool icon_present;
        bool operator==(const Look&) const = default;
    };
    Look look() const {
        return {ctx.settings.tray_mode, main_window.isVisible() && !main_window.isMinimized(), icon.is_present()};
    }
};

// The caller frees the text with delete[], which is what qstrdup's copy is made for; the
// QByteArray's own buffer would be gone on return.
char* to_string_look(const Fixture::Look& l) {
    return qstrdup(QByteArray::number(l.tray_mode) + (l.window_visible ? " shown" : " hidden") +
                   (l.icon_present ? " icon" : " no icon"));
}

}  // namespace

namespace QTest {
// Lets QCOMPARE print both states when they differ. It has to stand before the first comparison of
// two Looks, which would otherwise use the general template.
template <>
char* toString(const Fixture::Look& l) { return to_string_look(l); }
}  // namespace QTest

using Look = Fixture::Look;

class TestTrayIcon : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The limit counts bytes in code page 932, not characters, and a character that does not fit
    // whole is left out.
    void cuts_the_tooltip_at_63_bytes_between_characters_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("kept");
        const QString ascii62(62, u'a');
        QTest::newRow("short") << "アドリオ - 192.0.2.7" << "アドリオ - 192.0.2.7";
        QTest::newRow("63 bytes exactly") << QString(63, u'a') << QString(63, u'a');
        QTest::newRow("64 bytes") << QString(64, u'a') << QString(63, u'a');
        // 62 bytes are taken, so the two bytes of the next character would be the 63rd and 64th;
        // it is dropped and 62 remain.
        QTest::newRow("double-byte character across the limit") << ascii62 + "あい" << ascii62;
        // 61 bytes and two more make exactly 63, so the first kana stays and the second goes.
        QTest::newRow("double-byte character ending at the limit") << ascii62.left(61) + "あい" << ascii62.left(61) + "あ";
        // Half-width katakana take one byte each in this encoding, so 63 of the 70 fit.
        QTest::newRow("single-byte katakana count one") << QString(70, QChar(0xFF71)) << QString(63, QChar(0xFF71));
        // 31 characters take 62 bytes and a 32nd would end at 64, so one byte stays unused.
        QTest::newRow("all double-byte") << QString(40, u'漢') << QString(31, u'漢');
    }
    void cuts_the_tooltip_at_63_bytes_between_characters() {
        QFETCH(QString, text);
        TrayIcon icon;
        icon.set_tooltip(text);
        QTEST(icon.tooltip(), "kept");
        QVERIFY(cp932::encode(icon.tooltip()).size() <= TrayIcon::kTooltipMaxBytes);
    }

    // actions() lists hidden items too, so the IPv6 item appears among the captions although it is
    // not visible. The empty first caption is the line for the address, which has not been set
    // yet.
    void the_menu_in_order() {
        TrayIcon icon;
        QStringList captions;
        for (const QAction* action : icon.menu()->actions())
            captions.append(action->isSeparator() ? QStringLiteral("-") : action->text());
        // The IPv6 item shows only while the IPv6 address is monitored.
        QVERIFY(!icon.menu_copy_ipv6()->isVisible());
        QCOMPARE(captions, (QStringList{"", "-", "IPアドレスをコピー(&C)", "IPv6アドレスをコピー", "IPアドレスの再取得(&R)", "-",
                                        "トレイから出す(&O)", "トレイに入れる(&I)", "-", "自動再取得の設定(&A)",
                                        "バージョン情報(&V)", "拡張設定(&X)...", "履歴(&Y)...", "-", "終了(&E)", "-", "－アドリオ－"}));
        QCOMPARE(icon.tooltip(), QStringLiteral("アドリオ - 右クリックでメニュー"));
        QVERIFY(!icon.is_present());
        QVERIFY(!TrayIcon::program_icon().pixmap(16, 16).isNull());
        QVERIFY(!TrayIcon::program_icon().pixmap(128, 128).isNull());
    }

    // Read when asked for, the program icon shows what an icon holding all six images does, at
    // their sizes and between them, in every mode.
    void the_program_icon_shows_its_images() {
        // The reference is an ordinary QIcon filled with the six images up front. The program's
        // icon has to answer like it in sizes, scaling and modes.
        const QIcon icon = TrayIcon::program_icon();
        QIcon images;
        for (int side : {16, 22, 32, 48, 64, 128}) {
            QImageReader reader(QStringLiteral(":/icons/adrio-%1.png").arg(side), "png");
            images.addPixmap(QPixmap::fromImage(reader.read()));
        }
        QCOMPARE(icon.availableSizes(), images.availableSizes());
        QCOMPARE(icon.availableSizes(QIcon::Disabled), images.availableSizes(QIcon::Disabled));
        for (const QIcon::Mode mode : {QIcon::Normal, QIcon::Disabled, QIcon::Active, QIcon::Selected}) {
            // Besides the six stored sizes these cover one below the smallest, some in between,
            // one above the largest and one that is not square, where the choice of image and the
            // scaling matter.
            for (const QSize size : {QSize(8, 8), QSize(16, 16), QSize(20, 20), QSize(22, 22), QSize(24, 24),
                                     QSize(32, 32), QSize(40, 40), QSize(48, 48), QSize(64, 64), QSize(96, 96),
                                     QSize(128, 128), QSize(256, 256), QSize(32, 16)}) {
                const QString where = QStringLiteral("mode %1, %2 x %3").arg(mode).arg(size.width()).arg(size.height());
                QCOMPARE(icon.actualSize(size, mode), images.actualSize(size, mode));
                QVERIFY2(icon.pixmap(size, mode).toImage() == images.pixmap(size, mode).toImage(), qPrintable(where));
            }
        }
        QList<QImage> painted;
        // paint() is a way to the image other than pixmap(), so it gets its own comparison at 24,
        // a size that is not stored.
        for (const QIcon& each : {icon, images}) {
            QImage image(24, 24, QImage::Format_ARGB32_Premultiplied);
            // A new QImage has undefined contents; without the fill the uncovered pixels could
            // differ by chance.
            image.fill(Qt::transparent);
            QPainter painter(&image);
            each.paint(&painter, QRect(0, 0, 24, 24));
            painter.end();
            painted.append(image);
        }
        QCOMPARE(painted[0], painted[1]);
    }

    // Removing an absent icon and adding a present one are both harmless. Adds are not counted:
    // after two of them a single remove() takes the icon away.
    void add_delete_and_refresh() {
        TrayIcon icon;
        icon.remove();
        QVERIFY(!icon.is_present());
        icon.add();
        icon.add();
        QVERIFY(icon.is_present());
        icon.refresh(QStringLiteral("アドリオ - 取得中"));
        QVERIFY(icon.is_present());
        QCOMPARE(icon.tooltip(), QStringLiteral("アドリオ - 取得中"));
        icon.remove();
        QVERIFY(!icon.is_present());
    }

    // The look is the state after the start. In the last row menu_alway_tray overrides a saved
    // tray_mode of 0 and changes it to 1.
    void start_up_places_the_window_data() {
        QTest::addColumn<int>("tray_mode");
        QTest::addColumn<int>("alway_tray");
        QTest::addColumn<Look>("look");
        QTest::newRow("on screen") << 0 << 0 << Look{0, true, false};
        QTest::newRow("saved in the tray") << 1 << 0 << Look{1, false, true};
        QTest::newRow("always into the tray") << 0 << 1 << Look{1, false, true};
    }
    void start_up_places_the_window() {
        QFETCH(int, tray_mode);
        QFETCH(int, alway_tray);
        Fixture f;
        f.ctx.settings.tray_mode = static_cast<std::uint8_t>(tray_mode);
        f.ctx.settings.menu_alway_tray = alway_tray;
        f.tray.place_at_start_up();
        QTEST(f.look(), "look");
        QCOMPARE(f.icon.tooltip(), QStringLiteral("アドリオ - 右クリックでメニュー"));
        QCOMPARE(f.icon.tray_ip_caption(), QString());
        // Going into the tray at start-up begins no acquisition, unlike enter_tray_from_menu().
        QCOMPARE(f.acquisitions_started, 0);
    }

    // The steps build on one another: each starts from the look checked before it.
    void moves_between_the_states() {
        Fixture f;
        f.tray.place_at_start_up();
        QCOMPARE(f.look(), (Look{0, true, false}));

        f.tray.enter_tray_from_menu();
        QCOMPARE(f.look(), (Look{1, false, true}));
        QCOMPARE(f.acquisitions_started, 1);

        f.icon.tray_tray()->trigger();  // already hidden: nothing changes
        QCOMPARE(f.look(), (Look{1, false, true}));

        // Produces the mixed state of tray mode 1 with the window on screen, from which the tray's
        // own item has to hide the window again.
        f.main_window.show();  // a window that shows the main window without looking at tray_mode
        QCOMPARE(f.look(), (Look{1, true, true}));
        f.icon.tray_tray()->trigger();
        QCOMPARE(f.look(), (Look{1, false, true}));

        f.icon.left_button_pressed();
        QCOMPARE(f.look(), (Look{0, true, false}));

        f.tray.enter_tray_from_menu();
        f.main_window.show();
        f.icon.tray_main()->trigger();
        QCOMPARE(f.look(), (Look{0, true, false}));
        // Two calls of enter_tray_from_menu() have been made so far. Hiding the window through the
        // tray's item and leaving the tray have added nothing.
        QCOMPARE(f.acquisitions_started, 2);

        f.tray.enter_tray_from_menu();
        // Takes away the icon alone. tray_mode stays 1, and a start with 1 goes into the tray
        // again.
        f.tray.remove_icon();  // shutdown
        QCOMPARE(f.look(), (Look{1, false, false}));
    }

    // Without a tray a hidden window could not be reached, so it is minimised while tray_mode is
    // still set to 1. Leaving the tray restores it as usual.
    void without_a_system_tray_the_window_is_minimised_instead() {
        Fixture f;
        f.platform.tray_available = false;
        f.tray.place_at_start_up();
        f.tray.enter_tray_from_menu();
        QVERIFY(f.main_window.isVisible());
        QVERIFY(f.main_window.isMinimized());
        QCOMPARE(f.ctx.settings.tray_mode, 1);
        QVERIFY(f.icon.is_present());

        f.tray.leave_tray();
        QVERIFY(!f.main_window.isMinimized());
        QCOMPARE(f.look(), (Look{0, true, false}));

        // A second window, icon and controller on the same context play the next start, which has
        // to minimise the window as well.
        f.ctx.settings.tray_mode = 1;
        QWidget other_start;
        TrayIcon other_icon;
        TrayController restarted(f.ctx, f.platform, other_start, other_icon, [] {});
        restarted.place_at_start_up();
        QVERIFY(other_start.isMinimized());
    }

    // Only Trigger, the plain left press, is expected to leave the tray; the other three reasons
    // must keep the state.
    void a_single_click_on_the_icon_leaves_the_tray_data() {
        QTest::addColumn<int>("reason");
        QTest::addColumn<bool>("leaves");
        QTest::newRow("left press") << int(QSystemTrayIcon::Trigger) << true;
        QTest::newRow("double click") << int(QSystemTrayIcon::DoubleClick) << false;
        QTest::newRow("context menu") << int(QSystemTrayIcon::Context) << false;
        QTest::newRow("middle click") << int(QSystemTrayIcon::MiddleClick) << false;
    }
    void a_single_click_on_the_icon_leaves_the_tray() {
        QFETCH(int, reason);
        Fixture f;
        f.tray.place_at_start_up();
        f.tray.enter_tray_from_menu();
        // What the desktop reports of the click, on the icon itself.
        QSystemTrayIcon* shell_icon = f.icon.findChild<QSystemTrayIcon*>();
        QVERIFY(shell_icon != nullptr);
        // Emitted on the inner QSystemTrayIcon, so the connection from there to the controller is
        // tested too, which calling left_button_pressed() would skip.
        Q_EMIT shell_icon->activated(QSystemTrayIcon::ActivationReason(reason));
        QFETCH(bool, leaves);
        QCOMPARE(f.look(), leaves ? (Look{0, true, false}) : (Look{1, false, true}));
    }

    // Both lines are enabled so that they are not greyed out, yet triggering them must change
    // neither state nor caption. The one acquisition counted comes from entering the tray.
    void the_display_lines_look_normal_and_do_nothing() {
        Fixture f;
        f.tray.place_at_start_up();
        f.tray.enter_tray_from_menu();
        f.icon.set_tray_ip_caption(QStringLiteral("[ 192.0.2.7 ]"));
        const Look before = f.look();
        for (QAction* line : {f.icon.tray_ip(), f.icon.dami04()}) {
            QVERIFY(line->isEnabled());
            line->trigger();
        }
        QCOMPARE(f.look(), before);
        QCOMPARE(f.icon.tray_ip_caption(), QStringLiteral("[ 192.0.2.7 ]"));
        QCOMPARE(f.acquisitions_started, 1);
    }

    // One call sets the tooltip and the caption of the menu's first line, and the icon stays in
    // place.
    void refresh_sets_tooltip_and_first_line() {
        Fixture f;
        f.tray.enter_tray_from_menu();
        f.tray.refresh(QStringLiteral("アドリオ - 192.0.2.7"), QStringLiteral("[ 192.0.2.7 ]"));
        QCOMPARE(f.icon.tooltip(), QStringLiteral("アドリオ - 192.0.2.7"));
        QCOMPARE(f.icon.tray_ip_caption(), QStringLiteral("[ 192.0.2.7 ]"));
        QVERIFY(f.icon.is_present());
    }
};

QTEST_MAIN(TestTrayIcon)
#include "test_tray_icon.moc"

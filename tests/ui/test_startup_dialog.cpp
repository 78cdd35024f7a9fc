/*
 * Runs the start-up settings dialog alone, without the rest of the program, and checks its layout,
 * its controls and what they write. Fixture supplies the surroundings: a context whose settings
 * the dialog reads and changes, a test platform that records message boxes instead of showing
 * them, and a temporary directory that receives the autostart entry. A test puts its values into
 * ctx.settings first and calls open() afterwards, since opening carries them into the controls.
 * From then on edits reach the settings immediately, and the tests look at the settings, the
 * recorded boxes and the files on disk.
 */
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "core/app_context.h"
#include "support/clicking.h"
#include "support/controls.h"
#include "support/layout_check.h"
#include "support/test_platform.h"
#include "ui/startup_dialog.h"

namespace {

// range_boxes() compares the full text of a box with this, so a change in the dialog's wording
// shows up as a box that is not counted.
const QString kRangeMessage = QStringLiteral("0～300の間の数値を入力してください");

// The members are built in this order: clock has to exist before ctx, which takes it in its
// constructor. The dialog is held by a QPointer because it may destroy itself on closing, and
// main_window_shown counts the calls of the callback handed to it.
struct Fixture {
    ManualClock clock;
    AppContext ctx{QDir::tempPath(), clock};
    TestPlatform platform;
    QTemporaryDir config;
    int main_window_shown = 0;
    QPointer<StartupDialog> dialog;

    StartupDialog* open() {
        // The entry is directed at the temporary directory, so registering does not touch the
        // user's own autostart directory. The path of the program is just text that later turns up
        // in the Exec line.
        dialog = new StartupDialog(ctx, platform, AutostartEntry(QStringLiteral("/opt/adrio/adrio"), config.path()),
                                   [this] { ++main_window_shown; });
        dialog->show();
        return dialog;
    }
    // Runs before the members are destroyed, so the dialog goes while ctx and platform, which it
    // was given, still exist. If it has already gone, the pointer is null and delete does nothing.
    ~Fixture() { delete dialog.data(); }

    template <typename W>
    W* child(const char* name) { return control<W>(dialog, name); }
    // Boxes shown so far with the range message.
    int range_boxes() const {
        int count = 0;
        for (const TestPlatform::Box& box : platform.boxes) count += box.text == kRangeMessage ? 1 : 0;
        return count;
    }
};

}  // namespace

class TestStartupDialog : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Opened with untouched settings. The positions are compared to the pixel, so moving a control
    // means changing the table below too.
    void layout_and_texts() {
        Fixture f;
        StartupDialog* dialog = f.open();
        QCOMPARE(dialog->objectName(), QStringLiteral("start_set"));
        QCOMPARE(dialog->windowTitle(), QStringLiteral("スタートアップ設定"));
        QCOMPARE(dialog->size(), QSize(358, 363));
        // Equal smallest and largest sizes are what keeps the dialog from being resized.
        QCOMPARE(dialog->minimumSize(), dialog->maximumSize());
        QVERIFY(!dialog->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
        QVERIFY(!dialog->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
        QCOMPARE(controls_outside(dialog), QStringList());
        QCOMPARE(texts_cut_off(dialog), QStringList());

        // Twips / 15, each relative to its frame.
        const QList<std::pair<const char*, QRect>> places = {
            {"Frame2", {8, 8, 345, 41}},          {"Label1", {104, 16, 153, 17}},
            {"Frame3", {8, 56, 345, 145}},        {"menu_alway_tray", {16, 16, 201, 25}},
            {"st_kyousei", {16, 42, 321, 17}},    {"st_ip_copy", {16, 64, 321, 17}},
            {"Command1", {16, 88, 217, 25}},      {"Label4", {48, 120, 241, 17}},
            {"Frame1", {8, 208, 345, 113}},       {"Command3", {16, 24, 17, 17}},
            {"Text1", {40, 24, 33, 18}},          {"Label3", {80, 24, 185, 25}},
            {"Label2", {48, 56, 273, 49}},        {"Command2", {56, 328, 241, 25}},
        };
        // A widget's geometry is relative to its parent, so this also checks that a control sits
        // in the right frame: "Command3" at 16, 24 is measured from "Frame1". The name is passed
        // as the message to tell which one is missing.
        for (const auto& [name, rect] : places) {
            const QWidget* widget = dialog->findChild<QWidget*>(QString::fromLatin1(name));
            QVERIFY2(widget, name);
            QCOMPARE(widget->geometry(), rect);
        }
        QCOMPARE(f.child<QGroupBox>("Frame3")->title(), QStringLiteral("オプション"));
        QCOMPARE(f.child<QGroupBox>("Frame1")->title(), QStringLiteral("ディレイタイマー"));
        QCOMPARE(f.child<QLabel>("Label1")->text(), QStringLiteral("スタートアップの設定"));
        QCOMPARE(f.child<QLabel>("Label1")->palette().color(QPalette::WindowText), QColor(Qt::blue));
        QCOMPARE(dialog->always_tray_box()->text(), QStringLiteral("常にタスクトレイモードで起動"));
        QCOMPARE(dialog->force_detect_box()->text(), QStringLiteral("アドリオ起動時に強制的にIPアドレス変更検知処理を行う"));
        QCOMPARE(dialog->copy_box()->text(), QStringLiteral("アドリオ起動時にIPアドレスをクリップボードへコピーする"));
        QCOMPARE(dialog->register_button()->text(), QStringLiteral("Windows起動時にアドリオを起動する"));
        QCOMPARE(f.child<QLabel>("Label4")->text(), QStringLiteral("( [スタートアップ]にショートカットを登録します）"));
        QCOMPARE(dialog->zero_button()->text(), QStringLiteral("0"));
        QCOMPARE(dialog->delay_field()->text(), QStringLiteral("0"));
        QVERIFY(dialog->delay_field()->alignment().testFlag(Qt::AlignRight));
        QCOMPARE(f.child<QLabel>("Label3")->text(),
                 QStringLiteral("秒後に一番最初の取得を行います。  ( 0 ～ 300 )   初期値は[0]"));
        QCOMPARE(f.child<QLabel>("Label2")->text(),
                 QStringLiteral("アドリオを起動した時に行う一番最初のIPアドレスの取得を遅らせる事が出来ます。ダイヤルアップ接続や"
                                "ADSLブリッジ接続環境で、Windowsスタートアップにアドリオを登録している方に有効です。"));
        QCOMPARE(dialog->ok_button()->text(), QStringLiteral("OK(&O)"));
        // A label left on automatic detection could take its text for markup; plain text shows it
        // literally.
        for (const QLabel* label : dialog->findChildren<QLabel*>()) QCOMPARE(label->textFormat(), Qt::PlainText);
        QVERIFY(f.platform.boxes.isEmpty());
    }

    // Opening writes back as well as reads. The 2 in menu_alway_tray marks the box and comes out
    // as 1, while 0, 1 and the delay of 45 come out unchanged.
    void opening_sets_the_controls_as_the_user_would() {
        Fixture f;
        f.ctx.settings.menu_alway_tray = 2;
        f.ctx.settings.st_kyousei = 0;
        f.ctx.settings.st_ip_copy = 1;
        f.ctx.settings.start_delay = 45;
        StartupDialog* dialog = f.open();
        QVERIFY(dialog->always_tray_box()->isChecked());
        QVERIFY(!dialog->force_detect_box()->isChecked());
        QVERIFY(dialog->copy_box()->isChecked());
        QCOMPARE(f.ctx.settings.menu_alway_tray, 1.0);
        QCOMPARE(f.ctx.settings.st_kyousei, 0.0);
        QCOMPARE(f.ctx.settings.st_ip_copy, 1.0);
        QCOMPARE(dialog->delay_field()->text(), QStringLiteral("45"));
        QCOMPARE(f.ctx.settings.start_delay, std::int16_t(45));
    }

    // Each box is paired with the address of its setting, so a box wired to the wrong setting
    // fails. The mouse turns it on and the space key turns it off, covering both ways of input.
    void boxes_write_their_settings_when_clicked() {
        Fixture f;
        StartupDialog* dialog = f.open();
        const QList<std::pair<QCheckBox*, double*>> boxes = {{dialog->always_tray_box(), &f.ctx.settings.menu_alway_tray},
                                                             {dialog->force_detect_box(), &f.ctx.settings.st_kyousei},
                                                             {dialog->copy_box(), &f.ctx.settings.st_ip_copy}};
        for (const auto& [box, setting] : boxes) {
            click(box);
            QCOMPARE(*setting, 1.0);
            QTest::keyClick(box, Qt::Key_Space);
            QCOMPARE(*setting, 0.0);
        }
    }

    // Keys: printable characters are typed, \b is Backspace, and a text in brackets is pasted.
    void delay_rule_runs_on_every_edit_data() {
        QTest::addColumn<QString>("keys");
        QTest::addColumn<int>("box_at_key");  // 1-based; 0 when no box comes
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("delay");
        QTest::newRow("300 is the longest") << "300" << 0 << "300" << 300;
        // 3 and 30 are in range, so the box comes at the third key, when the field reads 301;
        // field and setting then go back to 0.
        QTest::newRow("301 at its third key") << "301" << 3 << "0" << 0;
        QTest::newRow("on the way to 350") << "350" << 3 << "0" << 0;
        QTest::newRow("-1 at its second key") << "-1" << 2 << "0" << 0;
        QTest::newRow("a lone minus reads 0") << "-" << 0 << "-" << 0;
        QTest::newRow("leading number") << "12abc" << 0 << "12abc" << 12;
        QTest::newRow("emptied") << "7\b" << 0 << "" << 0;
        // A half goes to the even neighbour: 2.5 gives 2 here and 3.5 gives 4 in the next row.
        QTest::newRow("half down to even") << "2.5" << 0 << "2.5" << 2;
        QTest::newRow("half up to even") << "3.5" << 0 << "3.5" << 4;
        // The range is applied to the rounded number: 300.5 becomes 300 and stays, while 300.6 in
        // the next row becomes 301 and is refused at its fifth key.
        QTest::newRow("just over by rounding") << "300.5" << 0 << "300.5" << 300;
        QTest::newRow("300.6 rounds past") << "300.6" << 5 << "0" << 0;
        // 40000 is more than the 16-bit start_delay can hold, and 1e400 in the next row is more
        // than a double can. Both have to be refused like any number over 300.
        QTest::newRow("five digits pasted") << "[40000]" << 1 << "0" << 0;
        QTest::newRow("a huge number pasted") << "[1e400]" << 1 << "0" << 0;
        // 301 brings the box and resets the field to 0, and the remaining 7 is typed behind that
        // 0. The text is then 07, which reads as 7.
        QTest::newRow("typing on after the reset") << "3017" << 3 << "07" << 7;
    }
    void delay_rule_runs_on_every_edit() {
        QFETCH(QString, keys);
        QFETCH(int, box_at_key);
        Fixture f;
        // Starts at something other than 0, so that the check after emptying the field proves that
        // the deletion itself reached the setting.
        f.ctx.settings.start_delay = 100;
        StartupDialog* dialog = f.open();
        QLineEdit* field = dialog->delay_field();
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        QCOMPARE(f.ctx.settings.start_delay, std::int16_t(0));

        int first_box = 0;
        const bool pasted = keys.startsWith(u'[');
        // Text in brackets becomes a single step without them. Otherwise splitting at the empty
        // string yields one step per character, plus empty parts at both ends, which are skipped.
        const QStringList steps =
            pasted ? QStringList{keys.mid(1, keys.size() - 2)} : keys.split(QString(), Qt::SkipEmptyParts);
        for (int i = 0; i < steps.size(); ++i) {
            // insert() puts the text in as one edit, so a pasted number is judged once and as a
            // whole, which is why those rows expect the box at step 1.
            if (pasted)
                field->insert(steps[i]);
            else if (steps[i] == QStringLiteral("\b"))
                QTest::keyClick(field, Qt::Key_Backspace);
            else
                QTest::keyClicks(field, steps[i]);
            // Only the first appearance is kept; i counts from 0 and the column from 1.
            if (first_box == 0 && f.range_boxes() > 0) first_box = i + 1;
        }
        QCOMPARE(first_box, box_at_key);
        // One box at most: putting the field back to 0 is an edit too and must not bring up
        // another. The next line rules out boxes with a different text.
        QCOMPARE(f.range_boxes(), box_at_key == 0 ? 0 : 1);
        QCOMPARE(f.platform.boxes.size(), f.range_boxes());
        if (box_at_key != 0) {
            QCOMPARE(f.platform.boxes.first().icon, Platform::Icon::Critical);
            QCOMPARE(f.platform.boxes.first().title, QStringLiteral("アドリオ"));
        }
        QTEST(field->text(), "text");
        // QTEST needs the type of the column, so the 16-bit setting is widened to int.
        QTEST(int(f.ctx.settings.start_delay), "delay");
    }

    // The button has to change the setting along with the field, here from 120 to 0.
    void zero_button_sets_the_field_to_0() {
        Fixture f;
        f.ctx.settings.start_delay = 120;
        StartupDialog* dialog = f.open();
        QTest::mouseClick(dialog->zero_button(), Qt::LeftButton);
        QCOMPARE(dialog->delay_field()->text(), QStringLiteral("0"));
        QCOMPARE(f.ctx.settings.start_delay, std::int16_t(0));
    }

    // way is 0 for the OK button, 1 for the close box and 2 for Escape. OK alone is expected to
    // call the callback that shows the main window.
    void ways_of_closing_data() {
        QTest::addColumn<int>("way");
        QTest::addColumn<int>("main_window_shown");
        QTest::newRow("OK") << 0 << 1;
        QTest::newRow("close box") << 1 << 0;
        QTest::newRow("Escape") << 2 << 0;
    }
    void ways_of_closing() {
        QFETCH(int, way);
        Fixture f;
        StartupDialog* dialog = f.open();
        click(dialog->copy_box());
        // The field opens with 0 and the digits are sent without clearing it; a leading 0 does not
        // alter the number, so 25 is expected.
        QTest::keyClicks(dialog->delay_field(), QStringLiteral("25"));
        if (way == 0)
            QTest::mouseClick(dialog->ok_button(), Qt::LeftButton);
        else if (way == 1)
            dialog->close();
        else
            QTest::keyClick(dialog, Qt::Key_Escape);
        QTEST(f.main_window_shown, "main_window_shown");
        QTRY_VERIFY(f.dialog.isNull());
        // Every change is in the settings already, whichever way the dialog went.
        QCOMPARE(f.ctx.settings.st_ip_copy, 1.0);
        QCOMPARE(f.ctx.settings.start_delay, std::int16_t(25));
    }

    // Registering twice reports success twice but leaves a single file, so the second time has to
    // replace the first.
    void register_button_leaves_one_entry() {
        Fixture f;
        StartupDialog* dialog = f.open();
        QTest::mouseClick(dialog->register_button(), Qt::LeftButton);
        QTest::mouseClick(dialog->register_button(), Qt::LeftButton);
        const QString done = QStringLiteral(
            "アドリオのショートカットを[スタートアップ]に登録しました。\r\r"
            "[スタートアップ]からアドリオのショートカットを削除すれば、\rアドリオの自動起動を停止することが出来ます。");
        QCOMPARE(f.platform.boxes.size(), 2);
        for (const TestPlatform::Box& box : f.platform.boxes) {
            QCOMPARE(box.icon, Platform::Icon::Information);
            QCOMPARE(box.title, QStringLiteral("アドリオ"));
            QCOMPARE(box.text, done);
        }
        const QDir autostart(f.config.filePath(QStringLiteral("autostart")));
        // Hidden files are listed too, so a leftover beside the entry would be noticed even if its
        // name began with a dot.
        QCOMPARE(autostart.entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("アドリオ.desktop")});
        QFile entry(autostart.filePath(QStringLiteral("アドリオ.desktop")));
        QVERIFY(entry.open(QIODevice::ReadOnly));
        // The line breaks on both sides make this the whole line, with the path in quotes.
        QVERIFY(entry.readAll().contains("\nExec=\"/opt/adrio/adrio\"\n"));
    }

    void an_entry_that_cannot_be_written_is_a_warning() {
        Fixture f;
        // An ordinary file takes the name that the directory needs, so the directory cannot be
        // made and the entry has nowhere to go.
        QFile blocker(f.config.filePath(QStringLiteral("autostart")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        StartupDialog* dialog = f.open();
        QTest::mouseClick(dialog->register_button(), Qt::LeftButton);
        QCOMPARE(f.platform.boxes.size(), 1);
        const TestPlatform::Box& box = f.platform.boxes.first();
        QCOMPARE(box.icon, Platform::Icon::Warning);
        QCOMPARE(box.title, QStringLiteral("アドリオ"));
        // The message has three parts separated by CR: the failure, the path of the entry that was
        // wanted, and a reason that has to name the blocking path.
        const QStringList lines = box.text.split(u'\r');
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines[0], QStringLiteral("アドリオのショートカットを[スタートアップ]に登録出来ませんでした。"));
        QCOMPARE(lines[1], blocker.fileName() + QStringLiteral("/アドリオ.desktop"));
        QVERIFY2(lines[2].contains(blocker.fileName()), qPrintable(lines[2]));
        QVERIFY(dialog->isVisible());
    }
};

QTEST_MAIN(TestStartupDialog)
#include "test_startup_dialog.moc"

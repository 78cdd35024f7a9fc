// How the labels of several lines break their Japanese texts, offscreen, with the installed
// Japanese fonts: a full-width character of the 9-point font is 12 pixels wide, and a label of
// n characters' width holds n of them with the pixel it leaves at each line's end.

#include <QApplication>
#include <QTest>

#include <cmath>

#include "support/running_app.h"
#include "ui/fonts.h"
#include "ui/japanese_line_breaks.h"
#include "ui/main_window.h"
#include "ui/menu_windows.h"
#include "ui/settings_dialogs.h"
#include "ui/wrapped_label.h"

namespace {

// Widths are counted in characters and multiplied by this: 5 ems make a label 60 pixels wide. With
// fonts of another advance the expected lines no longer fit.
constexpr int kEm = 12;

int width_of(int ems) { return ems * kEm + WrappedLabel::kSparePx; }

// Qt counts kana and kanji as letters too, so without the bound at U+3000 the check for split
// words would object to ordinary breaks between them.
bool is_word_letter(QChar c) { return c.unicode() < 0x3000 && c.isLetterOrNumber(); }

}  // namespace

class TestLineBreaks : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void lines_break_where_japanese_text_breaks_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("ems");  // the label's width
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("a closing bracket takes its phrase along")
            << QStringLiteral("処理をチェックして下さい（複数選択も可能です）") << 21
            << QStringList{QStringLiteral("処理をチェックして下さい（複数選択も"), QStringLiteral("可能です）")};
        QTest::newRow("an opening bracket goes with what it opens")
            << QStringLiteral("区切りは「，」です") << 5
            << QStringList{QStringLiteral("区切りは"), QStringLiteral("「，」です")};
        QTest::newRow("a sentence mark stays at the end")
            << QStringLiteral("あいうえお。かきくけこ") << 5
            << QStringList{QStringLiteral("あいうえ"), QStringLiteral("お。かきく"), QStringLiteral("けこ")};
        QTest::newRow("a small kana stays with its kana")
            << QStringLiteral("ダイヤルアップ接続") << 5
            << QStringList{QStringLiteral("ダイヤル"), QStringLiteral("アップ接続")};
        QTest::newRow("the long vowel mark stays with its kana")
            << QStringLiteral("テンプレートを使う") << 4
            << QStringList{QStringLiteral("テンプ"), QStringLiteral("レートを"), QStringLiteral("使う")};
        QTest::newRow("a Latin word is not split")
            << QStringLiteral("あいうえおWindowsの") << 8
            << QStringList{QStringLiteral("あいうえお"), QStringLiteral("Windowsの")};
    }
    void lines_break_where_japanese_text_breaks() {
        QFETCH(QString, text);
        QFETCH(int, ems);
        WrappedLabel label;
        label.setFont(proportional_font(9));
        label.resize(width_of(ems), 200);
        label.setText(text);
        QTEST(label.lines(), "lines");
    }

    // Keeping a phrase whole takes a line more here; in a box of two lines the text still shows to
    // its end, broken where the rules allow.
    void a_phrase_gives_way_where_the_box_has_no_room() {
        const QString text = QStringLiteral("あいうえ漢字かきくけ");
        WrappedLabel label;
        label.setFont(proportional_font(9));
        label.setText(text);
        label.resize(width_of(5), 200);
        QCOMPARE(label.lines(), (QStringList{QStringLiteral("あいうえ"), QStringLiteral("漢字かきく"), QStringLiteral("け")}));
        label.resize(width_of(5), static_cast<int>(std::ceil(2 * label.line_pitch())));
        QCOMPARE(label.lines(), (QStringList{QStringLiteral("あいうえ漢"), QStringLiteral("字かきくけ")}));
        QCOMPARE(label.heightForWidth(label.width()), label.height());
        QCOMPARE(label.line_count(), 2);
    }

    // A line that would fill the box to its last pixel leaves its last character to the next.
    void a_line_ends_a_pixel_short_of_the_box_edge() {
        WrappedLabel label;
        label.setFont(proportional_font(9));
        label.setText(QStringLiteral("あいうえおかきくけこ"));
        label.resize(width_of(5), 200);
        QCOMPARE(label.lines(), (QStringList{QStringLiteral("あいうえお"), QStringLiteral("かきくけこ")}));
        label.resize(5 * kEm, 200);
        QCOMPARE(label.lines(),
                 (QStringList{QStringLiteral("あいうえ"), QStringLiteral("おかきく"), QStringLiteral("けこ")}));
    }

    // Every label of several lines in every fitted window keeps the rules at the width and
    // font it is shown with.
    void the_windows_texts_keep_the_rules() {
        RunningApp a;
        QVERIFY(a.start());
        // topLevelWidgets() below lists only widgets that exist, so the dialogs must be opened
        // before the loop.
        a.dialogs().open_reload_dialog();
        a.dialogs().open_mail_dialog();
        a.dialogs().open_ftp_dialog();
        a.window().menu_windows().open_startup_settings();
        a.window().menu_windows().open_version_checker();
        QMap<QString, QStringList> seen;
        for (QWidget* window : QApplication::topLevelWidgets()) {
            for (const WrappedLabel* label : window->findChildren<WrappedLabel*>()) {
                const QString name = window->objectName() + u'.' + label->objectName();
                const QStringList lines = label->lines();
                seen.insert(name, lines);
                for (qsizetype i = 1; i < lines.size(); ++i) {
                    const QString& before = lines[i - 1];
                    const QString& line = lines[i];
                    // front() and back() need at least one character.
                    if (before.isEmpty() || line.isEmpty()) continue;
                    QVERIFY2(japanese_line_breaks::may_begin_line(line.front()), qPrintable(name + u' ' + line));
                    QVERIFY2(japanese_line_breaks::may_end_line(before.back()), qPrintable(name + u' ' + before));
                    // One word letter at the break is fine, as between お and Windows; two mean
                    // that a word was split.
                    QVERIFY2(!(is_word_letter(before.back()) && is_word_letter(line.front())),
                             qPrintable(name + u' ' + before + u'/' + line));
                }
                // Blanks at the ends of a line may hang over the edge, where nobody sees them, so
                // they are not measured.
                for (const QString& line : lines)
                    QVERIFY2(QFontMetricsF(label->font()).horizontalAdvance(line.trimmed()) <= label->width(),
                             qPrintable(name + u' ' + line));
            }
        }
        // value() gives an empty list for an unknown name, so these two comparisons also prove
        // that the loop reached both labels.
        QCOMPARE(seen.value(QStringLiteral("reload_sel.Label3")),
                 (QStringList{QStringLiteral("IPアドレスの変更を感知した場合に行う処理をチェックして下さい（複数選択も"),
                              QStringLiteral("可能です）")}));
        QCOMPARE(seen.value(QStringLiteral("mail.Label12")),
                 (QStringList{QStringLiteral("※宛先が複数の場合は \"，\""), QStringLiteral("(カンマ)で区切ります")}));
    }
};

QTEST_MAIN(TestLineBreaks)
#include "test_line_breaks.moc"

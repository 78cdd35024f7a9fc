// The building blocks of the fixed windows, offscreen, with the installed Japanese fonts: a
// full-width character of the 9-point font is 12 pixels wide.

#include <QCheckBox>
#include <QDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include "support/layout_check.h"
#include "ui/fonts.h"
#include "ui/window_parts.h"
#include "ui/wrapped_label.h"

namespace {

enum class Outcome { AsLaidOut, Narrower, Smaller, Smallest };

}  // namespace

// Lets an Outcome travel through a QVariant as a column of test data. The macro has to stand at
// global scope, which is why the unnamed namespace is closed before it and opened again after it.
Q_DECLARE_METATYPE(Outcome)

namespace {

// A control of the given kind in a window of the 9-point font, its text fitted.
QWidget* fitted(QWidget& window, const QString& kind, const QString& text, int width, int height) {
    // Set before the control is created, so the child inherits this font and fit_text() measures
    // with it. The kind must be one of the three strings below; with another one the control would
    // stay null.
    window.setFont(proportional_font(9));
    QWidget* control = nullptr;
    if (kind == QLatin1String("label")) control = window_parts::label(&window, "control", text, 0, 0, width, height);
    if (kind == QLatin1String("button")) control = window_parts::button(&window, "control", text, 0, 0, width, height);
    if (kind == QLatin1String("check box"))
        control = window_parts::choice<QCheckBox>(&window, "control", text, 0, 0, width, height);
    window_parts::fit_text(control);
    return control;
}

// A font whose stretch was not set reports AnyStretch, which is 0; reading it as 100 lets the
// comparisons treat it as normal width.
int stretch_of(const QFont& font) { return font.stretch() == QFont::AnyStretch ? 100 : font.stretch(); }

}  // namespace

class TestWindowParts : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The height alone decides the class: 255 twips, 17 pixels, gives a plain label, and 375
    // twips, 25 pixels, gives a WrappedLabel.
    void labels_show_plain_text_data() {
        QTest::addColumn<int>("height");
        QTest::addColumn<bool>("wrapped");
        QTest::newRow("a box of one line") << 255 << false;
        QTest::newRow("a taller box") << 375 << true;
    }
    void labels_show_plain_text() {
        QFETCH(int, height);
        QWidget window;
        // The text holds markup, which a label left to detect the format itself could render
        // instead of showing as typed.
        QLabel* label = window_parts::label(&window, "Label1", QStringLiteral("<b>x</b>"), 120, 240, 1500, height);
        QCOMPARE(label->objectName(), QStringLiteral("Label1"));
        // Twips become pixels by dividing by 15: 120, 240 and 1500 give 8, 16 and 100.
        QCOMPARE(label->geometry(), QRect(8, 16, 100, height / 15));
        QCOMPARE(label->textFormat(), Qt::PlainText);
        QTEST(qobject_cast<WrappedLabel*>(label) != nullptr, "wrapped");
        if (height == 255) QCOMPARE(label->alignment(), Qt::AlignLeft | Qt::AlignVCenter);
    }

    // Two blanks stay in the line, while three or more act as one break however long the run is,
    // so 22 blanks still give 2 lines. Ideographic spaces count as blanks, two separate runs give
    // 3 lines, and a run at the end opens an empty last line.
    void a_run_of_blanks_pushes_the_rest_onto_the_next_line_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("lines");
        QTest::newRow("no blanks") << QStringLiteral("あいう") << 1;
        QTest::newRow("two blanks stay") << QStringLiteral("あ  い") << 1;
        QTest::newRow("three blanks") << QStringLiteral("あ   い") << 2;
        QTest::newRow("twenty-two blanks") << QStringLiteral("あ") + QString(22, u' ') + QStringLiteral("い") << 2;
        QTest::newRow("ideographic spaces") << QStringLiteral("あ\u3000\u3000\u3000い") << 2;
        QTest::newRow("two runs") << QStringLiteral("あ    い    う") << 3;
        QTest::newRow("blanks at the end") << QStringLiteral("あい   ") << 2;
    }
    void a_run_of_blanks_pushes_the_rest_onto_the_next_line() {
        QFETCH(QString, text);
        WrappedLabel label;
        // Far wider than these short texts need, so a second line comes from the blanks and not
        // from ordinary wrapping.
        label.resize(400, 100);
        label.setText(text);
        QTEST(label.line_count(), "lines");
    }

    // At 12 pixels a character, 8 take 96 of the 100 pixels and fit; 9 take 108 and need a
    // narrower stretch; 12 take 144, still 108 at stretch 75, so the size must drop too. The 60
    // characters stay too wide even at 6.5 points.
    void a_text_too_wide_is_drawn_narrower_then_smaller_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("characters");
        QTest::addColumn<int>("height");  // twips; the width is 1500 twips, 100 pixels
        QTest::addColumn<Outcome>("outcome");
        QTest::newRow("label, fits") << "label" << 8 << 255 << Outcome::AsLaidOut;
        QTest::newRow("label, a little wide") << "label" << 9 << 255 << Outcome::Narrower;
        QTest::newRow("label, far too wide") << "label" << 12 << 255 << Outcome::Smaller;
        QTest::newRow("label, hopeless") << "label" << 60 << 255 << Outcome::Smallest;
        // 615 twips are 41 pixels, room for three lines of 8 characters, so 24 fit. At stretch 75
        // a character is about 9 pixels wide, 11 to a line; 40 characters exceed those 33 places
        // and are drawn smaller.
        QTest::newRow("three lines, fit") << "label" << 24 << 615 << Outcome::AsLaidOut;
        QTest::newRow("three lines and a bit") << "label" << 27 << 615 << Outcome::Narrower;
        QTest::newRow("five lines into three") << "label" << 40 << 615 << Outcome::Smaller;
        // A button loses some width to its edges: 7 characters take 84 pixels and fit, but 8 take
        // 96 and already need narrowing.
        QTest::newRow("button, fits") << "button" << 7 << 375 << Outcome::AsLaidOut;
        QTest::newRow("button, a little wide") << "button" << 8 << 375 << Outcome::Narrower;
        QTest::newRow("button, far too wide") << "button" << 12 << 375 << Outcome::Smaller;
        // The indicator takes its share of the 100 pixels, so 7 characters, 84 pixels of text, are
        // already too wide.
        QTest::newRow("check box, fits") << "check box" << 5 << 255 << Outcome::AsLaidOut;
        QTest::newRow("check box, a little wide") << "check box" << 7 << 255 << Outcome::Narrower;
        QTest::newRow("check box, far too wide") << "check box" << 10 << 255 << Outcome::Smaller;
    }
    void a_text_too_wide_is_drawn_narrower_then_smaller() {
        QFETCH(QString, kind);
        QFETCH(int, characters);
        QFETCH(int, height);
        QFETCH(Outcome, outcome);
        QWidget window;
        const QFont font = fitted(window, kind, QString(characters, u'あ'), 1500, height)->font();
        switch (outcome) {
            case Outcome::AsLaidOut:
                QCOMPARE(stretch_of(font), 100);
                QCOMPARE(font.pointSizeF(), 9.0);
                break;
            case Outcome::Narrower:
                QVERIFY2(stretch_of(font) < 100 && stretch_of(font) > 75, qPrintable(QString::number(font.stretch())));
                QCOMPARE(font.pointSizeF(), 9.0);
                break;
            case Outcome::Smaller:
                QCOMPARE(stretch_of(font), 75);
                QVERIFY2(font.pointSizeF() < 9 && font.pointSizeF() > 6.5, qPrintable(QString::number(font.pointSizeF())));
                break;
            case Outcome::Smallest:
                // Never smaller than readable, even where the text cannot fit.
                QCOMPARE(stretch_of(font), 75);
                QCOMPARE(font.pointSizeF(), 6.5);
                // Returns before the check for cut-off texts below, which this outcome cannot
                // pass.
                return;
        }
        QCOMPARE(texts_cut_off(&window), QStringList());
    }

    // Over every width from roomy to hopeless, the stretch a text gets is the widest that fits
    // (one stretch wider does not), and only the narrowest is drawn smaller.
    void a_text_gets_the_widest_stretch_that_fits_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("height");
        QTest::newRow("label") << "label" << QStringLiteral("ＩＰアドレス出力先ファイル名") << 255;
        QTest::newRow("label, Latin") << "label" << QStringLiteral("(example) smtp.example.jp") << 255;
        QTest::newRow("three lines") << "label" << QStringLiteral("通信ログ　(メモ帳等に展開してご覧下さい)。") << 615;
        // The ampersand marks the shortcut key and is not drawn, so it must not count towards the
        // width of the text.
        QTest::newRow("button") << "button" << QStringLiteral("チェック開始(&C)") << 375;
        QTest::newRow("check box") << "check box" << QStringLiteral("起動時にIPアドレスをコピー") << 255;
    }
    void a_text_gets_the_widest_stretch_that_fits() {
        QFETCH(QString, kind);
        QFETCH(QString, text);
        QFETCH(int, height);
        // What fitting means for each kind of control.
        const auto fits = [&kind](const QWidget* control) {
            // WrappedLabel has to be tried before QLabel, since it is a label as well and would
            // otherwise be measured as a single line. It fits when the height its text needs at
            // the present width is no more than its own.
            if (const auto* wrapped = qobject_cast<const WrappedLabel*>(control))
                return wrapped->heightForWidth(wrapped->width()) <= wrapped->height();
            if (const auto* label = qobject_cast<const QLabel*>(control))
                return QFontMetrics(label->font()).horizontalAdvance(label->text()) <= label->contentsRect().width();
            // The text without its ampersands needs 6 pixels to spare. A check box reaches the
            // last line instead, where the size hint includes the indicator.
            if (const auto* button = qobject_cast<const QPushButton*>(control))
                return QFontMetrics(button->font()).horizontalAdvance(button->text().remove(u'&')) + 6 <= button->width();
            return control->sizeHint().width() <= control->width();
        };
        // Steps of 15 twips are one pixel, so this runs from 40 to 220 pixels. A new window for
        // each width keeps one fit from influencing the next.
        for (int width = 600; width <= 3300; width += 15) {
            QWidget window;
            QWidget* control = fitted(window, kind, text, width, height);
            const QFont font = control->font();
            const QString where = QStringLiteral("%1 twips: stretch %2, %3 points")
                                      .arg(width).arg(stretch_of(font)).arg(font.pointSizeF());
            // A smaller size is allowed only once the stretch has reached 75.
            if (stretch_of(font) > 75) QCOMPARE(font.pointSizeF(), 9.0);
            // Below 9 points the fit is not checked, because at the narrowest widths even the
            // smallest font may be too wide.
            if (font.pointSizeF() == 9.0) QVERIFY2(fits(control), qPrintable(where));
            if (stretch_of(font) == 100) continue;
            // One stretch more at the full 9 points must fail. By plain proportion, 108 pixels of
            // text in 100 fit at stretch 92, about 99.4, but not at 93, about 100.4. For a text
            // drawn smaller this tries 76, showing that the reduction was needed.
            QFont wider = font;
            wider.setStretch(stretch_of(font) + 1);
            wider.setPointSizeF(9);
            control->setFont(wider);
            QVERIFY2(!fits(control), qPrintable(where));
        }
    }

    void a_fit_after_a_new_text_starts_from_the_font_of_the_layout() {
        QWidget window;
        QLabel* label = window_parts::label(&window, "Label6", QString(12, u'あ'), 0, 0, 1500, 255);
        // Set after creation but before the first fit, so 12 points is the size that later fits
        // have to return to.
        label->setFont(proportional_font(12));
        window_parts::fit_text(label);
        QVERIFY(label->font().pointSizeF() < 12);

        // One character needs no reduction, so the full 12 points and stretch 100 must come back.
        // Had the second fit started from the reduced font, the text would stay small.
        label->setText(QStringLiteral("あ"));
        window_parts::fit_text(label);
        QCOMPARE(label->font().pointSizeF(), 12.0);
        QCOMPARE(stretch_of(label->font()), 100);

        // Nine characters are about 144 pixels at 12 points, 108 at stretch 75, so a fit after the
        // return to full size has to reduce again.
        label->setText(QString(9, u'あ'));
        window_parts::fit_text(label);
        QCOMPARE(texts_cut_off(&window), QStringList());
    }

    void a_disabled_control_keeps_the_greyed_text() {
        QWidget window;
        QLabel* label = window_parts::label(&window, "Label2", QStringLiteral("※"), 0, 0, 1500, 255);
        // The colour goes to the active and inactive groups only. Setting it for the disabled
        // group too would leave a disabled label looking enabled.
        window_parts::set_text_colour(label, Qt::red);
        QCOMPARE(label->palette().color(QPalette::Active, QPalette::WindowText), QColor(Qt::red));
        QCOMPARE(label->palette().color(QPalette::Inactive, QPalette::WindowText), QColor(Qt::red));
        QVERIFY(label->palette().color(QPalette::Disabled, QPalette::WindowText) != QColor(Qt::red));
    }

    void a_fixed_dialog() {
        QDialog dialog;
        window_parts::make_fixed_dialog(&dialog, QStringLiteral("スタートアップ設定"), 5370, 5445);
        QCOMPARE(dialog.windowTitle(), QStringLiteral("スタートアップ設定"));
        // 5370 and 5445 twips divided by 15 give 358 and 363 pixels; equal minimum and maximum
        // sizes then keep the user from resizing the dialog.
        QCOMPARE(dialog.size(), QSize(358, 363));
        QCOMPARE(dialog.minimumSize(), dialog.maximumSize());
        QVERIFY(!dialog.isModal());
        QVERIFY(!dialog.windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
        QVERIFY(!dialog.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
        QVERIFY(dialog.windowFlags().testFlag(Qt::WindowCloseButtonHint));
        QCOMPARE(dialog.font().pointSizeF(), 9.0);
        const QPoint centre = QGuiApplication::primaryScreen()->geometry().center();
        // One pixel of tolerance covers the rounding when a centre falls between two pixels.
        QVERIFY(qAbs(dialog.frameGeometry().center().x() - centre.x()) <= 1);
        QVERIFY(qAbs(dialog.frameGeometry().center().y() - centre.y()) <= 1);
    }
};

QTEST_MAIN(TestWindowParts)
#include "test_window_parts.moc"

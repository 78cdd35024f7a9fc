/*
 * Checks that dates, times, log lines and numbers come out as fixed texts, and that numbers are
 * read back from text by the same fixed rules. initTestCase sets both locales once and records in
 * comma_locale_ whether the C library took its one; init puts that one back before each test
 * function and data row, because the comma test changes it. The number reading is table-driven:
 * one table feeds both the value and the whole-text check.
 */
#include <QLocale>
#include <QTest>

#include <clocale>
#include <cmath>

#include "core/settings_field_writer.h"
#include "core/text_format.h"

using namespace text_format;

// Every test runs under Qt's German locale, whose decimal separator is a comma and whose dates
// read day first, and under the C library's German locale too where it is installed: none of
// the texts may follow either.
class TestTextFormat : public QObject {
    Q_OBJECT
private:
    bool comma_locale_ = false;

private Q_SLOTS:
    void initTestCase() {
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        // The && matters: localeconv describes the German locale only once setlocale has
        // succeeded. QByteArray makes the comparison one of contents; two plain char pointers
        // would compare addresses.
        comma_locale_ = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr &&
                        std::localeconv()->decimal_point == QByteArray(",");
    }
    void init() {
        if (comma_locale_) std::setlocale(LC_ALL, "de_DE.UTF-8");
    }

    void formats_dates_and_times_without_locale() {
        const QDateTime t(QDate(2002, 11, 2), QTime(9, 5, 7));
        QCOMPARE(date_text(t), QStringLiteral("11-02-2002"));
        QCOMPARE(time_text(t), QStringLiteral("09:05:07"));
        // Day 12 and hour 13 show month before day and a 24-hour clock.
        QCOMPARE(date_time_stamp(QDateTime(QDate(2002, 11, 12), QTime(13, 15, 12))),
                 QStringLiteral("(11-12-2002 / 13:15:12)"));
        QCOMPARE(log_line(t, QStringLiteral("taruo.netに対して")), QStringLiteral("09:05:07 taruo.netに対して\r\n"));
    }

    void reads_the_leading_number_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("value");
        QTest::addColumn<bool>("whole");
        QTest::newRow("number text") << " 1" << 1.0 << true;
        QTest::newRow("negative") << "-5" << -5.0 << true;
        QTest::newRow("plus") << "+7" << 7.0 << true;
        QTest::newRow("fraction") << "250.9" << 250.9 << true;
        QTest::newRow("leading point") << ".5" << 0.5 << true;
        QTest::newRow("trailing point") << "5." << 5.0 << true;
        // The value is the longest number at the start, and "whole" tells whether only blanks are
        // left after it: "1.2.3" gives 1.2 and leaves ".3", so it is not whole.
        QTest::newRow("second point stops") << "1.2.3" << 1.2 << false;
        QTest::newRow("exponent") << "1E3" << 1000.0 << true;
        QTest::newRow("exponent with sign") << "25e-1" << 2.5 << true;
        QTest::newRow("bare E is not an exponent") << "3E" << 3.0 << false;
        QTest::newRow("letters after") << "12ab" << 12.0 << false;
        QTest::newRow("blanks around") << "  300  " << 300.0 << true;
        QTest::newRow("letters only") << "abc" << 0.0 << false;
        QTest::newRow("empty") << "" << 0.0 << false;
        QTest::newRow("sign alone") << "-" << 0.0 << false;
        QTest::newRow("blank inside") << "1 2" << 1.0 << false;
        // QChar::isDigit accepts these characters, so a reader built on it would return 12 here.
        QTest::newRow("full-width digits are not digits") << "１２" << 0.0 << false;
        // Out of range still counts as a number: overflow gives infinity and underflow gives zero,
        // both whole.
        QTest::newRow("too large") << "1e999" << HUGE_VAL << true;
        QTest::newRow("too small") << "1e-999" << 0.0 << true;
    }
    void reads_the_leading_number() {
        QFETCH(QString, text);
        QFETCH(double, value);
        QFETCH(bool, whole);
        QCOMPARE(leading_number(text), value);
        QCOMPARE(is_whole_text_a_number(text), whole);
    }

    void a_comma_is_never_a_decimal_point_data() {
        QTest::addColumn<bool>("c_library_comma");
        QTest::newRow("Qt's German locale") << false;
        QTest::newRow("the C library's German locale as well") << true;
    }
    void a_comma_is_never_a_decimal_point() {
        QFETCH(bool, c_library_comma);
        if (c_library_comma && !comma_locale_)
            QSKIP("the de_DE.UTF-8 locale is not installed (scripts/setup.sh makes it)");
        // Only the numeric category changes. The "C" row leaves Qt's default locale as the sole
        // source of a comma.
        std::setlocale(LC_NUMERIC, c_library_comma ? "de_DE.UTF-8" : "C");
        // Reading stops at the comma, which leaves 2.
        QCOMPARE(leading_number(u"2,5"), 2.0);
        QCOMPARE(leading_number(u"250.9"), 250.9);
        // A number that is not negative gets a blank where the minus sign would stand, inside the
        // quotes.
        QCOMPARE(settings_field_writer::number_text(2.5), QStringLiteral("\" 2.5\""));
        QCOMPARE(settings_field_writer::number_text(-1e20), QStringLiteral("\"-1E+20\""));
        QCOMPARE(settings_field_writer::number_text(1215.0f), QStringLiteral("\" 1215\""));
    }

    void rounds_halves_to_even() {
        // Ties go to the even neighbour, so 2.5 gives 2 but 3.5 gives 4; 2.4999 and 2.5001 are no
        // ties and go to the nearest. The -0 is an integer zero, and a result of -0.0 compares
        // equal to it.
        const double cases[][2] = {{0.5, 0}, {1.5, 2}, {2.5, 2}, {3.5, 4}, {-0.5, -0}, {-1.5, -2},
                                   {-2.5, -2}, {2.4999, 2}, {2.5001, 3}, {255.5, 256}, {254.5, 254}};
        for (const auto& c : cases) QCOMPARE(round_half_even(c[0]), c[1]);
    }
};

QTEST_GUILESS_MAIN(TestTextFormat)
#include "test_text_format.moc"

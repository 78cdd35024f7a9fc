#include <QTest>

#include "core/cp932.h"

class TestCp932 : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void round_trips_the_characters_that_differ_from_shift_jis_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("halfwidth full stop") << QStringLiteral("｡") << QByteArray("\xA1");
        QTest::newRow("wave dash") << QStringLiteral("～") << QByteArray("\x81\x60");
        QTest::newRow("minus") << QStringLiteral("－") << QByteArray("\x81\x7C");
        QTest::newRow("circled one") << QStringLiteral("①") << QByteArray("\x87\x40");
        // CP932 has this character at more than one code, so encode has to settle on the IBM one
        // for the bytes to match.
        QTest::newRow("ibm extension") << QStringLiteral("髙") << QByteArray("\xFB\xFC");
        QTest::newRow("backslash") << QStringLiteral("C:\\ip.log") << QByteArray("C:\\ip.log");
        QTest::newRow("mixed") << QStringLiteral("IPアドレス") << QByteArray("IP\x83\x41\x83\x68\x83\x8C\x83\x58");
    }
    void round_trips_the_characters_that_differ_from_shift_jis() {
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);
        QCOMPARE(cp932::encode(text), bytes);
        QCOMPARE(cp932::decode(bytes), text);
    }

    void unmappable_characters_encode_as_question_marks() {
        // The emoji is two UTF-16 units but one character, so it must give one question mark, not
        // two.
        QCOMPARE(cp932::encode(QStringLiteral("a😀b€c")), QByteArray("a?b?c"));
        QCOMPARE(cp932::encode(QString()), QByteArray());
    }

    void invalid_bytes_decode_to_replacement_characters() {
        // A lead byte followed by a blank loses only itself; a lone lead byte at the end too.
        QCOMPARE(cp932::decode(QByteArray("A\x81 B")), QStringLiteral("A\uFFFD B"));
        QCOMPARE(cp932::decode(QByteArray("A\x82")), QStringLiteral("A\uFFFD"));
        QCOMPARE(cp932::decode(QByteArray()), QString());
    }

    void a_piecewise_decoder_keeps_two_byte_characters_whole() {
        const QByteArray bytes = cp932::encode(QStringLiteral("REMOTE_ADDR　診断くん｡"));
        // Both ends are included, so either piece may be empty, and the cuts between fall inside
        // two-byte characters as well as between them.
        for (qsizetype cut = 0; cut <= bytes.size(); ++cut) {
            cp932::Decoder decoder;
            QString text = decoder.feed(bytes.left(cut));
            text += decoder.feed(bytes.mid(cut));
            text += decoder.finish();
            QCOMPARE(text, QStringLiteral("REMOTE_ADDR　診断くん｡"));
        }
        cp932::Decoder decoder;
        QCOMPARE(decoder.feed(QByteArray("\x83")), QString());
        QCOMPARE(decoder.finish(), QStringLiteral("\uFFFD"));
    }
};

QTEST_GUILESS_MAIN(TestCp932)
#include "test_cp932.moc"

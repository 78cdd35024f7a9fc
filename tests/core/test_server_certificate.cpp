// A server certificate as the program keeps, passes on and shows it.

#include <QTest>

#include "core/server_certificate.h"
#include "core/upload_result.h"

class TestServerCertificate : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void texts_from_the_server_are_shown_plain_data() {
        QTest::addColumn<QString>("sent");
        QTest::addColumn<QString>("shown");
        // The CR LF pair turns into one blank and the lone CR into another, so the expected text
        // has no doubled blanks.
        QTest::newRow("line breaks") << "CN = a\r\nO = b\rX" << "CN = a O = b X";
        QTest::newRow("separators and direction marks")
            << QString::fromUtf16(u"CN = a\u2028b\u2029c\u202Ed") << "CN = a b c d";
        QTest::newRow("long") << QString(500, u'x') << QString(200, u'x');
        // The emoji takes two UTF-16 units, which makes the text 201 units long. A plain cut at
        // 200 would leave half of the pair at the end, so 199 units are expected.
        QTest::newRow("a pair cut at the end") << QString(199, u'x') + QString::fromUtf16(u"\U0001F600") << QString(199, u'x');
    }
    void texts_from_the_server_are_shown_plain() {
        QFETCH(QString, sent);
        QFETCH(QString, shown);
        QCOMPARE(ServerCertificate::plain_text(sent), shown);
    }

    void travels_whole_in_the_result_file() {
        UploadResult sent;
        sent.reason = QStringLiteral("証明書を確認できません");
        // The explicit length 3 keeps the zero byte, where a C string would end. Together with the
        // line feed and carriage return it shows that the DER bytes survive the result format.
        sent.certificate.der = QByteArray(1500, '\x30') + QByteArray("\n\r\0", 3);
        // The second line of this subject looks like an entry of its own. It has to come back as a
        // blank within the subject, leaving the other fields as sent.
        sent.certificate.subject = QStringLiteral("CN = 127.0.0.1\nreason=uploaded");
        sent.certificate.issuer = QStringLiteral("CN = Somebody Else CA");
        sent.certificate.not_before = QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5), Qt::UTC);
        sent.certificate.not_after = QDateTime(QDate(2025, 1, 2), QTime(3, 4, 5), Qt::UTC);
        sent.certificate.name_matches = false;
        const UploadResult read = UploadResult::from_bytes(sent.to_bytes());
        QCOMPARE(read.certificate.der, sent.certificate.der);
        QCOMPARE(read.certificate.subject, QStringLiteral("CN = 127.0.0.1 reason=uploaded"));
        QCOMPARE(read.reason, sent.reason);
        QCOMPARE(read.certificate.issuer, sent.certificate.issuer);
        QCOMPARE(read.certificate.not_before, sent.certificate.not_before);
        QCOMPARE(read.certificate.not_after, sent.certificate.not_after);
        QVERIFY(!read.certificate.name_matches);
        QCOMPARE(ServerCertificate::der_from_pem(read.certificate.pem()), sent.certificate.der);
        // A result that never had a certificate must read back with a null one.
        QVERIFY(UploadResult::from_bytes(UploadResult{}.to_bytes()).certificate.is_null());
    }
};

QTEST_MAIN(TestServerCertificate)
#include "test_server_certificate.moc"

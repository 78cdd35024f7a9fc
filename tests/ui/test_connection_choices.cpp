// Each way the mail and the upload can reach their server, as their pages show it: the text in
// the box, the usual port the empty port field stands for, what the choice asks of the server,
// and the value the page stores.

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include "support/controls.h"
#include "ui/extended/mail_page.h"
#include "ui/extended/upload_page.h"

namespace {

// Only the beginnings of the requirement label: the test compares with startsWith(), so a page may
// go on with text of its own.
const QString kRequired = QStringLiteral("暗号化: 必須");
const QString kWhenOffered = QStringLiteral("暗号化: 可能なら");
const QString kNever = QStringLiteral("暗号化: 使わない");

std::unique_ptr<ExtendedPage> make_page(const QString& which) {
    if (which == QStringLiteral("mail")) return std::make_unique<MailPage>();
    return std::make_unique<UploadPage>();
}

const char* box_of(const QString& which) { return which == QStringLiteral("mail") ? "security" : "protocol"; }

// Both enums become int, so that mail and upload rows fit the same `stored` column.
int stored_choice(const ExtendedSettings& settings, const QString& which) {
    return which == QStringLiteral("mail") ? int(settings.mail.security) : int(settings.upload.protocol);
}

}  // namespace

class TestConnectionChoices : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // `index` is the place in the box and `stored` the enum's value, kept apart so that neither
    // order has to follow the other. The port alone does not tell the choices apart: mail rows 0
    // and 3 both stand for 25, and upload rows 0, 1 and 2 for 21, with a different requirement
    // each.
    void each_choice_data() {
        QTest::addColumn<QString>("page");
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("usual_port");
        QTest::addColumn<QString>("requirement");
        QTest::addColumn<int>("stored");
        QTest::newRow("mail auto") << "mail" << 0 << "自動" << "25" << kWhenOffered << int(MailSecurity::Auto);
        QTest::newRow("mail starttls") << "mail" << 1 << "STARTTLS (587)" << "587" << kRequired
                                       << int(MailSecurity::StartTls);
        QTest::newRow("mail tls") << "mail" << 2 << "SSL/TLS (465)" << "465" << kRequired << int(MailSecurity::Tls);
        QTest::newRow("mail none") << "mail" << 3 << "なし (25)" << "25" << kNever << int(MailSecurity::None);
        QTest::newRow("upload ftp") << "upload" << 0 << "FTP" << "21" << kWhenOffered << int(UploadProtocol::Ftp);
        QTest::newRow("upload plain") << "upload" << 1 << "FTP (暗号化なし)" << "21" << kNever
                                      << int(UploadProtocol::FtpPlain);
        QTest::newRow("upload ftps") << "upload" << 2 << "FTP over TLS (explicit)" << "21" << kRequired
                                     << int(UploadProtocol::Ftps);
        QTest::newRow("upload implicit") << "upload" << 3 << "FTP over TLS (implicit, 990)" << "990" << kRequired
                                         << int(UploadProtocol::FtpsImplicit);
        QTest::newRow("upload sftp") << "upload" << 4 << "SFTP (SSH)" << "22" << kRequired
                                     << int(UploadProtocol::Sftp);
    }
    void each_choice() {
        QFETCH(QString, page);
        QFETCH(int, index);
        QFETCH(QString, text);
        QFETCH(QString, usual_port);
        QFETCH(QString, requirement);
        QFETCH(int, stored);
        const std::unique_ptr<ExtendedPage> shown = make_page(page);
        shown->load(ExtendedSettings{});
        auto* box = control<QComboBox>(shown.get(), box_of(page));
        // A combo box signals no change when the index is already the current one. For a row that
        // names the choice load() has just shown, the port and the requirement must therefore be
        // right from load() itself.
        box->setCurrentIndex(index);
        QCOMPARE(box->currentText(), text);
        QCOMPARE(control<QLineEdit>(shown.get(), "port")->placeholderText(), usual_port);
        const QString line = control<QLabel>(shown.get(), "requirement")->text();
        QVERIFY2(line.startsWith(requirement), qPrintable(line));
        ExtendedSettings settings;
        // The page stores into a second default object, so a value that differs from the default
        // can only have come from the page.
        shown->store(settings);
        QCOMPARE(stored_choice(settings, page), stored);

        // Loaded back, a page shows the choice again.
        const std::unique_ptr<ExtendedPage> again = make_page(page);
        // A new page has no widget state left from the first one, so the index it shows comes from
        // the stored settings. This also catches a choice that is stored under one value and read
        // back as another.
        again->load(settings);
        QCOMPARE(control<QComboBox>(again.get(), box_of(page))->currentIndex(), index);
    }
};

QTEST_MAIN(TestConnectionChoices)
#include "test_connection_choices.moc"

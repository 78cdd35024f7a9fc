// adrio.conf: read into the record, merged into the file on disk by a save.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

#include "core/extended_settings_file.h"
#include "core/ini_text.h"
#include "support/child_process.h"

using namespace extended_settings_file;

// Lets the test tables carry whole records through addColumn and QFETCH. The macro specialises a
// Qt template and so has to stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(ExtendedSettings)

namespace {

// A failing QVERIFY or QCOMPARE returns from this helper only: the failure is recorded, but the
// calling test runs on.
void write_file(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

// A missing file and an empty one both give empty bytes, so a test that has to tell them apart
// must ask in another way.
QByteArray read_file(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A file as a user keeps it: a comment on top, keys the program does not know, CR LF.
const QByteArray kHandWritten =
    "# my settings\r\n"
    "[mail]\r\n"
    "security = starttls\r\n"
    "user = taro@example.jp\r\n"
    "colour = blue   # not the program's\r\n"
    "\r\n"
    "# the web host\r\n"
    "[upload]\r\n"
    "protocol = sftp\r\n"
    "key_file = /home/taro/.ssh/id_ed25519\r\n"
    "[later]\r\n"
    "answer = 42\r\n";

}  // namespace

// The file tests share one pattern: write adrio.conf into a temporary folder, load it, change a
// copy of the record, save, and compare the bytes on disk. A save gets the record before and after
// the change, and only keys that differ between the two are written. The tests on IniText look at
// the text layer underneath and need no folder.
class TestExtendedSettingsFile : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each row holds a file, the record it must give and the number of problem lines. A bad value
    // leaves its field at the default and costs one line; a missing or empty value or an unknown
    // section costs none.
    void values_are_read_and_a_bad_one_keeps_the_old_behaviour_with_one_line_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<ExtendedSettings>("expected");
        QTest::addColumn<int>("problems");

        ExtendedSettings all;
        // The # in the path stays part of the value: it starts a comment only at the beginning of
        // a line.
        all.mail = {MailSecurity::Tls, 2465, QStringLiteral("花子"), QStringLiteral("/etc/ca #1.pem")};
        all.upload = {UploadProtocol::FtpsImplicit, 990, QStringLiteral("/k"), QStringLiteral("/c.pem"),
                      PageEncoding::Utf8};
        // Blanks around the equals sign are optional, as in port=990 and ca_file =/c.pem, and
        // UTF-8 is accepted in capitals although a save writes it as utf-8.
        QTest::newRow("every key") << QByteArray("[mail]\nsecurity = tls\nport = 2465\nuser = 花子\n"
                                                 "ca_file = /etc/ca #1.pem\n[upload]\nprotocol = ftps-implicit\n"
                                                 "port=990\nkey_file=/k\nca_file =/c.pem\npage_encoding = UTF-8\n")
                                   << all << 0;

        ExtendedSettings none_with_user;
        none_with_user.mail.security = MailSecurity::None;
        none_with_user.mail.user = QStringLiteral("u");
        // The mail refuses to send it; the file is read as it is.
        QTest::newRow("none with a user, hand-written")
            << QByteArray("[mail]\nsecurity = none\nuser = u\n") << none_with_user << 0;

        // Only the protocol differs from the defaults here. The rows below reuse this record to
        // show that one good value is taken whatever stands around it.
        ExtendedSettings ports;
        ports.upload.protocol = UploadProtocol::Sftp;
        // The four problems are ssl, 99999 (a port ends at 65535), 22x (not a number as a whole)
        // and euc-jp. The sftp between them still counts.
        QTest::newRow("bad values, each its own line")
            << QByteArray("[mail]\nsecurity = ssl\nport = 99999\n[upload]\nprotocol = sftp\nport = 22x\n"
                          "page_encoding = euc-jp\n")
            << ports << 4;
        QTest::newRow("a negative port") << QByteArray("[upload]\nprotocol = sftp\nport = -1\n") << ports << 1;
        QTest::newRow("empty values are no values")
            << QByteArray("[mail]\nsecurity =\nport =\n[upload]\nprotocol = sftp\n") << ports << 0;
        // The security line stands before any section and the protocol line in an unknown one.
        // Neither takes effect, and neither is reported, as the file may hold keys the program
        // does not know.
        QTest::newRow("keys of another section") << QByteArray("security = tls\n[other]\nprotocol = ftps\n")
                                                 << ExtendedSettings() << 0;
        QTest::newRow("the last of two lines wins")
            << QByteArray("[upload]\nprotocol = ftp\nprotocol = sftp\n") << ports << 0;
        ExtendedSettings ipv6_url;
        // The line is split at its first equals sign, so the one in ?x=1 stays in the URL.
        ipv6_url.ipv6 = {true, Ipv6Source::Url, QStringLiteral("https://v6.example.jp/ip?x=1")};
        QTest::newRow("ipv6 from a URL")
            << QByteArray("[ipv6]\nenabled = 1\nsource = https://v6.example.jp/ip?x=1\n") << ipv6_url << 0;
        ExtendedSettings ipv6_service;
        ipv6_service.ipv6 = {true, Ipv6Source::Icanhazip, QString()};
        QTest::newRow("ipv6 from a service") << QByteArray("[ipv6]\nenabled = 1\nsource = icanhazip\n") << ipv6_service << 0;
        // Each bad value falls back by itself: yes is neither 0 nor 1, and an ftp address is no
        // source, which makes two problems.
        QTest::newRow("ipv6: bad values keep it off, from the interface")
            << QByteArray("[ipv6]\nenabled = yes\nsource = ftp://x/\n") << ExtendedSettings() << 2;
        // If the mark were not skipped, the first line would not begin with a bracket, and
        // protocol would belong to no section. Both # and ; open a comment line.
        QTest::newRow("a UTF-8 BOM and comments")
            << QByteArray("\xEF\xBB\xBF[upload]\n# protocol = ftps\n; port = 1\nprotocol = sftp\n") << ports << 0;
    }
    void values_are_read_and_a_bad_one_keeps_the_old_behaviour_with_one_line() {
        QFETCH(QByteArray, file);
        QTemporaryDir dir;
        write_file(dir.filePath(kFileName), file);
        // Load takes the folder and finds the file in it by its fixed name.
        const Loaded loaded = load(dir.path());
        QFETCH(ExtendedSettings, expected);
        QCOMPARE(loaded.settings, expected);
        QFETCH(int, problems);
        QCOMPARE(loaded.problems.size(), problems);
        // Each problem names the file, so that a user who sees the line alone knows where to look.
        for (const QString& line : loaded.problems) QVERIFY2(line.contains(kFileName), qPrintable(line));
    }

    void the_notify_keys_data() {
        QTest::addColumn<QByteArray>("file");
        // The enum travels through the table as an int, and the test casts the loaded method the
        // same way before comparing.
        QTest::addColumn<int>("method");
        QTest::addColumn<bool>("failures");
        QTest::addColumn<int>("problems");
        QTest::newRow("missing: the notice window") << QByteArray("[mail]\nport = 25\n") << int(NoticeMethod::Window)
                                                    << false << 0;
        QTest::newRow("both, failures on") << QByteArray("[notify]\nmethod = both\nfailures = 1\n")
                                           << int(NoticeMethod::Both) << true << 0;
        QTest::newRow("words in any case") << QByteArray("[notify]\nmethod = Desktop\nfailures = 0\n")
                                           << int(NoticeMethod::Desktop) << false << 0;
        QTest::newRow("unknown words, each its own line")
            << QByteArray("[notify]\nmethod = popup\nfailures = yes\n") << int(NoticeMethod::Window) << false << 2;
        QTest::newRow("only 0 and 1 switch") << QByteArray("[notify]\nfailures = 2\n") << int(NoticeMethod::Window)
                                             << false << 1;
    }
    void the_notify_keys() {
        QFETCH(QByteArray, file);
        QTemporaryDir dir;
        write_file(dir.filePath(kFileName), file);
        const Loaded loaded = load(dir.path());
        QFETCH(int, method);
        QFETCH(bool, failures);
        QFETCH(int, problems);
        QCOMPARE(int(loaded.settings.notify.method), method);
        QCOMPARE(loaded.settings.notify.failures, failures);
        QCOMPARE(loaded.problems.size(), problems);
    }

    void the_notify_keys_are_saved_in_their_own_section() {
        QTemporaryDir dir;
        write_file(dir.filePath(kFileName), "[mail]\nport = 25\n");
        ExtendedSettings before = load(dir.path()).settings;
        ExtendedSettings after = before;
        after.notify = {NoticeMethod::Both, true};
        QCOMPARE(save(dir.path(), before, after), QString());
        // The new section goes to the end, with a blank line before it, and the mail section above
        // keeps its bytes.
        QCOMPARE(read_file(dir.filePath(kFileName)), QByteArray("[mail]\nport = 25\n\n[notify]\nmethod = both\nfailures = 1\n"));
        QCOMPARE(load(dir.path()).settings, after);
        // The old record has to move on to what was just saved. Now only failures differs between
        // the two, so only its line is written.
        before = after;
        after.notify.failures = false;
        QCOMPARE(save(dir.path(), before, after), QString());
        QVERIFY(read_file(dir.filePath(kFileName)).endsWith("failures = 0\n"));
    }

    void a_missing_file_is_the_old_behaviour_and_an_unreadable_one_says_so() {
        QTemporaryDir dir;
        Loaded loaded = load(dir.path());
        QCOMPARE(loaded.settings, ExtendedSettings());
        QVERIFY(loaded.problems.isEmpty());

        // A plain open of a FIFO for reading waits until somebody opens it for writing, so a load
        // that opened it like a regular file would hang here.
        QVERIFY(::mkfifo(QFile::encodeName(dir.filePath(kFileName)).constData(), 0600) == 0);
        loaded = load(dir.path());  // a FIFO nobody writes: must not block
        QCOMPARE(loaded.settings, ExtendedSettings());
        // Unlike the missing file above, which is normal and silent, something in the file's place
        // that cannot be read is reported.
        QCOMPARE(loaded.problems.size(), 1);
        // Nor is it replaced by a save, which would lose what the user meant to keep there.
        ExtendedSettings changed;
        changed.mail.port = 587;
        // Save returns an empty string on success and a message on failure, so a text is expected
        // here.
        QVERIFY(!save(dir.path(), ExtendedSettings(), changed).isEmpty());
        // A save that renamed a new file over the name would have left a regular file in place of
        // the FIFO.
        QVERIFY(QFileInfo(dir.filePath(kFileName)).isFile() == false);
    }

    void a_save_keeps_comments_unknown_keys_and_hand_edits() {
        QTemporaryDir dir;
        const QString path = dir.filePath(kFileName);
        write_file(path, kHandWritten);
        const ExtendedSettings read_at_start = load(dir.path()).settings;

        // While the program runs, the user edits the file by hand...
        QByteArray edited = kHandWritten;
        edited.replace("security = starttls", "security = tls");
        edited.replace("[later]\r\n", "[later]\r\nnew = yes\r\n");
        write_file(path, edited);

        // ... and then changes the user name and the port in the window.
        ExtendedSettings from_window = read_at_start;
        from_window.mail.user = QStringLiteral("jiro@example.jp");
        from_window.upload.port = 2222;
        from_window.upload.page_encoding = PageEncoding::Utf8;
        // The save merges three states: the record at the start, the record from the window, and
        // the file as it is now. Security is starttls in both records, so it counts as unchanged
        // and the hand-edited tls stays. The user name differs, so its line is replaced.
        QCOMPARE(save(dir.path(), read_at_start, from_window), QString());

        QByteArray expected = edited;
        expected.replace("user = taro@example.jp", "user = jiro@example.jp");
        // Keys that are new to the file go after the last key of their section, above [later], and
        // take the CR LF of the lines around them.
        expected.replace("key_file = /home/taro/.ssh/id_ed25519\r\n",
                         "key_file = /home/taro/.ssh/id_ed25519\r\nport = 2222\r\npage_encoding = utf-8\r\n");
        QCOMPARE(read_file(path), expected);

        // The next start sees both sides' changes: the user, port and encoding from the window,
        // and security from the hand edit.
        ExtendedSettings next_start = from_window;
        next_start.mail.security = MailSecurity::Tls;  // the hand edit
        QCOMPARE(load(dir.path()).settings, next_start);
        // The mask follows Qt's hexadecimal layout, not octal modes: 0x0070 is the group and
        // 0x0007 everybody else. After a save neither may read or write the file.
        QCOMPARE(QFile::permissions(path) & 0x0077, QFileDevice::Permissions());
    }

    // Lines the save does not change keep their bytes, whatever their encoding and line end;
    // a link is written through to its target, which is replaced whole.
    void a_save_keeps_the_bytes_of_other_lines_and_writes_through_a_link() {
        QTemporaryDir dir;
        // Line ends are mixed, and neither the comment nor the note is valid UTF-8. A save that
        // decoded the whole text and encoded it again would damage both.
        const QByteArray original =
            "# \x83\x81\x81\x5B\x83\x8B\x82\xCC\x90\xDD\x92\xE8\r\n"  // "メールの設定" in CP932
            "[mail]\n"
            "user = taro\n"
            "note = \xff\xfe\r\n"
            "[upload]\n"
            "port = 21";  // no line break at the end
        const QString target = dir.filePath(QStringLiteral("kept/adrio.conf"));
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("kept")));
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("data")));
        write_file(target, original);
        const QString link = dir.filePath(QStringLiteral("data/") + kFileName);
        // The target is relative to the folder that holds the link, data, and not to the directory
        // the test runs in.
        QVERIFY(QFile::link(QStringLiteral("../kept/adrio.conf"), link));

        const ExtendedSettings loaded = load(dir.filePath(QStringLiteral("data"))).settings;
        ExtendedSettings changed = loaded;
        changed.mail.user = QStringLiteral("jiro");
        QCOMPARE(save(dir.filePath(QStringLiteral("data")), loaded, changed), QString());
        QByteArray expected = original;
        expected.replace("user = taro", "user = jiro");
        // A rename onto the link itself would leave a regular file here and the old content in the
        // kept folder. The new file has to replace the target.
        QVERIFY(QFileInfo(link).isSymLink());
        QCOMPARE(read_file(target), expected);
        // Hidden files are listed too, so that a temporary file with a leading dot would be seen.
        QCOMPARE(QDir(dir.filePath(QStringLiteral("kept"))).entryList(QDir::Files | QDir::Hidden), QStringList{kFileName});

        // A key added after a last line without its line break starts a line of its own.
        changed.upload.protocol = UploadProtocol::Sftp;
        // The old record is still the first one, so the user counts as changed again; writing jiro
        // over jiro makes no difference to the bytes.
        QCOMPARE(save(dir.filePath(QStringLiteral("data")), loaded, changed), QString());
        // The first break ends the old last line, port = 21; without it the new key would run on
        // in that value. Both breaks are CR LF, as on the first line, although three of the file's
        // five breaks are LF.
        QCOMPARE(read_file(target), expected + "\r\nprotocol = sftp\r\n");
        QCOMPARE(load(dir.filePath(QStringLiteral("data"))).settings, changed);
    }

    void the_ipv6_section_is_written_and_reads_back() {
        QTemporaryDir dir;
        ExtendedSettings changed;
        changed.ipv6 = {true, Ipv6Source::Url, QStringLiteral("https://v6.example.jp/")};
        QCOMPARE(save(dir.path(), ExtendedSettings(), changed), QString());
        QCOMPARE(read_file(dir.filePath(kFileName)), QByteArray("[ipv6]\nenabled = 1\nsource = https://v6.example.jp/\n"));
        QCOMPARE(load(dir.path()).settings, changed);
        ExtendedSettings back = changed;
        // One key, source, holds either a word such as interface or the URL itself. Going back
        // therefore overwrites the URL, and both keys stay in the file with their default values.
        back.ipv6 = {false, Ipv6Source::Interface, QString()};
        QCOMPARE(save(dir.path(), changed, back), QString());
        QCOMPARE(read_file(dir.filePath(kFileName)), QByteArray("[ipv6]\nenabled = 0\nsource = interface\n"));
    }

    void a_new_file_holds_what_was_changed_and_reads_back() {
        QTemporaryDir dir;
        ExtendedSettings changed;
        changed.mail.security = MailSecurity::StartTls;
        changed.mail.user = QStringLiteral(" a\r\nb ");  // one line, no blanks around
        changed.upload.protocol = UploadProtocol::Ftps;
        QCOMPARE(save(dir.path(), ExtendedSettings(), changed), QString());
        // The break inside the user name is dropped, since written as it is it would split the
        // value over two lines. The ports and other unchanged keys do not appear, and a new file
        // gets plain LF.
        QCOMPARE(read_file(dir.filePath(kFileName)),
                 QByteArray("[mail]\nsecurity = starttls\nuser = ab\n\n[upload]\nprotocol = ftps\n"));
        struct stat info {};
        QCOMPARE(::stat(QFile::encodeName(dir.filePath(kFileName)).constData(), &info), 0);
        // The mask strips the file type from the mode. What remains must be read and write for the
        // owner alone.
        QCOMPARE(info.st_mode & 0777, 0600u);
        // The record still holds the name as typed, but the file holds the cleaned one, so the
        // expectation is brought in line before comparing.
        changed.mail.user = QStringLiteral("ab");
        QCOMPARE(load(dir.path()).settings, changed);
        // A key taken back to its old value is written too, so that a hand edit cannot outlive it.
        QCOMPARE(save(dir.path(), changed, ExtendedSettings()), QString());
        QCOMPARE(load(dir.path()).settings, ExtendedSettings());
    }

    void keys_without_a_section_go_before_the_first_one() {
        IniText ini = IniText::parse("# top\n[a]\nx = 1\n");
        // The empty section name stands for the lines above the first header. The key lands below
        // the comment there, directly before [a].
        ini.set(QString(), QStringLiteral("k"), QStringLiteral("v"));
        ini.set(QStringLiteral("a"), QStringLiteral("y"), QStringLiteral("2"));
        // Only the line of x goes: the header and the y added just before stay.
        ini.remove(QStringLiteral("a"), QStringLiteral("x"));
        QCOMPARE(ini.bytes(), QByteArray("# top\nk = v\n[a]\ny = 2\n"));
        QCOMPARE(ini.value(QString(), QStringLiteral("k")), std::optional<QString>(QStringLiteral("v")));
    }

    void sections_and_their_keys_are_listed_and_a_section_comes_out_whole() {
        // Section a comes in two parts and ddns.1 has the key x twice, with comments and blank
        // lines between, so that merging, repeated keys and removal can all be checked on one
        // text.
        const QByteArray text =
            "top = 1\r\n[a]\r\nx = 1\r\n\r\n[ddns.1]\r\n; mine\r\nprovider = url\r\nx = 2\r\nx = 3\r\n"
            "\r\n# leads into b\r\n[b]\r\ny=\r\n[a]\r\nz = 4\r\n";
        IniText ini = IniText::parse(text);
        // A section in two parts is listed once, at the place of its first part.
        QCOMPARE(ini.sections(), (QStringList{"a", "ddns.1", "b"}));
        // The keys of both parts come back together, x from the first and z from the second.
        QCOMPARE(ini.keys(QStringLiteral("a")), (QMap<QString, QString>{{"x", "1"}, {"z", "4"}}));
        // Of two lines with the same key the last one counts, so x is 3 and not 2.
        QCOMPARE(ini.keys(QStringLiteral("ddns.1")), (QMap<QString, QString>{{"provider", "url"}, {"x", "3"}}));
        // A key with nothing after its equals sign is listed with an empty value, not left out.
        QCOMPARE(ini.keys(QStringLiteral("b")), (QMap<QString, QString>{{"y", ""}}));
        QCOMPARE(ini.keys(QString()), (QMap<QString, QString>{{"top", "1"}}));
        QCOMPARE(ini.bytes(), text);  // listing changes nothing

        ini.remove_section(QStringLiteral("ddns.1"));
        // The section's own comment and both x lines go with it. The comment directly above [b]
        // belongs to what follows and stays, and of the two blank lines around the removed part
        // one is left.
        QCOMPARE(ini.bytes(), QByteArray("top = 1\r\n[a]\r\nx = 1\r\n\r\n# leads into b\r\n[b]\r\ny=\r\n[a]\r\nz = 4\r\n"));
        ini.remove_section(QStringLiteral("a"));  // both of its parts
        QCOMPARE(ini.bytes(), QByteArray("top = 1\r\n\r\n# leads into b\r\n[b]\r\ny=\r\n"));
        // Removing a section that does not exist is no error and changes nothing.
        ini.remove_section(QStringLiteral("none"));
        QCOMPARE(ini.sections(), QStringList{"b"});
    }

    void dynamic_dns_entries_are_read_and_only_what_changed_is_written() {
        QTemporaryDir dir;
        const QByteArray original =
            "[mail]\nuser = taro\n\n[ddns.2]\nprovider = dyndns2\nhosts = a.example.net\nuser = u\nnote = mine\n\n"
            "[ddns.x]\nprovider = url\n\n[ddns.7]\n# hand-written\nprovider = gopher\nhosts =  h \n\n[hook]\ncommand = logger up\n";
        write_file(dir.filePath(kFileName), original);
        const ExtendedSettings loaded = load(dir.path()).settings;
        DdnsExtras expected;
        // [ddns.x] is no entry, because its suffix is not a number. The provider gopher and the
        // key note are taken as they stand, and the blanks around h are trimmed.
        expected.entries = {{"ddns.2", {{"provider", "dyndns2"}, {"hosts", "a.example.net"}, {"user", "u"}, {"note", "mine"}}},
                            {"ddns.7", {{"provider", "gopher"}, {"hosts", "h"}}}};
        expected.command = QStringLiteral("logger up");
        QCOMPARE(loaded.ddns, expected);
        // The next section is the highest number plus one: 2 and 7 give 8, and the gap from 3 to 6
        // is not filled.
        QCOMPARE(next_ddns_section(loaded.ddns), QStringLiteral("ddns.8"));

        // One key changed, one taken out, an entry added, one removed, the command cleared.
        ExtendedSettings changed = loaded;
        changed.ddns.entries[0].keys.insert(QStringLiteral("hosts"), QStringLiteral("a.example.net,b.example.net"));
        // A key missing from the new record has its line taken out of the file, whereas the
        // command cleared below keeps its line with an empty value.
        changed.ddns.entries[0].keys.remove(QStringLiteral("note"));
        changed.ddns.entries.removeAt(1);
        changed.ddns.entries.append({"ddns.8", {{"url", "https://x/?{IP}"}, {"provider", "url"}, {"enabled", "0"}}});
        changed.ddns.command.clear();
        changed.ddns.last_entry = 8;
        QCOMPARE(save(dir.path(), loaded, changed), QString());
        // The new entry's keys come out as provider, enabled, url, which is neither the order
        // given above nor the alphabetical one. The section [ddns.x] is left alone, and last_entry
        // goes into [ddns], which has no number and so is not read as an entry.
        QCOMPARE(read_file(dir.filePath(kFileName)),
                 QByteArray("[mail]\nuser = taro\n\n[ddns.2]\nprovider = dyndns2\nhosts = a.example.net,b.example.net\nuser = u\n\n"
                            "[ddns.x]\nprovider = url\n\n[hook]\ncommand =\n\n[ddns.8]\nprovider = url\nenabled = 0\nurl = https://x/?{IP}\n"
                            "\n[ddns]\nlast_entry = 8\n"));
        QCOMPARE(load(dir.path()).settings.ddns.entries, changed.ddns.entries);
        QCOMPARE(next_ddns_section(load(dir.path()).settings.ddns), QStringLiteral("ddns.9"));

        // Unchanged entries are not touched, whatever their form.
        write_file(dir.filePath(kFileName), original);
        ExtendedSettings other = loaded;
        other.mail.user = QStringLiteral("jiro");
        // The DDNS entries are equal in both records, so even the line with two blanks before h
        // keeps its form; only the mail user is rewritten.
        QCOMPARE(save(dir.path(), loaded, other), QString());
        QByteArray expected_bytes = original;
        expected_bytes.replace("user = taro", "user = jiro");
        QCOMPARE(read_file(dir.filePath(kFileName)), expected_bytes);
    }

    void a_full_disk_keeps_the_old_file() {
        QTemporaryDir dir;
        // The disk is mounted in a child process, which reports by number: 99 no small disk, 98
        // the old file could not be written, 1 the save claimed success, 2 the old file changed, 3
        // the folder does not hold exactly two files.
        const int outcome = run_in_child([&] {
            QString why;
            if (!mount_small_disk(dir.path(), 64 * 1024, &why)) return 99;
            QFile old(dir.filePath(kFileName));
            if (!old.open(QIODevice::WriteOnly) || old.write(kHandWritten) != kHandWritten.size()) return 98;
            // Closing flushes the old content while the disk still has room; the disk is filled
            // only after that.
            old.close();
            fill_disk(dir.path());
            ExtendedSettings changed;
            // The long name makes the new file need more space than the full disk has left.
            changed.mail.user = QString(4096, u'x');
            if (save(dir.path(), ExtendedSettings(), changed).isEmpty()) return 1;
            if (read_file(dir.filePath(kFileName)) != kHandWritten) return 2;
            const QStringList left = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
            return left.size() == 2 ? 0 : 3;  // the old file and the filler, no temporary file left
        });
        // Only the missing mount is a reason to skip. Any other number fails the comparison below,
        // which prints it.
        if (outcome == 99) QSKIP("this system gives the test no mount namespace with a tmpfs");
        QCOMPARE(outcome, 0);
    }
};

QTEST_GUILESS_MAIN(TestExtendedSettingsFile)
#include "test_extended_settings_file.moc"

/*
 * Saves and loads the settings in temporary folders, and checks both the bytes on disk and the
 * record that comes back. The first file is CP932 text of 31 comma-separated fields on seven
 * lines; the second is one line of six fields with its bytes inverted. Helpers build these files
 * by hand, so that loading is tested apart from saving, and as_loaded() works out what a saved
 * record should read back as. Tests that need a full disk or a folder closed to new files run in a
 * child process on a small mounted disk, and report to the parent by a number.
 */
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <functional>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

#include "core/cp932.h"
#include "core/settings.h"
#include "core/settings_field_writer.h"
#include "core/settings_file.h"
#include "core/text_format.h"
#include "support/child_process.h"

using namespace settings_file;

namespace {

// XOR with 0xFF undoes itself, so this one function both makes the stored form of the second file
// and turns it back. A quote, 0x22, is stored as 0xDD, and 0xDD maps back to 0x22.
QByteArray mapped(QByteArray bytes) {
    for (char& b : bytes) b = char(b ^ 0xFF);
    return bytes;
}

// The test macros return from this helper only. After a failed check the test is marked as failed,
// but the calling function goes on. An existing file is emptied and rewritten, and keeps the
// permissions it had.
void write_file(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    QCOMPARE(file.write(bytes), bytes.size());
}

// A file that cannot be opened reads as empty bytes, just like an empty file. Callers that compare
// with expected bytes must make sure that those are not empty themselves.
QByteArray read_file(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

QByteArray fixture(const QString& name) { return read_file(QStringLiteral(ADRIO_TEST_DATA_DIR "/") + name); }

// The fields of the example first file, as written, in order; lines hold 1, 7, 7, 5, 5, 4, 2.
QStringList example_fields() {
    // The tables below count these fields from 1, so position n is index n - 1 here. Numbers are
    // quoted with a leading blank, except the interval at position 5 and the bare flag at position
    // 11.
    return {
        QStringLiteral("\"－アドリオ Ver2.8x 設定ファイルです むやみに編集しないで下さい！－\""),
        QStringLiteral("\" 1\""), QStringLiteral("\"IPアドレス\""), QStringLiteral("\"診断くん\""),
        QStringLiteral("\"500\""), QStringLiteral("\" 1215\""), QStringLiteral("\" 2085\""), QStringLiteral("\" 0\""),
        QStringLiteral("\" 0\""), QStringLiteral("\"C:\\ip.log\""), QStringLiteral("0"), QStringLiteral("\"\""),
        QStringLiteral("\"\""), QStringLiteral("\"\""), QStringLiteral("\"192.0.2.7\""),
        QStringLiteral("\" 0\""), QStringLiteral("\" 0\""), QStringLiteral("\" 0\""), QStringLiteral("\" 0\""),
        QStringLiteral("\" 0\""),
        QStringLiteral("\"Host 1号機\""), QStringLiteral("\"\""), QStringLiteral("\" 0\""), QStringLiteral("\" 0\""),
        QStringLiteral("\"(11-12-2002 / 13:15:12)\""),
        QStringLiteral("\" 0\""), QStringLiteral("\" 0\""), QStringLiteral("\"\""), QStringLiteral("\"\""),
        QStringLiteral("\" 0\""), QStringLiteral("\" 0\""),
    };
}

// Joins the fields with commas by the line lengths, which add up to 31. A shorter list ends early:
// with 30 fields, six lines use 29 and the last line holds the one that is left.
QByteArray first_file_from(const QStringList& fields) {
    static const int line_lengths[] = {1, 7, 7, 5, 5, 4, 2};
    QString text;
    qsizetype at = 0;
    for (int length : line_lengths) {
        if (at >= fields.size()) break;
        text += fields.mid(at, length).join(u',') + QStringLiteral("\r\n");
        at += length;
    }
    return cp932::encode(text);
}

// The third field has a comma inside its quotes, so a reader that splits at every comma finds
// seven fields instead of six. This is the readable form; it has to go through mapped() before it
// is written.
const QByteArray kSecondLine = cp932::encode(
    QStringLiteral("\"ftp.example.jp\",\"利用者\",\"秘密,pw\",\"./\",\"ip.html\",\"Host 1号機\"\r\n"));

// A record with a value other than the default in every field.
Settings everything_changed() {
    // The values are also chosen to come back from a load unchanged, because tests compare the
    // loaded record with this one directly. The interval is a whole number within 100 to 1000, the
    // delay is at its upper limit of 300, and 0.5 and 3000.25 are exact as floats. A text with an
    // ASCII quote or a line break would break those comparisons.
    Settings s;
    s.screen_mode = 2;
    s.copy_template = QStringLiteral("ＨＴＴＰサーバー, 自作");
    s.service_name = QStringLiteral("UGTOP");
    s.poll_interval = QStringLiteral("750");
    s.window_top = 0.5f;
    s.window_left = 3000.25f;
    s.always_on_top = 2;
    s.file_output = 1;
    s.output_file = QStringLiteral("/home/利用者/ip,log.txt");
    s.auto_reload = 1;
    s.mail_from = QStringLiteral("me@example.jp");
    s.mail_to = QStringLiteral("a@example.jp,b@example.jp,c@example.jp");
    s.mail_smtp = QStringLiteral("smtp.example.jp");
    s.on_crt = 1;
    // A negative, a very large and, further down, a fractional value in fields that elsewhere look
    // like plain switches show that these are kept as full numbers and not cut down to 0 or 1.
    s.on_mail = -1.5;
    s.on_web = 1e20;
    s.tray_mode = 1;
    s.menu_alway_tray = 1;
    s.mail_nick = QStringLiteral("自宅サーバー～");
    s.mail_bcc = QStringLiteral("d@example.jp, e@example.jp");
    s.mail_err_chk = 255;
    s.start_delay = 300;
    s.mail_tempfile_on = 1;
    s.ftp_tempfile_on = 0.25;
    s.mail_tempfile = QStringLiteral("/tmp/メール雛形.txt");
    s.ftp_tempfile = QStringLiteral("/tmp/ページ雛形.html");
    s.st_kyousei = 1;
    s.st_ip_copy = 7;
    s.ftp_ip = QStringLiteral("ftp.example.jp");
    s.ftp_id = QStringLiteral("ユーザー");
    s.ftp_pw = QStringLiteral("p@ss,word～秘密");
    s.ftp_dir = QStringLiteral("/public_html/");
    s.ftp_file = QStringLiteral("index.html");
    s.ftp_nick = QStringLiteral("ノート１号");
    return s;
}

// last_ip stays empty on purpose. Saving writes current_ip, and loading hands that same field back
// as last_ip, the address of the previous run.
SharedState state_with(const QString& current_ip, const QString& last_time) {
    SharedState state;
    state.current_ip = current_ip;
    state.last_time = last_time;
    return state;
}

// What the table below expects of the field at a position of the first file, as text.
QString loaded_value(const Settings& s, const SharedState& state, int position) {
    // QString::number() gives doubles with six significant digits, just enough for the table's
    // 99999.5. A position without a case yields a text that matches no expected value, so a new
    // row fails until its case is added here.
    switch (position) {
        case 2: return QString::number(s.screen_mode);
        case 3: return s.copy_template;
        case 5: return s.poll_interval;
        case 6: return QString::number(s.window_top);
        case 7: return QString::number(s.window_left);
        case 8: return QString::number(s.always_on_top);
        case 11: return QString::number(s.auto_reload);
        case 12: return s.mail_from;
        case 15: return state.last_ip;
        case 16: return QString::number(s.on_crt);
        case 23: return QString::number(s.mail_err_chk);
        case 24: return QString::number(s.start_delay);
        default: return QStringLiteral("(position %1 not in the table)").arg(position);
    }
}


// Random texts of the kinds a user types or pastes: quotes, line breaks, commas, blanks, Japanese,
// characters CP932 cannot hold, and the odd control character.
QString random_text(QRandomGenerator& random) {
    // The last character of the pool is an emoji and takes two UTF-16 units. Picking its first
    // half adds the second as well, while picking the second half alone leaves a lone surrogate in
    // the text, which is one more thing CP932 cannot hold.
    static const QString pool = QStringLiteral("aZ09 ,\"\r\n\t\\/.:@-_<>&'%$ｱｶﾞ｡あ漢字髙～－①ＡＢ＂\u3000😀");
    QString text;
    const int length = random.bounded(12);
    for (int i = 0; i < length; ++i) {
        const qsizetype at = random.bounded(static_cast<int>(pool.size()));
        text += pool.at(at);
        if (pool.at(at).isHighSurrogate()) text += pool.at(at + 1);
    }
    // About one text in twenty ends with a zero character, which code that treats the text as a C
    // string would lose.
    if (random.bounded(20) == 0) text += QChar(0);
    return text;
}

// Mixes small whole numbers, values up to half a million either side of zero, and magnitudes from
// tiny fractions up to just under 2^79 with both signs. Infinity and NaN are included because the
// record's fields can hold them.
double random_number(QRandomGenerator& random) {
    switch (random.bounded(6)) {
        case 0: return random.bounded(3);
        case 1: return (random.generateDouble() - 0.5) * 1e6;
        case 2: return std::ldexp(random.generateDouble(), random.bounded(-60, 80));
        case 3: return -std::ldexp(random.generateDouble(), random.bounded(-60, 80));
        case 4: return std::numeric_limits<double>::infinity();
        default: return std::numeric_limits<double>::quiet_NaN();
    }
}

// A quarter of the texts start without a number, the others with 0 to 1199, which reaches past
// both ends of the accepted 100 to 1000. The tails make fractions and mixed texts: 25 with "0.5"
// reads 250.5, and 300 with "ms" is more than a number. One in five gets random text in front.
QString random_interval(QRandomGenerator& random) {
    const QStringList tails = {"", "ms", " ", "0.5", ".49", "abc", "\r\n", ",", "\""};
    QString text = random.bounded(4) == 0 ? QString() : QString::number(random.bounded(1200));
    text += tails.at(random.bounded(static_cast<int>(tails.size())));
    return random.bounded(5) == 0 ? random_text(random) + text : text;
}

// The order of the draws decides what a seed produces, so adding or moving one changes the records
// of an earlier seed. The lists of texts and numbers must match those in as_loaded(), or a field
// is compared without the changes that storing makes to it.
Settings random_settings(QRandomGenerator& random) {
    Settings s;
    for (QString* text : {&s.copy_template, &s.service_name, &s.output_file, &s.mail_from, &s.mail_to,
                          &s.mail_smtp, &s.mail_nick, &s.mail_bcc, &s.mail_tempfile, &s.ftp_tempfile, &s.ftp_ip,
                          &s.ftp_id, &s.ftp_pw, &s.ftp_dir, &s.ftp_file, &s.ftp_nick})
        *text = random_text(random);
    s.poll_interval = random_interval(random);
    for (double* number : {&s.screen_mode, &s.on_crt, &s.on_mail, &s.on_web, &s.menu_alway_tray, &s.mail_tempfile_on,
                           &s.ftp_tempfile_on, &s.st_kyousei, &s.st_ip_copy})
        *number = random_number(random);
    s.window_top = static_cast<float>(random_number(random));
    s.window_left = static_cast<float>(random_number(random));
    for (std::uint8_t* flag : {&s.always_on_top, &s.file_output, &s.auto_reload, &s.tray_mode, &s.mail_err_chk})
        *flag = static_cast<std::uint8_t>(random.bounded(256));
    // The upper bound is exclusive, so the draw covers the whole 16-bit range from -32768 to
    // 32767. Most of these lie outside 0 to 300 and must load as 0.
    s.start_delay = static_cast<std::int16_t>(random.bounded(-32768, 32768));
    return s;
}

// A text as the settings files keep it: escaped, and through CP932 and back.
QString as_stored(const QString& text) { return cp932::decode(cp932::encode(settings_field_writer::storable_text(text))); }

// NaN has no number to read back and becomes 0. Infinity passes through unchanged, so it is
// expected to survive the file.
double number_as_read(double value) { return std::isnan(value) ? 0 : value; }

// What loading gives back of a saved record, field by field, by the rules of the two files.
Settings as_loaded(const Settings& saved) {
    // Starts from a copy, so the fields not touched below, such as the byte flags, are expected
    // back exactly as saved. The interval is worked out from the saved record, since it is not
    // among the texts converted here.
    Settings s = saved;
    for (QString* text : {&s.copy_template, &s.service_name, &s.output_file, &s.mail_from, &s.mail_to,
                          &s.mail_smtp, &s.mail_nick, &s.mail_bcc, &s.mail_tempfile, &s.ftp_tempfile, &s.ftp_ip,
                          &s.ftp_id, &s.ftp_pw, &s.ftp_dir, &s.ftp_file, &s.ftp_nick})
        *text = as_stored(*text);
    for (double* number : {&s.screen_mode, &s.on_crt, &s.on_mail, &s.on_web, &s.menu_alway_tray, &s.mail_tempfile_on,
                           &s.ftp_tempfile_on, &s.st_kyousei, &s.st_ip_copy})
        *number = number_as_read(*number);
    // The negated comparison also catches NaN, for which every comparison is false; a test for <=
    // 0 would let it through. Positive infinity stays.
    for (float* position : {&s.window_top, &s.window_left})
        if (!(*position > 0)) *position = 0;
    if (s.start_delay < 0 || s.start_delay > 300) s.start_delay = 0;
    // The interval: out of 100..1000 it reads "500"; a plain number keeps its whole part; a text
    // that holds more than a number was saved as the whole number the cycle used.
    const QString stored = as_stored(saved.poll_interval);
    // The number is read from the stored form, as the loader sees it, and not from the typed one.
    // Both limits count as inside. For example, "250.9" is a plain number and is cut to 250,
    // "250.6x" is rounded to 251, "250.5 ms" goes to the even 250, and "50ms" is below 100 and
    // reads "500".
    const double value = text_format::leading_number(stored);
    if (value < 100 || value > 1000)
        s.poll_interval = QStringLiteral("500");
    else if (text_format::is_whole_text_a_number(stored))
        s.poll_interval = QString::number(std::trunc(value));
    else
        s.poll_interval = QString::number(text_format::round_half_even(value));
    return s;
}

// The two files of an earlier run. Their bytes are read from the checkout once, here: a test
// that goes on as another user may find the checkout closed to it.
struct OldFiles {
    QByteArray first = fixture("settings_first_example.ini");
    QByteArray second = mapped(kSecondLine);

    void write_into(const QString& folder) const {
        write_file(QDir(folder).filePath(kFirstFileName), first);
        write_file(QDir(folder).filePath(kSecondFileName), second);
    }
    // An unreadable or missing file reads as empty and so counts as not held, provided the old
    // bytes are not empty. on_small_disk_with_old_files() makes sure of that for the first file
    // before it starts.
    bool held_by(const QString& folder) const {
        return read_file(QDir(folder).filePath(kFirstFileName)) == first &&
               read_file(QDir(folder).filePath(kSecondFileName)) == second;
    }
};

// Runs body in a child process on a small disk of its own mounted on folder, which holds the old
// files. 99 when the system allows no such disk.
int on_small_disk_with_old_files(const QString& folder, const OldFiles& old_files, const std::function<int()>& body) {
    // With an empty fixture held_by() would take a lost or emptied first file for an intact one,
    // and a test could pass without checking anything.
    if (old_files.first.isEmpty()) return 98;  // the fixture is missing
    // The number that body returns becomes the outcome. Test macros would record their result in
    // the child, where the parent does not see it, so the checks in a body are plain comparisons
    // with a number for each way to fail. A body must keep clear of 98 and 99.
    return run_in_child([&] {
        QString why;
        // The disk goes on before the old files are written, because a mount hides whatever the
        // folder held until then. At 64 KiB it is quickly filled.
        if (!mount_small_disk(folder, 64 * 1024, &why)) return 99;
        old_files.write_into(folder);
        return body();
    });
}

// The old files become the unprivileged user's, who may write them but not make new files beside
// them in the folder, which stays root's; then this process goes on as that user.
bool continue_as_the_files_owner(const QString& folder) {
    // The order matters: changing the owner of a file and the mode of root's folder needs root, so
    // the switch of user comes last. Mode 0755 lets the other user enter and list the folder but
    // not create a name in it, which also rules out a temporary file beside the old ones.
    for (const QString& name : {settings_file::kFirstFileName, settings_file::kSecondFileName}) {
        if (::chown(QFile::encodeName(QDir(folder).filePath(name)).constData(), kUnprivilegedId, kUnprivilegedId) != 0)
            return false;
    }
    return ::chmod(QFile::encodeName(folder).constData(), 0755) == 0 && become_unprivileged_user();
}

// Gives 0 for a path that cannot be examined, which never equals the 0600 the tests ask for. The
// mask keeps the permission, set-id and sticky bits and drops the file type.
unsigned mode_of(const QString& path) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) return 0;
    return info.st_mode & 07777;
}

// Hidden names are counted too, so a temporary file whose name starts with a dot does not go
// unnoticed.
int entries_in(const QString& folder) {
    return static_cast<int>(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size());
}

}  // namespace

class TestSettingsFile : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The loader refuses both files when the interval is in range but followed by letters, as the
    // row "interval 300 and a letter" further down shows. Saving therefore has to replace such a
    // text by its number, or the next start would lose the whole record.
    void an_interval_that_is_more_than_a_number_is_saved_as_the_cycle_runs_it_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QByteArray>("written");
        QTest::addColumn<QString>("loaded");
        QTest::newRow("300ms") << "300ms" << QByteArray("\"300\"") << "300";
        // 250.5 lies midway between two whole numbers and goes to the even one, 250, while 250.6
        // in the next row is past the middle and goes to 251.
        QTest::newRow("half to even") << "250.5 ms" << QByteArray("\"250\"") << "250";
        QTest::newRow("rounded up") << "250.6x" << QByteArray("\"251\"") << "251";
        QTest::newRow("a line break and more") << "1000\r\nx" << QByteArray("\"1000\"") << "1000";
        // Texts the loader reads as they are keep their bytes.
        QTest::newRow("a plain number") << "750" << QByteArray("\"750\"") << "750";
        // The whole text is a number, so the file keeps the fraction and the loader cuts it off,
        // without rounding. The same 250.9 followed by letters would be saved as 251.
        QTest::newRow("a fraction") << "250.9" << QByteArray("\"250.9\"") << "250";
        QTest::newRow("blanks around") << " 300 " << QByteArray("\" 300 \"") << "300";
        // 50 is below the lower limit, so the loader takes "500" whatever follows the number.
        // Nothing has to be rewritten, and the typed text stays in the file.
        QTest::newRow("too small with letters") << "50ms" << QByteArray("\"50ms\"") << "500";
        QTest::newRow("letters only") << "abc" << QByteArray("\"abc\"") << "500";
    }
    void an_interval_that_is_more_than_a_number_is_saved_as_the_cycle_runs_it() {
        QFETCH(QString, typed);
        QTemporaryDir dir;
        Settings saved = everything_changed();
        saved.poll_interval = typed;
        QCOMPARE(save_settings(dir.path(), saved, SharedState()), QString());
        const QByteArray first = read_file(dir.filePath(kFirstFileName));
        QFETCH(QByteArray, written);
        // The neighbours are part of the search so that the match can only be the interval in its
        // own place, between the service name and the window's top position.
        QVERIFY2(first.contains(",\"UGTOP\"," + written + ",\" 0.5\","), first.constData());

        Settings loaded;
        SharedState state;
        QVERIFY(load_settings(dir.path(), loaded, state));
        QTEST(loaded.poll_interval, "loaded");
        // The interval has been checked just above. Taking it over from the loaded record leaves
        // the comparison to show that the unusual text disturbed no other field.
        Settings expected = saved;
        expected.poll_interval = loaded.poll_interval;
        QCOMPARE(loaded, expected);
    }

    void any_record_the_windows_can_produce_loads_back() {
        // The seed is new on every run, so repeated runs cover different records. A failed check
        // on a loaded value prints the seed and the round; putting that seed in here by hand
        // brings the same record back.
        const quint32 seed = QRandomGenerator::global()->generate();
        QRandomGenerator random(seed);
        QTemporaryDir dir;
        // The rounds share one folder, so from the second on a save also has to replace existing
        // files, with contents that may be longer or shorter than the new ones.
        for (int round = 0; round < 400; ++round) {
            const Settings saved = random_settings(random);
            SharedState saved_state;
            saved_state.current_ip = random_text(random);
            saved_state.last_time = random_text(random);
            const QString context = QStringLiteral("seed %1, round %2").arg(seed).arg(round);
            QCOMPARE(save_settings(dir.path(), saved, saved_state), QString());

            Settings loaded;
            SharedState state;
            QVERIFY2(load_settings(dir.path(), loaded, state), qPrintable(context));
            // The comparison works for records that held NaN only because as_loaded() has already
            // turned it into 0; NaN does not equal even itself. QVERIFY2 is used instead of
            // QCOMPARE to get the seed into the message.
            QVERIFY2(loaded == as_loaded(saved), qPrintable(context));
            QVERIFY2(state.last_ip == as_stored(saved_state.current_ip), qPrintable(context));
            QVERIFY2(state.last_time == as_stored(saved_state.last_time), qPrintable(context));
        }
    }

    void a_full_disk_keeps_both_old_files() {
        QTemporaryDir dir;
        const OldFiles old_files;
        // The old files are on the disk before it is filled, since afterwards there would be no
        // room for them. The body then returns 1 when the save claims success, 2 when an old file
        // has changed and 3 when something was left behind.
        const int outcome = on_small_disk_with_old_files(dir.path(), old_files, [&] {
            fill_disk(dir.path());
            const QString error = save_settings(dir.path(), everything_changed(), SharedState());
            if (error.isEmpty()) return 1;
            if (!old_files.held_by(dir.path())) return 2;
            return entries_in(dir.path()) == 3 ? 0 : 3;  // the two files and the filler, nothing left over
        });
        if (outcome == 99) QSKIP("this system gives the test no mount namespace with a tmpfs");
        QCOMPARE(outcome, 0);
    }

    void a_folder_that_allows_no_new_file_is_written_in_place_data() {
        QTest::addColumn<bool>("disk_full");
        QTest::newRow("room on the disk: written in place") << false;
        QTest::newRow("disk full: never in place") << true;
    }
    void a_folder_that_allows_no_new_file_is_written_in_place() {
        // Only root can give the files to another user while keeping the folder, and without that
        // split the folder could not refuse new files to the very user who may write the old ones.
        if (::geteuid() != 0) QSKIP("the test needs root to make a folder that only denies new files");
        QFETCH(bool, disk_full);
        QTemporaryDir dir;
        const OldFiles old_files;
        const int outcome = on_small_disk_with_old_files(dir.path(), old_files, [&] {
            if (disk_full) fill_disk(dir.path());
            // The disk is filled while the process is still root, because the unprivileged user
            // cannot create the filler file in this folder.
            if (!continue_as_the_files_owner(dir.path())) return 97;
            const Settings saved = everything_changed();
            const QString error = save_settings(dir.path(), saved, SharedState());
            // On a full disk, writing in place would empty an old file and then fail to refill it.
            // The save must report an error and leave both files with their old bytes.
            if (disk_full) return !error.isEmpty() && old_files.held_by(dir.path()) ? 0 : 1;
            Settings loaded;
            SharedState state;
            if (!error.isEmpty() || !load_settings(dir.path(), loaded, state) || !(loaded == saved)) return 2;
            // A file written in place keeps the mode it had, unlike one newly created, so the save
            // has to set 0600 on it separately.
            for (const QString& name : {kFirstFileName, kSecondFileName})
                if (mode_of(dir.filePath(name)) != 0600) return 4;
            return entries_in(dir.path()) == 2 ? 0 : 3;
        });
        if (outcome == 99) QSKIP("this system gives the test no mount namespace with a tmpfs");
        QCOMPARE(outcome, 0);
    }

    void anything_but_a_small_regular_file_is_unreadable_data() {
        QTest::addColumn<QString>("kind");
        // Opening a FIFO for reading normally waits until someone opens it for writing, and nobody
        // does so here. The loader has to refuse it without getting stuck.
        QTest::newRow("a FIFO") << "fifo";
        // Reading /dev/zero never reaches an end, so a loader that reads up to the end of the file
        // would not come back.
        QTest::newRow("a link to /dev/zero") << "zero";
        QTest::newRow("a folder") << "folder";
        QTest::newRow("above 1 MiB") << "large";
        // The one row that loads: a link is judged by what it points to, so settings kept
        // elsewhere and linked into the folder still work.
        QTest::newRow("a link to a regular file") << "link";
    }
    void anything_but_a_small_regular_file_is_unreadable() {
        QFETCH(QString, kind);
        QTemporaryDir dir;
        // The second file stays in good order throughout, so the outcome depends on the first
        // alone. That one is then removed, because a FIFO, link or folder cannot be created under
        // a name already in use.
        OldFiles().write_into(dir.path());
        const QString first = dir.filePath(kFirstFileName);
        const QByteArray first_path = QFile::encodeName(first);
        QFile::remove(first);
        if (kind == "fifo") QCOMPARE(::mkfifo(first_path.constData(), 0600), 0);
        if (kind == "zero") QVERIFY(QFile::link(QStringLiteral("/dev/zero"), first));
        if (kind == "folder") QVERIFY(QDir(dir.path()).mkdir(kFirstFileName));
        // The contents start with a valid example, and further text after field 31 is otherwise
        // accepted. Only the size, over the limit by the length of the example, can make this file
        // unreadable.
        if (kind == "large") write_file(first, fixture("settings_first_example.ini") + QByteArray(kMaxFileBytes, ' '));
        if (kind == "link") {
            write_file(dir.filePath("real.ini"), fixture("settings_first_example.ini"));
            QVERIFY(QFile::link(dir.filePath("real.ini"), first));
        }
        Settings settings;
        SharedState state;
        QCOMPARE(load_settings(dir.path(), settings, state), kind == "link");
    }

    void writes_the_example_first_file_byte_for_byte() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const Settings defaults = Settings::defaults();
        // The address goes in as current_ip, and the checks below expect it back as last_ip.
        // current_ip itself must still be empty after the load, since the file only knows the
        // address of an earlier run.
        QCOMPARE(save_settings(dir.path(), defaults, state_with("192.0.2.7", "(11-12-2002 / 13:15:12)")), QString());

        QCOMPARE(read_file(dir.filePath(kFirstFileName)), fixture("settings_first_example.ini"));
        QCOMPARE(mapped(read_file(dir.filePath(kSecondFileName))),
                 cp932::encode(QStringLiteral("\"\",\"\",\"\",\"./\",\"ip.html\",\"Host 1号機\"\r\n")));

        Settings settings;
        SharedState state;
        QVERIFY(load_settings(dir.path(), settings, state));
        QCOMPARE(settings, defaults);
        QCOMPARE(state.last_ip, QStringLiteral("192.0.2.7"));
        QCOMPARE(state.last_time, QStringLiteral("(11-12-2002 / 13:15:12)"));
        QVERIFY(state.current_ip.isEmpty());
    }

    void save_then_load_gives_back_every_field() {
        QTemporaryDir dir;
        const Settings saved = everything_changed();
        const SharedState saved_state = state_with("203.0.113.9", "(01-02-2003 / 04:05:06)");
        QCOMPARE(save_settings(dir.path(), saved, saved_state), QString());

        const QByteArray first = read_file(dir.filePath(kFirstFileName));
        // Fractions, negative numbers, large numbers and the bare flag in their written forms.
        QVERIFY(first.contains("\" 2\",\"" + cp932::encode(saved.copy_template) + "\",\"UGTOP\",\"750\",\" 0.5\",\" 3000.25\",\" 2\"\r\n"));
        // The output path has a comma inside its quotes, and the 1 after it is the only flag
        // written without quotes or a leading blank.
        QVERIFY(first.contains("\r\n\" 1\",\"" + cp932::encode(saved.output_file) + "\",1,"));
        // The minus sign takes the place of the leading blank that the other numbers have, and
        // 1e20 is written with an exponent instead of all its digits.
        QVERIFY(first.contains("\r\n\" 1\",\"-1.5\",\" 1E+20\",\" 1\",\" 1\"\r\n"));
        QVERIFY(first.contains(",\" 255\",\" 300\",\"(01-02-2003 / 04:05:06)\"\r\n"));
        QVERIFY(first.endsWith("\r\n\" 1\",\" 7\"\r\n"));

        Settings loaded;
        SharedState state;
        QVERIFY(load_settings(dir.path(), loaded, state));
        QCOMPARE(loaded, saved);
        QCOMPARE(state.last_ip, saved_state.current_ip);
        QCOMPARE(state.last_time, saved_state.last_time);
    }

    void converts_and_rejects_fields_data() {
        QTest::addColumn<int>("position");
        QTest::addColumn<QString>("written");
        QTest::addColumn<bool>("loads");
        QTest::addColumn<QString>("value");

        QTest::newRow("changed header") << 1 << "\"設定\"" << true << "";
        QTest::newRow("layout 2") << 2 << "\" 2\"" << true << "2";
        QTest::newRow("layout 2.5") << 2 << "\" 2.5\"" << true << "2.5";
        // An ordinary number field takes the digits in front and ignores the letters. The
        // interval, the byte flags and the start delay are stricter, as their rows below show.
        QTest::newRow("number then letters") << 2 << "\"12ab\"" << true << "12";
        QTest::newRow("empty number field") << 2 << "" << true << "0";
        QTest::newRow("empty text field") << 12 << "" << true << "";
        QTest::newRow("bare text with blanks") << 12 << "  a@b.jp  " << true << "a@b.jp";
        QTest::newRow("text keeps its commas and blanks") << 3 << "\" a, b \"" << true << " a, b ";
        QTest::newRow("after the closing quote is dropped") << 3 << "\"IP\"xyz" << true << "IP";
        // An interval out of range is replaced by "500" and the rest still loads. Both limits, 100
        // and 1000, are themselves accepted.
        QTest::newRow("interval 50") << 5 << "\"50\"" << true << "500";
        QTest::newRow("interval 1001") << 5 << "\"1001\"" << true << "500";
        QTest::newRow("interval 100") << 5 << "\"100\"" << true << "100";
        QTest::newRow("interval 1000") << 5 << "\"1000\"" << true << "1000";
        QTest::newRow("interval 250.9") << 5 << "\"250.9\"" << true << "250";
        QTest::newRow("interval with blanks") << 5 << "\" 300 \"" << true << "300";
        QTest::newRow("interval letters") << 5 << "\"abc\"" << true << "500";
        QTest::newRow("interval 300 and a letter") << 5 << "\"300a\"" << false << "";
        QTest::newRow("negative position") << 6 << "\"-120\"" << true << "0";
        QTest::newRow("position beyond the screen") << 7 << "\" 99999.5\"" << true << "99999.5";
        QTest::newRow("flag 255") << 8 << "\" 255\"" << true << "255";
        QTest::newRow("flag 256") << 8 << "\" 256\"" << false << "";
        QTest::newRow("flag -1") << 8 << "\"-1\"" << false << "";
        QTest::newRow("flag half to even down") << 8 << "\" 2.5\"" << true << "2";
        QTest::newRow("flag half to even up") << 8 << "\" 3.5\"" << true << "4";
        // 255.5 lies between 255 and 256 and goes to the even 256, which no longer fits a byte, so
        // the load fails. In the next row -0.4 rounds to 0 before the range is checked and is
        // therefore accepted.
        QTest::newRow("flag 255.5 rounds to 256") << 8 << "\" 255.5\"" << false << "";
        QTest::newRow("flag -0.4") << 8 << "\"-0.4\"" << true << "0";
        QTest::newRow("flag overflowing exponent") << 23 << "\" 1E999\"" << false << "";
        QTest::newRow("bare flag 1") << 11 << "1" << true << "1";
        QTest::newRow("quoted flag 1") << 11 << "\" 1\"" << true << "1";
        QTest::newRow("previous address") << 15 << "\"203.0.113.1\"" << true << "203.0.113.1";
        QTest::newRow("number with exponent") << 16 << "\" 25E-1\"" << true << "2.5";
        QTest::newRow("delay 300") << 24 << "\" 300\"" << true << "300";
        // The delay is cut to 300 here, unlike the byte flags, which are rounded: 301 would be
        // above the limit and give 0.
        QTest::newRow("delay 300.9") << 24 << "\" 300.9\"" << true << "300";
        QTest::newRow("delay 301") << 24 << "\" 301\"" << true << "0";
        QTest::newRow("delay -5") << 24 << "\"-5\"" << true << "0";
        QTest::newRow("delay empty") << 24 << "" << true << "0";
        // This value fits 16 bits, so it is read and then replaced by 0 for lying outside 0 to
        // 300. 40000 and -32769 below do not fit, and those fail the whole load.
        QTest::newRow("delay 32767") << 24 << "\" 32767\"" << true << "0";
        QTest::newRow("delay -32768") << 24 << "\"-32768\"" << true << "0";
        QTest::newRow("delay 40000") << 24 << "\" 40000\"" << false << "";
        QTest::newRow("delay -32769") << 24 << "\"-32769\"" << false << "";
        QTest::newRow("delay with a letter") << 24 << "\" 12s\"" << false << "";
        QTest::newRow("delay letters") << 24 << "\"abc\"" << false << "";
    }
    void converts_and_rejects_fields() {
        QFETCH(int, position);
        QFETCH(QString, written);
        QFETCH(bool, loads);
        QFETCH(QString, value);

        QTemporaryDir dir;
        QStringList fields = example_fields();
        fields[position - 1] = written;
        write_file(dir.filePath(kFirstFileName), first_file_from(fields));
        write_file(dir.filePath(kSecondFileName), mapped(kSecondLine));

        // Both records are filled with values that differ from the files, so a failed load that
        // had already stored a few fields would show. The caller's settings must change completely
        // or not at all.
        const Settings before = everything_changed();
        const SharedState before_state = state_with("198.51.100.1", "(12-31-2001 / 23:59:59)");
        Settings settings = before;
        SharedState state = before_state;
        QCOMPARE(load_settings(dir.path(), settings, state), loads);
        if (!loads) {
            QCOMPARE(settings, before);
            QCOMPARE(state, before_state);
            return;
        }
        // The header at position 1 is not kept in any field, so for it only the success of the
        // load and the other fields can be checked.
        if (position != 1) QCOMPARE(loaded_value(settings, state, position), value);
        // Every other field is where it belongs.
        if (position != 3) QCOMPARE(settings.copy_template, QStringLiteral("IPアドレス"));
        if (position != 15) QCOMPARE(state.last_ip, QStringLiteral("192.0.2.7"));
        QCOMPARE(state.last_time, QStringLiteral("(11-12-2002 / 13:15:12)"));
        // st_ip_copy is the last field of the first file and was 7 before. Reading 0 here shows
        // that the changed field did not shift the ones after it.
        QCOMPARE(settings.st_ip_copy, 0.0);
        QCOMPARE(settings.ftp_pw, QStringLiteral("秘密,pw"));
        QCOMPARE(state.current_ip, before_state.current_ip);
    }

    void reads_the_layout_of_both_files_data() {
        QTest::addColumn<bool>("has_first");
        QTest::addColumn<QByteArray>("first");
        QTest::addColumn<bool>("has_second");
        QTest::addColumn<QByteArray>("second");  // before the byte mapping
        QTest::addColumn<bool>("loads");

        const QByteArray example = fixture("settings_first_example.ini");
        QByteArray lf_only = example;
        lf_only.replace("\r\n", "\n");
        QByteArray cr_only = example;
        cr_only.replace("\r\n", "\r");
        QByteArray one_line = example;
        // Turning the line ends into commas puts one after the last field as well, and chop()
        // takes that one away so that the line holds exactly 31 fields.
        one_line.replace("\r\n", ",");
        one_line.chop(1);
        const QByteArray thirty = first_file_from(example_fields().mid(0, 30));
        const QByteArray no_final_line_end = example.left(example.size() - 2);
        QByteArray unterminated = example;
        // The example ends with a quote, CR and LF. Without these three bytes field 31 is opened
        // but never closed, which must fail, whereas a missing line end alone is accepted.
        unterminated.chop(3);  // the closing quote of field 31 and the line end

        QTest::newRow("example") << true << example << true << kSecondLine << true;
        // Reading stops after field 31, so the surplus lines, one of them a bare word, do not
        // matter.
        QTest::newRow("further lines after field 31") << true << example + "\"more\",1\r\nrest\r\n" << true
                                                      << kSecondLine << true;
        QTest::newRow("LF line ends") << true << lf_only << true << kSecondLine << true;
        QTest::newRow("CR line ends") << true << cr_only << true << kSecondLine << true;
        QTest::newRow("all fields on one line") << true << one_line << true << kSecondLine << true;
        QTest::newRow("no line end after field 31") << true << no_final_line_end << true << kSecondLine << true;
        QTest::newRow("second file with a spare byte") << true << example << true << kSecondLine + "\x1A" << true;
        QTest::newRow("first file with 30 fields") << true << thirty << true << kSecondLine << false;
        QTest::newRow("field 31 never closes its quote") << true << unterminated << true << kSecondLine << false;
        QTest::newRow("empty first file") << true << QByteArray() << true << kSecondLine << false;
        QTest::newRow("second file with 5 fields")
            << true << example << true << QByteArray("\"a\",\"b\",\"c\",\"d\",\"e\"\r\n") << false;
        // The three rows from here on show that one file without the other counts as no settings
        // at all, however good the present one is.
        QTest::newRow("second file without its first") << false << QByteArray() << true << kSecondLine << false;
        QTest::newRow("first file without its second") << true << example << false << QByteArray() << false;
        QTest::newRow("neither file") << false << QByteArray() << false << QByteArray() << false;
    }
    void reads_the_layout_of_both_files() {
        QFETCH(bool, has_first);
        QFETCH(QByteArray, first);
        QFETCH(bool, has_second);
        QFETCH(QByteArray, second);
        QFETCH(bool, loads);

        QTemporaryDir dir;
        if (has_first) write_file(dir.filePath(kFirstFileName), first);
        if (has_second) write_file(dir.filePath(kSecondFileName), mapped(second));

        const Settings before = everything_changed();
        const SharedState before_state = state_with("198.51.100.1", "(12-31-2001 / 23:59:59)");
        Settings settings = before;
        SharedState state = before_state;
        QCOMPARE(load_settings(dir.path(), settings, state), loads);
        if (loads) {
            // The values checked come from the second file and from the start, the end and the
            // last time of the first, so a layout that shifted the fields would not pass.
            QCOMPARE(settings.ftp_nick, QStringLiteral("Host 1号機"));
            QCOMPARE(settings.service_name, QStringLiteral("診断くん"));
            QCOMPARE(settings.st_ip_copy, 0.0);
            QCOMPARE(state.last_time, QStringLiteral("(11-12-2002 / 13:15:12)"));
        } else {
            QCOMPARE(settings, before);
            QCOMPARE(state, before_state);
        }
        // Reading never changes either file.
        if (has_first) QCOMPARE(read_file(dir.filePath(kFirstFileName)), first);
        if (has_second) QCOMPARE(read_file(dir.filePath(kSecondFileName)), mapped(second));
    }

    void a_failed_save_keeps_the_old_files_data() {
        QTest::addColumn<QString>("blocked");  // the name that cannot be written
        QTest::addColumn<QString>("kept");     // the old file that must stay as it was

        // The two rows swap the roles, because a save writes two files and may fail at either.
        // With the second name blocked, the first file must not have been replaced by the time the
        // error is reported.
        QTest::newRow("first file's name is a folder") << kFirstFileName << kSecondFileName;
        QTest::newRow("second file's name is a folder") << kSecondFileName << kFirstFileName;
    }
    void a_failed_save_keeps_the_old_files() {
        QFETCH(QString, blocked);
        QFETCH(QString, kept);

        QTemporaryDir dir;
        const QByteArray old_first = fixture("settings_first_example.ini");
        const QByteArray old_second = mapped(kSecondLine);
        if (blocked != kFirstFileName) write_file(dir.filePath(kFirstFileName), old_first);
        if (blocked != kSecondFileName) write_file(dir.filePath(kSecondFileName), old_second);
        // A folder already has the name, and a file cannot be put in its place, not even by root.
        // This makes the save fail without any change of permissions.
        QVERIFY(QDir(dir.path()).mkdir(blocked));

        const QString error = save_settings(dir.path(), everything_changed(), SharedState());
        // The message has to name the file that could not be written, so that the user can tell
        // which of the two is the cause.
        QVERIFY2(error.contains(blocked), qPrintable(error));
        QVERIFY(QFileInfo(dir.filePath(blocked)).isDir());
        QCOMPARE(read_file(dir.filePath(kept)), kept == kFirstFileName ? old_first : old_second);
        // No temporary file is left behind.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot).size(), 2);
    }

    void a_save_into_a_folder_that_cannot_exist_fails() {
        QTemporaryDir dir;
        const QString file = dir.filePath("plain-file");
        write_file(file, "unchanged");
        // One path lies in a folder that does not exist, the other uses a plain file as the
        // folder. The checks after the loop show that the save neither creates the missing folder
        // nor touches the plain file.
        for (const QString& folder : {dir.filePath("missing/folder"), file}) {
            const QString error = save_settings(folder, Settings::defaults(), SharedState());
            QVERIFY2(error.contains(kFirstFileName), qPrintable(error));
        }
        QCOMPARE(read_file(file), QByteArray("unchanged"));
        QVERIFY(!QFileInfo::exists(dir.filePath("missing")));
    }

    // The first file holds the mail addresses and servers, the addresses and a typed service
    // URL with its password: it is the owner's alone, as the second file is.
    void both_files_are_owner_only() {
        QTemporaryDir dir;
        // The first pass creates the files and the second replaces ones that others could read,
        // 0644. Taking over the old file's mode on replacing would pass the first and fail the
        // second.
        for (bool replaces_wider_files : {false, true}) {
            if (replaces_wider_files) {
                OldFiles().write_into(dir.path());
                for (const QString& name : {kFirstFileName, kSecondFileName})
                    QVERIFY(::chmod(QFile::encodeName(dir.filePath(name)).constData(), 0644) == 0);
            }
            QCOMPARE(save_settings(dir.path(), everything_changed(), SharedState()), QString());
            for (const QString& name : {kFirstFileName, kSecondFileName}) QCOMPARE(mode_of(dir.filePath(name)), 0600u);
        }
    }

    void the_second_file_is_owner_only_and_never_plain() {
        QTemporaryDir dir;
        const QString second_path = dir.filePath(kSecondFileName);
        const Settings settings = everything_changed();
        for (bool replaces_wider_file : {false, true}) {
            if (replaces_wider_file) {
                write_file(second_path, mapped(kSecondLine));
                QVERIFY(::chmod(QFile::encodeName(second_path).constData(), 0644) == 0);
            }
            QCOMPARE(save_settings(dir.path(), settings, SharedState()), QString());
            struct stat info {};
            QVERIFY(::stat(QFile::encodeName(second_path).constData(), &info) == 0);
            QCOMPARE(info.st_mode & 07777, mode_t(0600));
        }

        // The expected bytes are checked after mapping back, which shows that the stored form is
        // the exact inverse of the CP932 text, with the comma of the password kept inside its
        // quotes.
        const QByteArray stored = read_file(second_path);
        QCOMPARE(mapped(stored), cp932::encode(QStringLiteral(
                                     "\"ftp.example.jp\",\"ユーザー\",\"p@ss,word～秘密\",\"/public_html/\","
                                     "\"index.html\",\"ノート１号\"\r\n")));
        // Neither the password nor any other FTP text is on disk in the clear, in any file.
        const QDir folder(dir.path());
        // Hidden files are included so that a temporary copy left behind by the save is searched
        // as well. The search uses the CP932 bytes, the form in which a readable copy would be
        // written.
        for (const QString& name : folder.entryList(QDir::Files | QDir::Hidden)) {
            const QByteArray content = read_file(folder.filePath(name));
            for (const QString& secret : {settings.ftp_pw, settings.ftp_id, settings.ftp_ip})
                QVERIFY2(!content.contains(cp932::encode(secret)), qPrintable(name));
        }
    }

    void typed_quotes_and_line_breaks_keep_every_field_in_place() {
        // An ASCII quote would end the field and a line break would split the line, so both are
        // replaced on saving: quotes by their full-width form, and CR LF, a lone CR or a lone LF
        // by one blank. The comma stays, as the quotes around the field protect it.
        const QString typed = QStringLiteral("前\"引用\"\r\n次の行\r単独CR\n単独LF, \"\"");
        const QString stored = QStringLiteral("前＂引用＂ 次の行 単独CR 単独LF, ＂＂");

        Settings saved = everything_changed();
        for (QString* text : {&saved.copy_template, &saved.service_name, &saved.output_file, &saved.mail_from,
                              &saved.mail_to, &saved.mail_smtp, &saved.mail_nick, &saved.mail_bcc,
                              &saved.mail_tempfile, &saved.ftp_tempfile, &saved.ftp_ip, &saved.ftp_id,
                              &saved.ftp_pw, &saved.ftp_dir, &saved.ftp_file, &saved.ftp_nick})
            *text = typed;
        // The line break becomes a blank after the number. Blanks around it still leave a plain
        // number, so the interval loads as "750".
        saved.poll_interval = QStringLiteral("750\r\n");
        // The address and the time go through the same replacement as the settings, although a
        // user does not type them.
        const SharedState saved_state = state_with(typed, typed);

        QTemporaryDir dir;
        QCOMPARE(save_settings(dir.path(), saved, saved_state), QString());
        const QByteArray first = read_file(dir.filePath(kFirstFileName));
        // Seven pairs together with seven CR and seven LF in total mean that the only line ends
        // are those of the seven lines, with none left from the typed texts.
        QCOMPARE(first.count("\r\n"), 7);
        QCOMPARE(first.count('\r'), 7);
        QCOMPARE(first.count('\n'), 7);

        Settings expected = saved;
        for (QString* text : {&expected.copy_template, &expected.service_name, &expected.output_file,
                              &expected.mail_from, &expected.mail_to, &expected.mail_smtp, &expected.mail_nick,
                              &expected.mail_bcc, &expected.mail_tempfile, &expected.ftp_tempfile, &expected.ftp_ip,
                              &expected.ftp_id, &expected.ftp_pw, &expected.ftp_dir, &expected.ftp_file,
                              &expected.ftp_nick})
            *text = stored;
        expected.poll_interval = QStringLiteral("750");

        Settings loaded;
        SharedState state;
        QVERIFY(load_settings(dir.path(), loaded, state));
        QCOMPARE(loaded, expected);
        QCOMPARE(state.last_ip, stored);
        QCOMPARE(state.last_time, stored);
    }
};

// Runs the tests with a QCoreApplication and no window system, so they need no display.
QTEST_GUILESS_MAIN(TestSettingsFile)
#include "test_settings_file.moc"

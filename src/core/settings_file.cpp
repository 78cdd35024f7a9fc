/*
 * Turns the settings and part of the shared state into the bytes of two files and back. Loading
 * goes from the file bytes through CP932 decoding and the field reader to a flat list, in which
 * the position decides which member a field belongs to; saving goes the opposite way with the
 * field writer. The second file's bytes are complemented on top of that. A field that is refused
 * fails its whole file, and loading takes effect only when both files have been read.
 */
#include "core/settings_file.h"

#include <QDir>
#include <QStringList>

#include <cmath>
#include <initializer_list>
#include <limits>
#include <optional>

#include "core/cp932.h"
#include "core/file_replacement.h"
#include "core/settings_field_reader.h"
#include "core/settings_field_writer.h"
#include "core/small_file.h"
#include "core/text_format.h"

namespace settings_file {
namespace {

// One header, then lines of 7, 7, 5, 5, 4 and 2 fields as first_file_bytes writes them: 31 in all.
// A field added there needs a new count here and a new index in read_first_file.
constexpr int kFirstFileFields = 31;
constexpr int kSecondFileFields = 6;

const QString kHeader = QStringLiteral("－アドリオ Ver2.8x 設定ファイルです むやみに編集しないで下さい！－");

// The second file's bytes are stored through this mapping; it is its own inverse.
QByteArray map_bytes(QByteArray bytes) {
    // Flips all eight bits: 0x41 becomes 0xBE, and a second pass gives 0x41 again.
    for (char& b : bytes) b = char(~static_cast<unsigned char>(b));
    return bytes;
}

// Never fails: "12abc" gives 12, and a text without a leading number gives 0.
double number_of(const QString& field) { return text_format::leading_number(field); }

// A flag has to fit a byte after rounding: 254.5 rounds to 254 and is kept, 255.5 rounds to 256
// and fails the file, and an empty field is 0.
std::optional<std::uint8_t> flag_of(const QString& field) {
    const double whole = text_format::round_half_even(number_of(field));
    if (!(whole >= 0 && whole <= 255)) return std::nullopt;
    return static_cast<std::uint8_t>(whole);
}

float position_of(const QString& field) {
    const double value = number_of(field);
    if (value < 0) return 0;
    // A finite value beyond the float range would not convert; it stands for "very far".
    if (value > std::numeric_limits<float>::max()) return std::numeric_limits<float>::infinity();
    return static_cast<float>(value);
}

// The range is checked before the rest of the text, so "50abc" becomes "500", while "300abc" is in
// range but not purely a number and fails the file. "300.9" is cut to "300".
std::optional<QString> interval_of(const QString& field) {
    const double value = number_of(field);
    if (value < 100 || value > 1000) return QStringLiteral("500");
    if (!text_format::is_whole_text_a_number(field)) return std::nullopt;
    return QString::number(static_cast<int>(std::trunc(value)));
}

std::optional<std::int16_t> delay_of(const QString& field) {
    if (field.trimmed().isEmpty()) return std::int16_t(0);
    if (!text_format::is_whole_text_a_number(field)) return std::nullopt;
    const double whole = std::trunc(number_of(field));
    // Two limits apply in turn: a value outside 16 bits, such as 40000, fails the file, whereas
    // 301 or -5 fits and is merely replaced by 0.
    if (!(whole >= -32768 && whole <= 32767)) return std::nullopt;
    if (whole < 0 || whole > 300) return std::int16_t(0);
    return static_cast<std::int16_t>(whole);
}

std::optional<QStringList> fields_of(const QByteArray& bytes, int count) {
    return SettingsFieldReader::read(cp932::decode(bytes), count);
}

QByteArray encoded_lines(std::initializer_list<QStringList> lines) {
    QString text;
    // The reader treats a comma and a line end alike, so the grouping into lines is only layout;
    // the order of the fields is what counts.
    for (const QStringList& line : lines) text += line.join(u',') + QStringLiteral("\r\n");
    return cp932::encode(text);
}

// The interval as the loader reads it back. A text that holds more than a number in the range
// the loader keeps would make the whole file unreadable; it is stored as the whole number of
// milliseconds the cycle runs with.
QString storable_interval(const QString& typed) {
    // The check runs on the text with quotes and line breaks already replaced, because that is
    // what the loader will see. The typed text itself is returned, since text() makes the same
    // replacement when writing.
    const QString stored = settings_field_writer::storable_text(typed);
    if (interval_of(stored)) return typed;
    // Reached only with a leading number from 100 to 1000, so "300ms" is stored as "300".
    return QString::number(text_format::round_half_even(number_of(stored)), 'f', 0);
}

}  // namespace

bool read_second_file(const QByteArray& stored_bytes, Settings& settings) {
    const std::optional<QStringList> f = fields_of(map_bytes(stored_bytes), kSecondFileFields);
    if (!f) return false;
    settings.ftp_ip = (*f)[0];
    settings.ftp_id = (*f)[1];
    settings.ftp_pw = (*f)[2];
    settings.ftp_dir = (*f)[3];
    settings.ftp_file = (*f)[4];
    settings.ftp_nick = (*f)[5];
    return true;
}

bool read_first_file(const QByteArray& bytes, Settings& settings, SharedState& state) {
    const std::optional<QStringList> read = fields_of(bytes, kFirstFileFields);
    if (!read) return false;
    const QStringList& f = *read;

    // Everything that can fail is converted before the first assignment below, so a bad field
    // leaves settings and state untouched.
    const auto always_on_top = flag_of(f[7]);
    const auto file_output = flag_of(f[8]);
    const auto auto_reload = flag_of(f[10]);
    const auto tray_mode = flag_of(f[18]);
    const auto mail_err_chk = flag_of(f[22]);
    const auto poll_interval = interval_of(f[4]);
    const auto start_delay = delay_of(f[23]);
    if (!always_on_top || !file_output || !auto_reload || !tray_mode || !mail_err_chk || !poll_interval ||
        !start_delay)
        return false;

    // f[0] is the header line, never examined.
    settings.screen_mode = number_of(f[1]);
    settings.copy_template = f[2];
    settings.service_name = f[3];
    settings.poll_interval = *poll_interval;
    settings.window_top = position_of(f[5]);
    settings.window_left = position_of(f[6]);
    settings.always_on_top = *always_on_top;
    settings.file_output = *file_output;
    settings.output_file = f[9];
    settings.auto_reload = *auto_reload;
    settings.mail_from = f[11];
    settings.mail_to = f[12];
    settings.mail_smtp = f[13];
    state.last_ip = f[14];
    settings.on_crt = number_of(f[15]);
    settings.on_mail = number_of(f[16]);
    settings.on_web = number_of(f[17]);
    settings.tray_mode = *tray_mode;
    settings.menu_alway_tray = number_of(f[19]);
    settings.mail_nick = f[20];
    settings.mail_bcc = f[21];
    settings.mail_err_chk = *mail_err_chk;
    settings.start_delay = *start_delay;
    state.last_time = f[24];
    settings.mail_tempfile_on = number_of(f[25]);
    settings.ftp_tempfile_on = number_of(f[26]);
    settings.mail_tempfile = f[27];
    settings.ftp_tempfile = f[28];
    settings.st_kyousei = number_of(f[29]);
    settings.st_ip_copy = number_of(f[30]);
    return true;
}

QByteArray first_file_bytes(const Settings& s, const SharedState& state) {
    using namespace settings_field_writer;
    // The order must match the indexes in read_first_file: current_ip is field 14 here, for
    // instance, and comes back as state.last_ip. auto_reload goes out without quotes, which the
    // reader accepts just as well.
    return encoded_lines({
        {text(kHeader)},
        {number_text(s.screen_mode), text(s.copy_template), text(s.service_name), text(storable_interval(s.poll_interval)),
         number_text(s.window_top), number_text(s.window_left), number_text(double(s.always_on_top))},
        {number_text(double(s.file_output)), text(s.output_file), bare_number(s.auto_reload), text(s.mail_from),
         text(s.mail_to), text(s.mail_smtp), text(state.current_ip)},
        {number_text(s.on_crt), number_text(s.on_mail), number_text(s.on_web), number_text(double(s.tray_mode)),
         number_text(s.menu_alway_tray)},
        {text(s.mail_nick), text(s.mail_bcc), number_text(double(s.mail_err_chk)), number_text(double(s.start_delay)),
         text(state.last_time)},
        {number_text(s.mail_tempfile_on), number_text(s.ftp_tempfile_on), text(s.mail_tempfile),
         text(s.ftp_tempfile)},
        {number_text(s.st_kyousei), number_text(s.st_ip_copy)},
    });
}

QByteArray second_file_bytes(const Settings& s) {
    using settings_field_writer::text;
    return map_bytes(encoded_lines({
        {text(s.ftp_ip), text(s.ftp_id), text(s.ftp_pw), text(s.ftp_dir), text(s.ftp_file), text(s.ftp_nick)},
    }));
}

bool load_settings(const QString& folder, Settings& settings, SharedState& state) {
    const QDir dir(folder);
    const auto read_all = [&dir](const QString& name) {
        return read_small_regular_file(dir.filePath(name), kMaxFileBytes);
    };

    // Both files are read into copies, so a good second file followed by a bad first one changes
    // nothing for the caller.
    Settings loaded = settings;
    SharedState loaded_state = state;
    const std::optional<QByteArray> second = read_all(kSecondFileName);
    if (!second || !read_second_file(*second, loaded)) return false;
    const std::optional<QByteArray> first = read_all(kFirstFileName);
    if (!first || !read_first_file(*first, loaded, loaded_state)) return false;
    settings = std::move(loaded);
    state = std::move(loaded_state);
    return true;
}

QString save_settings(const QString& folder, const Settings& settings, const SharedState& state) {
    const QDir dir(folder);
    FileReplacement first(dir.filePath(kFirstFileName), FileReplacement::Access::OwnerOnly);
    FileReplacement second(dir.filePath(kSecondFileName), FileReplacement::Access::OwnerOnly);

    // Both files are complete on disk before either replaces its old one; a file left
    // uncommitted is discarded and the old one stays as it was.
    QString error = first.write(first_file_bytes(settings, state));
    if (error.isEmpty()) error = second.write(second_file_bytes(settings));
    // No commit happens unless both writes succeeded. The two commits are separate steps: if the
    // second fails, the first file already has its new content.
    if (error.isEmpty()) error = first.commit();
    if (error.isEmpty()) error = second.commit();
    return error;
}

}  // namespace settings_file

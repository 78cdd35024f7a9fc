/*
 * Keeps what each entry last sent in a small INI file that several processes may change. A change
 * goes through locked(), which takes the mutex and the lock file, reads the file afresh, applies
 * the change and writes the whole file back; plain reads take no file lock. recorded_ holds this
 * store's own results in memory, so they still count when the file could not be written, and
 * latest() chooses between the two. writing_ guards the writers and the held lock, recording_
 * guards recorded_; where both are needed, writing_ is taken first.
 */
#include "ddns/ddns_state.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>

#include <cerrno>
#include <cstring>
#include <utility>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "core/file_replacement.h"
#include "core/small_file.h"

namespace {

constexpr qint64 kMaxFileBytes = 1024 * 1024;
const QString kCommandSection = QStringLiteral("hook");

// Times are stored in UTC and whole seconds, so 12:00:05.700 comes back as 12:00:05, slightly
// earlier than the copy in memory. latest() has to allow for that.
QString time_text(const QDateTime& t) { return t.isValid() ? t.toUTC().toString(Qt::ISODate) : QString(); }
// Text that is not a date gives an invalid time, just as a missing key does.
QDateTime time_of(const QString& text) {
    return text.isEmpty() ? QDateTime() : QDateTime::fromString(text, Qt::ISODate);
}

// A missing section gives empty texts and invalid times, the state of an entry that was never
// sent.
DdnsEntryState entry_of(const QMap<QString, QString>& keys) {
    DdnsEntryState s;
    s.sent_ip = keys.value(QStringLiteral("sent_ip"));
    s.sent_at = time_of(keys.value(QStringLiteral("sent_at")));
    s.sent_for = keys.value(QStringLiteral("sent_for"));
    s.stopped_for = keys.value(QStringLiteral("stopped_for"));
    s.wait_until = time_of(keys.value(QStringLiteral("wait_until")));
    s.failed_at = time_of(keys.value(QStringLiteral("failed_at")));
    s.result_at = time_of(keys.value(QStringLiteral("result_at")));
    s.result = keys.value(QStringLiteral("result"));
    s.result_kind = keys.value(QStringLiteral("result_kind"));
    return s;
}

// The counterpart of entry_of(): a field must appear in both, or it is lost on the next update,
// because update_entry() replaces the whole section with these keys.
QMap<QString, QString> keys_of(const DdnsEntryState& s) {
    QMap<QString, QString> keys;
    const auto put = [&keys](const char* key, const QString& value) {
        // Empty values are left out, so a cleared stop or wait disappears from the file.
        if (!value.isEmpty()) keys.insert(QString::fromLatin1(key), value);
    };
    put("sent_ip", s.sent_ip);
    put("sent_at", time_text(s.sent_at));
    put("sent_for", s.sent_for);
    put("stopped_for", s.stopped_for);
    put("wait_until", time_text(s.wait_until));
    put("failed_at", time_text(s.failed_at));
    put("result_at", time_text(s.result_at));
    put("result", s.result);
    put("result_kind", s.result_kind);
    return keys;
}

// A value is kept on its line: what would break the file's form is dropped.
QString single_line(QString value) {
    // Without this, a server's answer with a line break followed by "[ddns.2]" would be read back
    // as a new section.
    for (QChar& c : value)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f) c = u' ';
    return value.trimmed();
}

// An exclusive flock on the lock file, waited for a bounded time; nothing to take where this
// process holds it already (`held`).
class StateLock {
public:
    StateLock(const QString& path, int wait_ms, bool held) {
        // A flock belongs to the open file, so opening the lock file again would be blocked by
        // this process's own lock. fd_ stays -1 here, and the destructor leaves the outer lock
        // alone.
        if (held) {
            held_ = true;
            return;
        }
        // O_CLOEXEC keeps a program started from here from inheriting the descriptor, which would
        // keep the lock alive after this process closed its own.
        fd_ = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd_ < 0) {
            error_ = QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path), QString::fromLocal8Bit(std::strerror(errno)));
            return;
        }
        QDeadlineTimer deadline(wait_ms);
        // Tried at least once, even with a wait of 0, then every 5 ms until the deadline. An error
        // other than a lock held elsewhere or an interruption ends the wait at once.
        while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
            if ((errno != EWOULDBLOCK && errno != EINTR) || deadline.hasExpired()) {
                error_ = QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path), QStringLiteral("ロックを取れません"));
                return;
            }
            QThread::msleep(5);
        }
        held_ = true;
    }
    ~StateLock() {
        if (fd_ >= 0) ::close(fd_);  // closing lets the lock go
    }
    StateLock(const StateLock&) = delete;
    StateLock& operator=(const StateLock&) = delete;

    bool held() const { return held_; }
    QString error() const { return error_; }
    // The descriptor, for a lock kept beyond this object.
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_ = -1;
    bool held_ = false;
    QString error_;
};

}  // namespace

namespace ddns_state {
// "ddns.1" gives "ddns.1" for IPv4 and "ddns.1/ipv6" for IPv6, so a stop or wait of one family
// does not touch the other.
QString record_of(const QString& section, IpFamily family) {
    // A file from before IPv6 holds IPv4 records under the entries' own names.
    return family == IpFamily::V4 ? section : section + QStringLiteral("/ipv6");
}
}  // namespace ddns_state

namespace ddns_state_text {
// These words are written to the file as result_kind; changing one leaves the old word in files
// that exist already.
QString kind_of(DdnsVerdict verdict) {
    switch (verdict) {
        case DdnsVerdict::Updated: return QStringLiteral("updated");
        case DdnsVerdict::Unchanged: return QStringLiteral("unchanged");
        case DdnsVerdict::Stop: return QStringLiteral("stop");
        case DdnsVerdict::Wait: return QStringLiteral("wait");
        case DdnsVerdict::Retry: return QStringLiteral("retry");
    }
    return {};
}
}  // namespace ddns_state_text

DdnsStateStore::DdnsStateStore(QString data_dir) : data_dir_(std::move(data_dir)) {}

DdnsStateStore::~DdnsStateStore() { release_lock(); }

// Returns an empty text on success, also when the lock is held already, and otherwise the reason.
QString DdnsStateStore::hold_lock(int wait_ms) {
    QMutexLocker guard(&writing_);
    if (held_lock_ >= 0) return {};
    StateLock lock(lock_path(), wait_ms, false);
    if (!lock.held()) return lock.error();
    // The descriptor is taken out before the local object goes, as its destructor would close it
    // and so give up the lock.
    held_lock_ = lock.release();
    return {};
}

// Waits for a write in progress, and does nothing when no lock is held.
void DdnsStateStore::release_lock() {
    QMutexLocker guard(&writing_);
    if (held_lock_ >= 0) ::close(held_lock_);
    held_lock_ = -1;
}

QString DdnsStateStore::path() const { return QDir(data_dir_).filePath(QString::fromLatin1(kFileName)); }
QString DdnsStateStore::lock_path() const { return QDir(data_dir_).filePath(QString::fromLatin1(kLockName)); }

DdnsStateStore::Sections DdnsStateStore::read() const {
    Sections sections;
    const std::optional<QByteArray> bytes = read_small_regular_file(path(), kMaxFileBytes);
    // Without readable content the state is simply empty, as on a first run.
    if (!bytes) return sections;
    QString current;
    for (const QByteArray& raw : bytes->split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty() || line.startsWith(u'#') || line.startsWith(u';')) continue;
        if (line.startsWith(u'[') && line.endsWith(u']')) {
            current = line.mid(1, line.size() - 2).trimmed();
            continue;
        }
        const qsizetype equals = line.indexOf(u'=');
        // Skips lines before the first section, without an equals sign or with nothing in front of
        // it.
        if (current.isEmpty() || equals <= 0) continue;
        // The first equals sign divides the line, so "result = a=b" has the value "a=b". Of a
        // repeated key the last value stays, and sections of the same name are merged.
        sections[current].insert(line.left(equals).trimmed(), line.mid(equals + 1).trimmed());
    }
    return sections;
}

// Writes the sections as given, so those of other entries survive a change. Comments and lines
// that read() skips do not.
QString DdnsStateStore::write(const Sections& sections) const {
    QByteArray text = "# adrio: what each dynamic DNS entry last sent. Written by the program.\n";
    for (auto section = sections.cbegin(); section != sections.cend(); ++section) {
        if (section.value().isEmpty()) continue;
        text += "\n[" + single_line(section.key()).toUtf8() + "]\n";
        for (auto key = section.value().cbegin(); key != section.value().cend(); ++key)
            text += key.key().toUtf8() + " = " + single_line(key.value()).toUtf8() + '\n';
    }
    FileReplacement file(path(), FileReplacement::Access::OwnerOnly);
    QString error = file.write(text);
    // Committed only after all of the text was written without error.
    if (error.isEmpty()) error = file.commit();
    return error;
}

// A text returned by `change` is a refusal and leaves the file untouched. `change` runs with both
// the mutex and the file lock held.
QString DdnsStateStore::locked(const std::function<QString(Sections&)>& change) {
    QMutexLocker guard(&writing_);
    StateLock lock(lock_path(), kLockWaitMs, held_lock_ >= 0);
    if (!lock.held()) return lock.error();
    // Read after the lock is taken, so that what another process wrote in the meantime is kept.
    Sections sections = read();
    const QString refusal = change(sections);
    if (!refusal.isEmpty()) return refusal;
    return write(sections);
}

DdnsEntryState DdnsStateStore::entry(const QString& section) const {
    return latest(section, entry_of(read().value(section)));
}

// What this store recorded, unless the file holds a later result (of another program).
DdnsEntryState DdnsStateStore::latest(const QString& section, const DdnsEntryState& on_file) const {
    QMutexLocker guard(&recording_);
    const auto recorded = recorded_.constFind(section);
    // A recorded state without a result time cannot be compared, so the file's state counts.
    if (recorded == recorded_.cend() || !recorded->result_at.isValid()) return on_file;
    // Must be strictly later: the file's copy of our own result is cut to whole seconds and so
    // never later than the one in memory.
    if (on_file.result_at.isValid() && on_file.result_at > recorded->result_at) return on_file;
    return *recorded;
}

QString DdnsStateStore::command_ip() const {
    return read().value(kCommandSection).value(QStringLiteral("last_ip"));
}

QString DdnsStateStore::command_ip6() const {
    return read().value(kCommandSection).value(QStringLiteral("last_ip6"));
}

// Applies `change` to the latest state and keeps the outcome in memory first, then on file. A
// returned error therefore means that the file was not updated, not that the result is lost.
QString DdnsStateStore::update_entry(const QString& section, const std::function<void(DdnsEntryState&)>& change) {
    const auto record = [&](DdnsEntryState& state) {
        change(state);
        // Taken after `change` has run, so the caller's function never runs under this mutex.
        QMutexLocker guard(&recording_);
        recorded_.insert(section, state);
    };
    bool recorded = false;
    const QString error = locked([&](Sections& sections) {
        DdnsEntryState state = latest(section, entry_of(sections.value(section)));
        record(state);
        // Set before the write, so a failed write does not lead to `change` being applied a second
        // time below.
        recorded = true;
        sections[section] = keys_of(state);
        return QString();
    });
    // Without the lock the file stays as it is, and what was recorded holds here all the same.
    if (!recorded) {
        DdnsEntryState state = entry(section);
        record(state);
    }
    return error;
}

// Leaves the last IPv6 address as it was.
QString DdnsStateStore::set_command_ip(const QString& ip) {
    return locked([&](Sections& sections) {
        sections[kCommandSection].insert(QStringLiteral("last_ip"), ip);
        return QString();
    });
}

// Both addresses go out in one write, so another process cannot change the file between the two.
QString DdnsStateStore::set_command_ips(const QString& ip, const QString& ip6) {
    return locked([&](Sections& sections) {
        sections[kCommandSection].insert(QStringLiteral("last_ip"), ip);
        sections[kCommandSection].insert(QStringLiteral("last_ip6"), ip6);
        return QString();
    });
}

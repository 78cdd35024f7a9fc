/*
 * Keeps the last IPv6 address and its origin in a small INI file. load() checks the address before
 * it touches the state, and save() writes the same two keys.
 */
#include "acquisition/ipv6_state_file.h"

#include <QDir>
#include <QFile>

#include "acquisition/reply_address.h"
#include "core/file_replacement.h"
#include "core/ini_text.h"
#include "core/small_file.h"

namespace ipv6_state_file {
namespace {

constexpr qint64 kMostBytes = 4096;
const QString kAddress = QStringLiteral("address");
const QString kOrigin = QStringLiteral("origin");

QString path_in(const QString& folder) { return QDir(folder).filePath(kFileName); }

}  // namespace

void load(const QString& folder, Ipv6State& state) {
    const std::optional<QByteArray> bytes = read_small_regular_file(path_in(folder), kMostBytes);
    if (!bytes) return;
    const IniText ini = IniText::parse(*bytes);
    const std::optional<QString> address = ini.value(QString(), kAddress);
    if (!address) return;
    QString current;
    // An empty value records that there was no address, whereas a missing key means that nothing
    // was recorded.
    if (!address->isEmpty()) {
        const std::optional<QString> checked = reply_address::checked_ipv6(*address);
        if (!checked) return;
        current = *checked;
    }
    state.recorded = true;
    // Setting both alike keeps has_change() from taking the loaded address for a change.
    state.current = state.previous = current;
    state.origin = ini.value(QString(), kOrigin).value_or(QString()).left(64);
    state.missing_cycles = 0;
}

QString save(const QString& folder, const Ipv6State& state) {
    IniText ini;
    ini.set(QString(), kAddress, state.current);
    ini.set(QString(), kOrigin, state.origin);
    FileReplacement file(path_in(folder));
    QString error = file.write(ini.bytes());
    // The replacement is committed only after a complete write, so a failed write is reported
    // without it.
    if (error.isEmpty()) error = file.commit();
    return error;
}

void forget(const QString& folder) { QFile::remove(path_in(folder)); }

}  // namespace ipv6_state_file

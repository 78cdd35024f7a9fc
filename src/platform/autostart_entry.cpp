#include "platform/autostart_entry.h"

#include "platform/config_home.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringList>

namespace {

// Creates each missing folder of the path, readable by the user alone.
QString make_folders(const QString& path) {
    const QString failed = config_home::make_private_folder(path);
    if (failed.isEmpty()) return QString();
    if (QFileInfo::exists(failed))
        return QStringLiteral("%1 はフォルダではありません。").arg(QDir::toNativeSeparators(failed));
    return QStringLiteral("フォルダ %1 を作れません。").arg(QDir::toNativeSeparators(failed));
}

// One argument of an Exec command, quoted and escaped for launchers.
QString quote_exec_argument(const QString& argument) {
    QString quoted = QStringLiteral("\"");
    for (const QChar c : argument) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\') quoted += u'\\';
        if (c == u'%') quoted += u'%';  // a lone % would begin a field code
        quoted += c;
    }
    return quoted + u'"';
}

// The Exec command that starts the program, before the escapes of a string value.
QString exec_command(const QString& program_path) {
    const QString quoted = quote_exec_argument(program_path);
    if (!program_path.contains(u'%')) return quoted;
    // Launchers look the program up before they turn %% back into %, so a program whose path
    // holds one is not found by its own name. The shell starts it instead; the path reaches
    // it as $0, never as a part of the command.
    return QStringLiteral("/bin/sh -c \"exec \\\"\\$0\\\"\" ") + quoted;
}

// The escapes of a string value in a desktop entry file.
QString escape_string_value(const QString& value) {
    QString escaped;
    for (const QChar c : value) {
        switch (c.unicode()) {
            case u'\\': escaped += QStringLiteral("\\\\"); break;
            case u'\n': escaped += QStringLiteral("\\n"); break;
            case u'\t': escaped += QStringLiteral("\\t"); break;
            case u'\r': escaped += QStringLiteral("\\r"); break;
            default: escaped += c;
        }
    }
    return escaped;
}

}  // namespace

AutostartEntry::AutostartEntry(QString program_path, QString config_dir)
    : program_path_(std::move(program_path)), config_dir_(std::move(config_dir)) {}

QString AutostartEntry::default_config_dir() { return config_home::folder(); }

QString AutostartEntry::folder() const { return QDir(config_dir_).filePath(QStringLiteral("autostart")); }

QString AutostartEntry::path() const { return QDir(folder()).filePath(kFileName); }

QString AutostartEntry::write() const {
    if (const QString error = make_folders(folder()); !error.isEmpty()) return error;
    QSaveFile file(path());
    if (!file.open(QIODevice::WriteOnly)) return file.errorString();
    const QByteArray bytes = contents().toUtf8();
    if (file.write(bytes) != bytes.size() || !file.flush() || file.error() != QFileDevice::NoError) {
        const QString error = file.errorString();
        file.cancelWriting();
        return error;
    }
    if (!file.commit()) return file.errorString();
    return QString();
}

QString AutostartEntry::contents() const {
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=アドリオ\n"
                          "TryExec=") +
           escape_string_value(program_path_) + QStringLiteral("\nExec=") +
           escape_string_value(exec_command(program_path_)) +
           QStringLiteral("\n"
                          "Icon=adrio\n"
                          "X-GNOME-Autostart-enabled=true\n");
}

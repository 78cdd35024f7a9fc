/*
 * Prepares a QProcess to run a program that cannot write into one folder, without starting it.
 * prepare() first tries a wrapped command that mounts the folder read-only, and falls back to
 * changing its permissions. The object must outlive the program in the second case, because the
 * destructor gives the write bit back.
 */
#include "support/read_only_folder.h"

#include <QFile>

#include <utility>

#include <unistd.h>

#include "support/unshare.h"

namespace {

constexpr QFileDevice::Permissions kReadAndEnter =
    QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup | QFileDevice::ExeGroup |
    QFileDevice::ReadOther | QFileDevice::ExeOther;

}  // namespace

ReadOnlyFolder::ReadOnlyFolder(QString folder) : folder_(std::move(folder)) {}

ReadOnlyFolder::~ReadOnlyFolder() {
    // Goes from 0555 to 0755, so that the owner can delete the folder's contents again.
    if (bits_removed_) QFile::setPermissions(folder_, kReadAndEnter | QFileDevice::WriteOwner);
}

bool ReadOnlyFolder::prepare(QProcess& process, const QString& program, const QStringList& arguments) {
    // The bind comes first because a bind remount needs the folder to be a mount point; it then
    // makes that mount alone read-only.
    const QStringList command = offline_command(
        program, arguments, QStringLiteral(R"(mount --bind "$1" "$1" && mount -o remount,bind,ro "$1")"), folder_);
    if (!command.isEmpty()) {
        process.setProgram(command.first());
        process.setArguments(command.mid(1));
        network_cut_ = true;
        return true;
    }
    if (::geteuid() == 0) {
        why_not_ = QStringLiteral("unshare -rmn is not available, and root may write into any folder");
        return false;
    }
    if (!QFile::setPermissions(folder_, kReadAndEnter)) {
        why_not_ = QStringLiteral("could not take the write bits off ") + folder_;
        return false;
    }
    bits_removed_ = true;
    process.setProgram(program);
    process.setArguments(arguments);
    return true;
}

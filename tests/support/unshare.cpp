/*
 * Tries out which namespaces unshare(1) can make on this machine and builds the strongest
 * isolating command line they allow, or an empty list.
 */
#include "support/unshare.h"

#include <QProcess>

bool unshare_works(const QStringList& options) {
    QProcess probe;
    probe.start(QStringLiteral("unshare"), options + QStringList{QStringLiteral("true")});
    // A missing unshare fails here as well, since waitForFinished() is false for a program that
    // never started.
    return probe.waitForFinished() && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0;
}

QStringList offline_command(const QString& program, const QStringList& arguments, const QString& prelude,
                            const QString& prelude_folder) {
    // Static, so the probes run once per test program.
    static const bool with_mounts = unshare_works({QStringLiteral("-rmn")});
    static const bool network_only = with_mounts || unshare_works({QStringLiteral("-rn")});
    if (with_mounts) {
        const QString script = (prelude.isEmpty() ? QString() : prelude + QStringLiteral(" && ")) +
                               QStringLiteral("mount --bind /dev/null /etc/resolv.conf && shift && exec \"$@\"");
        // The second "sh" becomes $0 and the folder $1; `shift` drops the folder, leaving "$@" as
        // the program and its arguments.
        return QStringList{QStringLiteral("unshare"), QStringLiteral("-rmn"), QStringLiteral("sh"),
                           QStringLiteral("-c"),      script,                 QStringLiteral("sh"),
                           prelude_folder,            program} +
               arguments;
    }
    if (network_only && prelude.isEmpty())
        return QStringList{QStringLiteral("unshare"), QStringLiteral("-rn"), program} + arguments;
    return {};
}

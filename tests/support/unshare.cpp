#include "support/unshare.h"

#include <QProcess>

bool unshare_works(const QStringList& options) {
    QProcess probe;
    probe.start(QStringLiteral("unshare"), options + QStringList{QStringLiteral("true")});
    return probe.waitForFinished() && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0;
}

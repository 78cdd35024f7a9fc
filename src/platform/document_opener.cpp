#include "platform/document_opener.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QUrl>

#include <memory>

#include "platform/platform.h"

namespace {

// Web addresses go to the browser as they are; everything else names a local file.
bool is_web_address(const QString& document) {
    const QString scheme = QUrl(document).scheme();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

// The opener's exit status for a file that is not there.
constexpr int kOpenerFileMissing = 2;

int result_of_exit(QProcess::ExitStatus status, int code) {
    if (status != QProcess::NormalExit) return Platform::kOpenNoAssociation;
    if (code == 0) return Platform::kOpened;
    if (code == kOpenerFileMissing) return Platform::kOpenFileNotFound;
    // No program for the document, or the one found refused it.
    return Platform::kOpenNoAssociation;
}

}  // namespace

DocumentOpener::DocumentOpener(QObject* parent) : QObject(parent) {}

void DocumentOpener::open(const QString& document, Done done) {
    QString argument = document;
    if (!is_web_address(document)) {
        const QFileInfo file(document);
        if (!file.absoluteDir().exists()) return done(Platform::kOpenPathNotFound);
        if (!file.exists()) return done(Platform::kOpenFileNotFound);
        argument = file.absoluteFilePath();
    }

    // Not a child of the opener: a program that outlives it (a browser the opener waits for)
    // is left running rather than killed.
    auto* process = new QProcess;
    process->setProgram(QString::fromLatin1(kOpenerProgram));
    process->setArguments({argument});
    process->setStandardInputFile(QProcess::nullDevice());
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    // Whichever of the two signals comes first tells the result; the other finds it told.
    auto told = std::make_shared<bool>(false);
    auto tell = [told, done](int result) {
        if (*told) return;
        *told = true;
        done(result);
    };
    connect(process, &QProcess::finished, this,
            [tell](int code, QProcess::ExitStatus status) { tell(result_of_exit(status, code)); });
    connect(process, &QProcess::errorOccurred, this, [tell, process](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            tell(Platform::kOpenNoAssociation);
            process->deleteLater();
        }
    });
    connect(process, &QProcess::finished, process, &QObject::deleteLater);
    process->start();
}

#include "net/curl_loader.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPluginLoader>

namespace {

// In a folder of its own below the program folder, as the program's other plugins.
const QString kPluginName = QStringLiteral("plugins/adrio-curl.so");

struct Loaded {
    CurlService* service = nullptr;
    QString error;
};

Loaded load() {
    Loaded loaded;
    const QString path = QDir(QCoreApplication::applicationDirPath()).filePath(kPluginName);
    if (!QFileInfo(path).isFile()) {
        loaded.error = QStringLiteral("%1 is missing").arg(path);
        return loaded;
    }
    QPluginLoader loader(path);
    // The dynamic loader names the library or symbol that is missing.
    if (!loader.load()) {
        loaded.error = loader.errorString();
        return loaded;
    }
    QObject* instance = loader.instance();
    // It lives as long as the program, so it belongs to the main thread whichever thread asked first.
    if (instance != nullptr && QCoreApplication::instance() != nullptr)
        instance->moveToThread(QCoreApplication::instance()->thread());
    loaded.service = qobject_cast<CurlService*>(instance);
    if (loaded.service == nullptr) {
        loaded.error = instance == nullptr ? loader.errorString()
                                           : QStringLiteral("%1 does not offer %2")
                                                 .arg(loader.fileName(), QLatin1String(ADRIO_CURL_SERVICE_IID));
    } else if (const QString why = loaded.service->unavailable(); !why.isEmpty()) {
        loaded.service = nullptr;
        loaded.error = why;
    }
    return loaded;
}

const Loaded& loaded() {
    static const Loaded once = load();
    return once;
}

}  // namespace

namespace curl_loader {

CurlService* service() { return loaded().service; }

QString load_error() { return loaded().error; }

}  // namespace curl_loader

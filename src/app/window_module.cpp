#include "app/window_module.h"

#include <QDir>
#include <QFile>

#include <cstdio>

#include <dlfcn.h>

#include "app/data_folder.h"

namespace window_module {

int run(int& argc, char** argv) {
    const QByteArray path = QFile::encodeName(QDir(data_folder::program_folder()).filePath(QLatin1String(kPath)));
    // Global, as if the program linked it: Qt's own plugins and look-ups by name see the window
    // system's libraries. Never unloaded: the application's state ends with the process.
    void* module = ::dlopen(path.constData(), RTLD_NOW | RTLD_GLOBAL);
    const Entry entry = module ? reinterpret_cast<Entry>(::dlsym(module, kEntry)) : nullptr;
    if (!entry) {
        std::fprintf(stderr, "adrio: %s: %s\n",
                     QStringLiteral("ウィンドウの部品を読み込めません").toLocal8Bit().constData(), ::dlerror());
        return 1;
    }
    return entry(&argc, argv);
}

}  // namespace window_module

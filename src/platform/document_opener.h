#pragma once

#include <QObject>
#include <QString>

#include <functional>

// Opens a local file (an absolute path) or a web address with the desktop's opener program,
// which finds the program associated with it. The opener runs in the background; what it
// reported arrives later through the callback, on the event loop. A missing file or folder is
// reported at once, without running anything.
class DocumentOpener final : public QObject {
    Q_OBJECT
public:
    using Done = std::function<void(int result)>;

    // The program run with the document as its one argument, found on the PATH.
    static constexpr const char* kOpenerProgram = "xdg-open";

    explicit DocumentOpener(QObject* parent = nullptr);
    // The result is one of Platform's opening results. It is not called once the opener is
    // gone; a program still running then goes on running.
    void open(const QString& document, Done done);
};

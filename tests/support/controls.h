#pragma once

#include <QString>
#include <QWidget>
#include <QtGlobal>

// The control of that name inside `window`; the test fails hard without it.
template <typename W>
W* control(const QWidget* window, const char* name) {
    W* found = window != nullptr ? window->findChild<W*>(QString::fromLatin1(name)) : nullptr;
    if (found == nullptr) qFatal("no control %s", name);
    return found;
}

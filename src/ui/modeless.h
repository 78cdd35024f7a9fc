#pragma once

#include <QPointer>
#include <QWidget>

// A modeless window that exists at most once: opening it while it is open only brings it
// forward; closing deletes it, and the next opening builds it afresh. A window that is closing
// (hidden, its deletion still pending) counts as closed.
template <typename Window, typename Make>
Window* open_once(QPointer<Window>& slot, Make&& make) {
    if (!slot.isNull() && slot->isVisible()) {
        slot->raise();
        slot->activateWindow();
        return slot.data();
    }
    Window* window = make();
    window->setAttribute(Qt::WA_DeleteOnClose);
    slot = window;
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}

// The window in the slot, or nothing once it is closing or gone.
template <typename Window>
Window* if_open(const QPointer<Window>& slot) {
    return slot.isNull() || slot->is_closing() ? nullptr : slot.data();
}

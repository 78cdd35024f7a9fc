#pragma once

#include <QPointer>
#include <QWidget>

// The window in the slot, or nothing once it is closing or gone.
template <typename Window>
Window* if_open(const QPointer<Window>& slot) {
    return slot.isNull() || slot->is_closing() ? nullptr : slot.data();
}

// A modeless window that exists at most once (a ModelessDialog): opening it while it is open
// only brings it forward; closing deletes it, and the next opening builds it afresh. A window
// that is closing, its deletion still pending, counts as closed.
template <typename Window, typename Make>
Window* open_once(QPointer<Window>& slot, Make&& make) {
    Window* window = if_open(slot);
    if (window == nullptr) {
        window = make();
        slot = window;
        window->show();
    }
    window->raise();
    window->activateWindow();
    return window;
}

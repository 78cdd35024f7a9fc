#pragma once

#include "platform/platform.h"

// The busy cursor over the program's windows for as long as the guard lives.
class BusyCursor final {
public:
    explicit BusyCursor(Platform& platform) : platform_(platform) { platform_.show_busy_cursor(); }
    ~BusyCursor() { platform_.restore_cursor(); }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;

private:
    Platform& platform_;
};

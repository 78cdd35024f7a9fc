#pragma once

#include <QString>

#include <functional>

// What the desktop notices do in the rest of the program.
struct NoticeLinks {
    std::function<void(const QString& message)> log;  // a line for the communication log
    std::function<void(const QString& address)> copy;  // コピー: the address in the copy form
    std::function<void()> show_main_window;           // 開く
};

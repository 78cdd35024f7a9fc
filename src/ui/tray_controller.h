#pragma once

#include <QString>

#include <functional>

struct AppContext;
class Platform;
class QWidget;
class TrayIcon;

// Entering and leaving the tray: tray_mode, the main window's visibility and the icon.
// Where the desktop has no system tray, a hidden window could never be reached again, so the
// window is minimised instead of hidden; everything else stays the same.
class TrayController final {
public:
    TrayController(AppContext& ctx, Platform& platform, QWidget& main_window, TrayIcon& icon,
                   std::function<void()> start_acquisition);

    // Start-up: in the tray when tray_mode or menu_alway_tray is 1, otherwise on screen.
    void place_at_start_up();
    // menu_tray: tray_mode 1, window away, icon added, and a new acquisition.
    void enter_tray_from_menu();
    // tray_tray: window away and icon added; tray_mode stays.
    void hide_again();
    // Left button on the icon, or tray_main.
    void leave_tray();
    // A new tooltip and the first menu line, as the acquisition reports its state.
    void refresh(const QString& tooltip, const QString& tray_ip_caption);
    // Shutdown: the icon goes whatever the state.
    void remove_icon();
    // Shows the main window and brings it forward, without looking at tray_mode; a window
    // minimised in place of the tray comes back to its normal size.
    void show_window();

    TrayIcon& icon() { return icon_; }

private:
    void put_window_away();

    AppContext& ctx_;
    Platform& platform_;
    QWidget& main_window_;
    TrayIcon& icon_;
    std::function<void()> start_acquisition_;
};

/*
 * Moves the program between the tray and the screen, keeping tray_mode, the main window and the
 * icon in step. Menu and icon signals lead to the same few methods, which share put_window_away()
 * and show_window().
 */
#include "ui/tray_controller.h"

#include <QAction>
#include <QWidget>

#include "core/app_context.h"
#include "platform/platform.h"
#include "ui/tray_icon.h"

TrayController::TrayController(AppContext& ctx, Platform& platform, QWidget& main_window, TrayIcon& icon,
                               std::function<void()> start_acquisition)
    : ctx_(ctx),
      platform_(platform),
      main_window_(main_window),
      icon_(icon),
      start_acquisition_(std::move(start_acquisition)) {
    // The controller is no QObject, so the main window stands in as context and the connections
    // end with it. The lambdas use the controller, which must therefore live as long as signals
    // can arrive.
    QObject::connect(&icon_, &TrayIcon::leave_requested, &main_window_, [this] { leave_tray(); });
    QObject::connect(icon_.tray_main(), &QAction::triggered, &main_window_, [this] { leave_tray(); });
    QObject::connect(icon_.tray_tray(), &QAction::triggered, &main_window_, [this] { hide_again(); });
}

void TrayController::place_at_start_up() {
    if (ctx_.settings.menu_alway_tray == 1) ctx_.settings.tray_mode = 1;
    if (ctx_.settings.tray_mode == 1) {
        put_window_away();
        icon_.add();
    } else {
        main_window_.show();
        icon_.remove();
        // Values other than 1 also end up here and are brought back to 0.
        ctx_.settings.tray_mode = 0;
    }
}

void TrayController::enter_tray_from_menu() {
    ctx_.settings.tray_mode = 1;
    put_window_away();
    icon_.add();
    // Started last, with the window away and tray_mode already at 1.
    if (start_acquisition_) start_acquisition_();
}

void TrayController::hide_again() {
    put_window_away();
    icon_.add();
}

void TrayController::leave_tray() {
    show_window();
    icon_.remove();
    ctx_.settings.tray_mode = 0;
}

void TrayController::refresh(const QString& tooltip, const QString& tray_ip_caption) {
    icon_.refresh(tooltip);
    icon_.set_tray_ip_caption(tray_ip_caption);
}

void TrayController::remove_icon() { icon_.remove(); }

void TrayController::put_window_away() {
    if (platform_.system_tray_available())
        main_window_.hide();
    else
        main_window_.showMinimized();
}

void TrayController::show_window() {
    // show() alone would leave a minimised window minimised.
    if (main_window_.isMinimized())
        main_window_.showNormal();
    else
        main_window_.show();
    main_window_.raise();
    main_window_.activateWindow();
}

#include "platform/platform.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QMessageBox>
#include <QSystemTrayIcon>
#include <QWidget>
#include <QtGui/qguiapplication_platform.h>

#if QT_CONFIG(xcb)
#include <xcb/xcb.h>
#endif

namespace {

// Sends what Qt has queued for the window system, without reading or handling any event.
void flush_window_system() {
#if QT_CONFIG(xcb)
    // Other platforms may answer for X11 too, without a connection of their own.
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (x11 != nullptr && x11->connection() != nullptr) xcb_flush(x11->connection());
#endif
}

}  // namespace

Platform::Answer DesktopPlatform::message_box(QWidget* parent, Icon icon, const QString& title,
                                              const QString& text, Buttons buttons) {
    QMessageBox box(parent);
    switch (icon) {
        case Icon::None: box.setIcon(QMessageBox::NoIcon); break;
        case Icon::Information: box.setIcon(QMessageBox::Information); break;
        case Icon::Warning: box.setIcon(QMessageBox::Warning); break;
        case Icon::Critical: box.setIcon(QMessageBox::Critical); break;
        case Icon::Question: box.setIcon(QMessageBox::Question); break;
    }
    box.setWindowTitle(title);
    // Some texts carry what a server sent: never read as markup.
    box.setTextFormat(Qt::PlainText);
    QString shown = text;
    shown.replace(u'\r', u'\n');
    box.setText(shown);
    if (buttons == Buttons::YesNo) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        // The buttons speak the language of the rest of the program.
        box.button(QMessageBox::Yes)->setText(QStringLiteral("はい(&Y)"));
        box.button(QMessageBox::No)->setText(QStringLiteral("いいえ(&N)"));
        box.setDefaultButton(QMessageBox::Yes);
        return box.exec() == QMessageBox::Yes ? Answer::Yes : Answer::No;
    }
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
    return Answer::Ok;
}

void DesktopPlatform::beep() { QApplication::beep(); }

void DesktopPlatform::set_clipboard_text(const QString& text) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(text);
}

QString DesktopPlatform::clipboard_text() const { return QGuiApplication::clipboard()->text(); }

void DesktopPlatform::set_topmost(QWidget* window, bool topmost) {
    if (window->testAttribute(Qt::WA_WState_Created) &&
        window->windowFlags().testFlag(Qt::WindowStaysOnTopHint) == topmost)
        return;
    // Changing a window flag hides the window; show it again if it was on screen.
    const bool visible = window->isVisible();
    window->setWindowFlag(Qt::WindowStaysOnTopHint, topmost);
    if (visible) window->show();
}

bool DesktopPlatform::system_tray_available() const { return QSystemTrayIcon::isSystemTrayAvailable(); }

void DesktopPlatform::show_busy_cursor() {
    QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    flush_window_system();
}

void DesktopPlatform::restore_cursor() {
    QGuiApplication::restoreOverrideCursor();
    flush_window_system();
}

void DesktopPlatform::open_document(const QString& document, OpenDone done) { opener_.open(document, std::move(done)); }

#pragma once

#include <QIcon>
#include <QObject>
#include <QString>

class QAction;
class QMenu;
class QSystemTrayIcon;

// The icon in the notification area, its tooltip and its pop-up menu. The icon is added and
// deleted as a whole; a new tooltip goes in by deleting the icon, writing the text and adding
// it again. The menu's first line shows the state of the acquisition and does nothing.
class TrayIcon final : public QObject {
    Q_OBJECT
public:
    static constexpr int kTooltipMaxBytes = 63;  // CP932 bytes of tooltip text

    explicit TrayIcon(QObject* parent = nullptr);
    ~TrayIcon() override;

    // The program's own icon, for the tray and for every window.
    static QIcon program_icon();
    // The longest beginning of the text that fits in 63 CP932 bytes, cut between characters.
    static QString fit_tooltip(const QString& text);

    // Writes the tooltip text without adding or deleting the icon.
    void set_tooltip(const QString& text);
    // The first line, as the acquisition sets it.
    QString tooltip() const { return tooltip_; }
    // A second line below the first (the IPv6 address); empty: none.
    void set_second_line(const QString& text);
    // The whole tooltip as the desktop shows it.
    QString shown_tooltip() const;

    // Adding a present icon and deleting an absent one change nothing.
    void add();
    void remove();
    // Delete, new tooltip, add.
    void refresh(const QString& tooltip);
    bool is_present() const { return present_; }

    // tray_ip, the menu's first line.
    void set_tray_ip_caption(const QString& caption);
    QString tray_ip_caption() const;

    QMenu* menu() const { return menu_; }
    QAction* tray_ip() const { return tray_ip_; }
    QAction* menu_copy() const { return menu_copy_; }
    QAction* menu_copy_ipv6() const { return menu_copy_ipv6_; }
    QAction* tray_reload() const { return tray_reload_; }
    QAction* tray_main() const { return tray_main_; }
    QAction* tray_tray() const { return tray_tray_; }
    QAction* tray_auto() const { return tray_auto_; }
    QAction* tray_ver() const { return tray_ver_; }
    QAction* tray_extended() const { return tray_extended_; }
    QAction* tray_history() const { return tray_history_; }
    QAction* tray_end() const { return tray_end_; }
    QAction* dami04() const { return dami04_; }

    // What the shell reports of a mouse press on the icon, public for tests.
    void left_button_pressed();

Q_SIGNALS:
    void leave_requested();  // left button on the icon

private:
    void build_menu();

    QSystemTrayIcon* icon_ = nullptr;
    QMenu* menu_ = nullptr;
    QString tooltip_;
    QString second_line_;
    bool present_ = false;

    QAction* tray_ip_ = nullptr;
    QAction* menu_copy_ = nullptr;
    QAction* menu_copy_ipv6_ = nullptr;
    QAction* tray_reload_ = nullptr;
    QAction* tray_main_ = nullptr;
    QAction* tray_tray_ = nullptr;
    QAction* tray_auto_ = nullptr;
    QAction* tray_ver_ = nullptr;
    QAction* tray_extended_ = nullptr;
    QAction* tray_history_ = nullptr;
    QAction* tray_end_ = nullptr;
    QAction* dami04_ = nullptr;
};

#pragma once

#include <QMainWindow>
#include <QString>

#include <functional>
#include <memory>

#include "acquisition/acquisition_view.h"
#include "core/app_context.h"

class Acquisition;
class EtchedBackground;
class MainMenu;
class MenuWindows;
class Platform;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class TrayController;
class TrayIcon;

// The main window "adrio": the copy string, the buttons, the template and service choice,
// the interval and output file fields, the log and response panes and the menu bar.
// The control-backed settings (copy template, service, interval, output file) are kept in
// the context in step with the controls at every edit.
class MainWindow : public QMainWindow, public AcquisitionView {
    Q_OBJECT
public:
    enum class Layout { Simple, Detailed };

    // Outer window sizes in twips, title bar and border included.
    static constexpr int kOuterWidthTwips = 4020;
    static constexpr int kSimpleOuterHeightTwips = 2370;
    static constexpr int kDetailedOuterHeightTwips = 8460;
    // What the title bar, the fixed single border and a one-line menu bar take of the outer
    // size, in pixels; the client area is the rest.
    static constexpr int kBorderPx = 3;
    static constexpr int kTitleBarPx = 19;
    static constexpr int kMenuBarPx = 19;

    static int client_width_px();
    static int client_height_px(Layout layout);

    MainWindow(AppContext& ctx, Platform& platform, QWidget* parent = nullptr);
    ~MainWindow() override;

    // The window reads the cycle's flags for the copy template and starts cycles from its
    // button; set once, before any event is handled.
    void attach_acquisition(Acquisition& acquisition);
    // Called when the window is closed; closing cannot be refused.
    void set_close_handler(std::function<void()> handler) { close_handler_ = std::move(handler); }

    // AcquisitionView
    void set_caption(const QString& caption) override;
    QString ip_cap_text() const override;
    void set_ip_cap_text(const QString& text) override;
    void set_ip_cap_look(bool enabled, double point_size) override;
    QString response_text() const override;
    void set_response_text(const QString& text) override;
    QString log_text() const override;
    void replace_log(const QString& line) override;
    void append_log(const QString& line) override;
    QString service_text() const override;
    void set_service_text(const QString& text) override;
    QString interval_text() const override;
    void set_interval_text(const QString& text) override;
    void set_lan_button_enabled(bool enabled) override;
    void set_reload_time_caption(const QString& text) override;
    void apply_copy_template() override;
    void refresh_tray_icon(const QString& tooltip, const QString& tray_ip_caption) override;

    // Window operations.
    void copy_ip_to_clipboard();
    // The IPv6 address in use (checked when it was read) to the clipboard, with its log line.
    void copy_ipv6_to_clipboard();
    // The tooltip's second line and the tray menu's copy item follow the IPv6 state.
    void show_ipv6_state();
    void show_lan_address();  // Command6
    void clear_output_file();  // Command7
    void set_layout(Layout layout);  // the menu's switch: screen_mode, check marks, height
    void show_layout(Layout layout);  // check marks and height only
    void toggle_always_on_top();  // menu_temae
    void apply_always_on_top();  // start-up: the saved value, tested for not 0
    void toggle_file_output();  // w_text
    void draw_etched_line(int x_twips, int y_twips, int width_twips);

    QString template_text() const;
    void set_template_text(const QString& text);
    QString output_file_text() const;
    void set_output_file_text(const QString& text);
    // Window position in twips, as the settings hold it.
    void move_to_twips(double left, double top);
    void store_position_in_settings();

    void set_reload_checked(bool checked);
    void set_file_output_checked(bool checked);
    void set_topmost_checked(bool checked);

    // Tray hooks: the tray icon is added, removed and refreshed here.
    void add_tray_icon();
    void delete_tray_icon();
    void enter_tray_from_menu();  // menu_tray
    TrayIcon& tray_icon() { return *tray_icon_; }
    TrayController& tray() { return *tray_; }

    MainMenu& menu() { return *menu_; }
    // The dialogs, documents and boxes the menus open.
    MenuWindows& menu_windows() { return *menu_windows_; }
    EtchedBackground& background() { return *background_; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void build_controls();
    // The response frame with the log and the server's reply lies below the simple layout's
    // edge; it is built when the detailed layout is first shown, so that a window kept simple
    // spends neither memory nor time on panes nobody sees. The texts are kept all the same.
    void build_response_frame();
    void connect_controls();
    void resize_for(Layout layout);
    void build_tray();
    void build_menu_windows();

    AppContext& ctx_;
    Platform& platform_;
    Acquisition* acquisition_ = nullptr;
    std::function<void()> close_handler_;

    MainMenu* menu_ = nullptr;
    TrayIcon* tray_icon_ = nullptr;
    std::unique_ptr<TrayController> tray_;
    std::unique_ptr<MenuWindows> menu_windows_;
    EtchedBackground* background_ = nullptr;
    QLabel* label4_ = nullptr;
    QLineEdit* ip_cap_ = nullptr;
    QLabel* reload_time_cap_ = nullptr;
    QPushButton* command8_ = nullptr;
    QPushButton* command5_ = nullptr;
    QLabel* label6_ = nullptr;
    QPushButton* command6_ = nullptr;
    QComboBox* tempureto_ = nullptr;
    QLabel* label1_ = nullptr;
    QComboBox* url_list_ = nullptr;
    QLabel* label5_ = nullptr;
    QLineEdit* time_set_ = nullptr;
    QPushButton* command7_ = nullptr;
    QLabel* label7_ = nullptr;
    QLineEdit* file_w_ = nullptr;
    QGroupBox* frame1_ = nullptr;
    QLabel* label2_ = nullptr;
    QPlainTextEdit* text4_ = nullptr;
    QLabel* label3_ = nullptr;
    QPlainTextEdit* text2_ = nullptr;

    // The panes show these texts; kept here exactly, CR LF included.
    QString log_;
    QString response_;
};

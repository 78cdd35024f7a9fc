#pragma once

#include <QString>
#include <QTimer>

#include <functional>

#include "net/version_query.h"
#include "net/version_site.h"
#include "ui/modeless_dialog.h"

class Platform;
class QLabel;
class QPushButton;

// The version check window "verchk": on its start button it asks the maker's site for the
// newest version number (VersionQuery), compares it with this program's and offers the
// download page. Closing shows the main window.
class VersionChecker final : public ModelessDialog {
    Q_OBJECT
public:
    // Client size: the whole 4035 x 1560 twips of the layout.
    static constexpr int kWidthTwips = 4035;
    static constexpr int kHeightTwips = 1560;
    static constexpr int kSendDelayMs = VersionQuery::kSendDelayMs;
    // What a box shows of the reply at most: its first line, this many characters long.
    static constexpr int kShownReplyChars = 64;

    VersionChecker(Platform& platform, VersionSite site, std::function<void()> show_main_window,
                   QWidget* parent = nullptr);

    // The number the reply stands for, times 100: the number its first four characters begin
    // with, 0 when they begin with none.
    static double reply_version(const QString& reply);
    // The reply as a box shows it.
    static QString shown_reply(const QString& reply);

    // Command1: (re)starts a check.
    void start_check();
    // Timer_verup's tick: sends the request.
    void send_request() { query_.send_request(); }

    QString status_text() const;
    QPushButton* start_button() const { return command1_; }
    QPushButton* close_button() const { return command2_; }
    QTimer& timer_verup() { return query_.timer_verup(); }

protected:
    void closing_steps() override;

private:
    void build_controls();
    void send_failed();
    void tell_result(const QString& reply);
    void offer_download(const QString& text);
    void show_status(const QString& text);

    Platform& platform_;
    VersionSite site_;
    std::function<void()> show_main_window_;
    VersionQuery query_;

    QLabel* label1_ = nullptr;
    QPushButton* command1_ = nullptr;
    QPushButton* command2_ = nullptr;
};

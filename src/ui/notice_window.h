#pragma once

#include <QString>
#include <QTimer>

#include <functional>

#include "ui/modeless_dialog.h"

struct AppContext;
struct NoticedChange;
class Platform;
class QLabel;
class QPushButton;

// The notice "osirase": the new and the previous address with their stamps, on top of every
// window, one beep, and an automatic close once the scheduler has counted 60 seconds since it
// opened.
class NoticeWindow final : public ModelessDialog {
    Q_OBJECT
public:
    // Client size: the whole 4530 x 3120 twips of the layout.
    static constexpr int kWidthTwips = 4530;
    static constexpr int kHeightTwips = 3120;

    // Fills the labels from the shared state, resets reload_elapsed and beeps.
    // show_main_window is called on closing unless the program lives in the tray.
    NoticeWindow(AppContext& ctx, Platform& platform, std::function<void()> show_main_window,
                 QWidget* parent = nullptr);
    // The same for a change seen a moment ago, whose values the shared state no longer holds.
    NoticeWindow(AppContext& ctx, Platform& platform, const NoticedChange& change,
                 std::function<void()> show_main_window, QWidget* parent = nullptr);

    // Timer_osi's tick, public for tests.
    void timer_osi_tick();
    QTimer& timer_osi() { return timer_osi_; }

    QString heading_text() const;
    QString new_ip_text() const;       // Label5
    QString new_stamp_text() const;    // Label7
    QString previous_ip_text() const;  // Label4
    QString previous_stamp_text() const;  // Label8
    QString countdown_text() const;    // Label6
    QPushButton* close_button() const { return command1_; }

protected:
    void closing_steps() override;

private:
    void build_controls();

    AppContext& ctx_;
    std::function<void()> show_main_window_;

    QLabel* label1_ = nullptr;
    QLabel* label3_ = nullptr;
    QLabel* label5_ = nullptr;
    QLabel* label7_ = nullptr;
    QLabel* label2_ = nullptr;
    QLabel* label4_ = nullptr;
    QLabel* label8_ = nullptr;
    QLabel* label6_ = nullptr;
    QPushButton* command1_ = nullptr;
    QTimer timer_osi_;

    int seconds_counted_ = 0;
    QString last_seconds_text_;
};

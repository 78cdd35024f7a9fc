#pragma once

#include <QObject>

class QAction;
class QMenu;
class QMenuBar;

// The main window's menu bar: the tray command, the options menu with its check marks and
// the help menu. The check marks are set only from the settings they mirror.
class MainMenu : public QObject {
    Q_OBJECT
public:
    explicit MainMenu(QMenuBar& bar, QObject* parent = nullptr);

    QAction* menu_tray;  // トレイに入れる(&T), a command in the bar itself

    QMenu* menu_op;
    QAction* menu_kani;
    QAction* menu_syousai;
    QAction* reload;
    QAction* start_set_sub;
    QAction* w_text;
    QAction* menu_temae;
    QAction* menu_history;   // 履歴(&Y)..., the address history
    QAction* menu_extended;  // 拡張設定(&X)..., the settings beyond the classic dialogs

    QMenu* menu_about2;
    QAction* menu_about;
    QAction* sub_verchk;
    QAction* menu_readme;
    QAction* menu_faq;
    QAction* menu_web;
};

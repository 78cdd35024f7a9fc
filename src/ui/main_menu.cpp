/*
 * Fills the menu bar with its entries and exposes each as a public pointer, connecting none of
 * them. The main window attaches the handlers and keeps the check marks in step with the settings,
 * so an entry added here does nothing until it is connected there.
 */
#include "ui/main_menu.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

namespace {

// The menu owns the action it returns, so the members hold plain pointers that stay valid as long
// as the menu does.
QAction* add_item(QMenu* menu, const QString& object_name, const QString& caption, bool checkable) {
    QAction* action = menu->addAction(caption);
    action->setObjectName(object_name);
    // Qt flips the mark of a checkable action each time it is chosen, so its handler has to set
    // the mark again from the setting.
    action->setCheckable(checkable);
    return action;
}

}  // namespace

MainMenu::MainMenu(QMenuBar& bar, QObject* parent) : QObject(parent) {
    menu_tray = bar.addAction(QStringLiteral("トレイに入れる(&T)"));
    menu_tray->setObjectName(QStringLiteral("menu_tray"));

    menu_op = bar.addMenu(QStringLiteral("オプション(&O)"));
    menu_op->setObjectName(QStringLiteral("menu_op"));
    menu_kani = add_item(menu_op, QStringLiteral("menu_kani"), QStringLiteral("簡易画面モード(&E)"), true);
    menu_syousai = add_item(menu_op, QStringLiteral("menu_syousai"), QStringLiteral("詳細画面モード(&A)"), true);
    menu_op->addSeparator();
    reload = add_item(menu_op, QStringLiteral("reload"), QStringLiteral("自動再取得の設定(&R)"), true);
    start_set_sub = add_item(menu_op, QStringLiteral("start_set_sub"), QStringLiteral("スタートアップの設定(&S)"), false);
    w_text = add_item(menu_op, QStringLiteral("w_text"), QStringLiteral("IPアドレスをファイルに出力(&W)"), true);
    menu_op->addSeparator();
    menu_temae = add_item(menu_op, QStringLiteral("menu_temae"), QStringLiteral("常に手前に表示(&V)"), true);
    menu_history = add_item(menu_op, QStringLiteral("menu_history"), QStringLiteral("履歴(&Y)..."), false);
    menu_op->addSeparator();
    menu_extended = add_item(menu_op, QStringLiteral("menu_extended"), QStringLiteral("拡張設定(&X)..."), false);

    menu_about2 = bar.addMenu(QStringLiteral("ヘルプ(&H)"));
    menu_about2->setObjectName(QStringLiteral("menu_about2"));
    menu_about = add_item(menu_about2, QStringLiteral("menu_about"), QStringLiteral("バージョン情報(&V)"), false);
    sub_verchk = add_item(menu_about2, QStringLiteral("sub_verchk"), QStringLiteral("アップグレードチェック(&C)"), false);
    menu_about2->addSeparator();
    menu_readme = add_item(menu_about2, QStringLiteral("menu_readme"), QStringLiteral("はじめにお読みください(&R)"), false);
    menu_faq = add_item(menu_about2, QStringLiteral("menu_faq"), QStringLiteral("使用方法(&H)"), false);
    menu_about2->addSeparator();
    menu_web = add_item(menu_about2, QStringLiteral("menu_web"), QStringLiteral("ホームページを開く"), false);

    // Matches the simple layout the window starts in. No QActionGroup ties the two mode entries
    // together, so whoever changes one mark must change the other.
    menu_kani->setChecked(true);
}

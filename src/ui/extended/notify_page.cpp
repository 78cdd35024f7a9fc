/*
 * Lets the user choose how notices appear and whether failed fetches raise a desktop notification
 * too. The radio buttons carry the NoticeMethod values as their group ids, so load and store
 * convert between button and setting by a cast, without a table.
 */
#include "ui/extended/notify_page.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>

#include "ui/extended/page_parts.h"

namespace {

QRadioButton* method_button(QWidget* parent, const char* name, const QString& text) {
    auto* button = new QRadioButton(text, parent);
    button->setObjectName(QString::fromLatin1(name));
    return button;
}

}  // namespace

NotifyPage::NotifyPage(QWidget* parent) : ExtendedPage(parent) {
    setObjectName(QStringLiteral("notify_page"));
    auto* layout = new QVBoxLayout(this);

    auto* method_box = new QGroupBox(QStringLiteral("お知らせの方法"), this);
    method_box->setObjectName(QStringLiteral("method"));
    auto* method_layout = new QVBoxLayout(method_box);
    window_ = method_button(method_box, "window", QStringLiteral("お知らせウィンドウ(&W)"));
    desktop_ = method_button(method_box, "desktop", QStringLiteral("デスクトップ通知(&D)"));
    both_ = method_button(method_box, "both", QStringLiteral("両方(&B)"));
    // Makes the three buttons exclusive and maps them to ids. NoticeMethod must not use -1, which
    // QButtonGroup takes as a request to assign an id itself and returns when nothing is checked.
    method_ = new QButtonGroup(this);
    method_->addButton(window_, int(NoticeMethod::Window));
    method_->addButton(desktop_, int(NoticeMethod::Desktop));
    method_->addButton(both_, int(NoticeMethod::Both));
    for (QRadioButton* button : {window_, desktop_, both_}) method_layout->addWidget(button);
    QLabel* method_note = page_parts::note(method_box, "method_note");
    method_note->setText(QStringLiteral(
        "お知らせするかどうかは自動再取得設定の「ディスプレイ上にお知らせする」で決まります。"
        "通知サーバーがないときは、お知らせウィンドウを表示します。"));
    method_layout->addWidget(method_note);
    layout->addWidget(method_box);

    failures_ = new QCheckBox(QStringLiteral("取得に失敗したときもデスクトップ通知で知らせる(&F)"), this);
    failures_->setObjectName(QStringLiteral("failures"));
    layout->addWidget(failures_);
    QLabel* failures_note = page_parts::note(this, "failures_note");
    failures_note->setText(QStringLiteral(
        "自動再取得中に取得できなかったとき、接続先と理由を知らせます（1時間に1回まで）。"));
    layout->addWidget(failures_note);
    // Takes up the spare height, so the controls stay together at the top of the tab.
    layout->addStretch();
}

void NotifyPage::load(const ExtendedSettings& settings) {
    const NotifyExtras& notify = settings.notify;
    // A method without a button gives null here, and the present selection is left alone.
    if (QAbstractButton* button = method_->button(int(notify.method))) button->setChecked(true);
    failures_->setChecked(notify.failures);
}

void NotifyPage::store(ExtendedSettings& settings) const {
    NotifyExtras& notify = settings.notify;
    const int chosen = method_->checkedId();
    // With no button checked the id is -1, and the notice window is stored as the method.
    notify.method = chosen < 0 ? NoticeMethod::Window : NoticeMethod(chosen);
    notify.failures = failures_->isChecked();
}

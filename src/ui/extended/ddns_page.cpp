/*
 * Shows the dynamic DNS entries as a checkable list beside a stack of forms, one form per entry,
 * and turns them back into settings on saving. The section name ties list item, form, updater
 * entry and secret together. Edits and check changes go through refresh, which rewrites the list
 * text, and update_buttons, which decides whether an update can be started and what the status
 * line says. The updater is asked for at each use and may be null. Saved state stays in loaded_,
 * and removals are collected in removed_ until the next load.
 */
#include "ui/extended/ddns_page.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "core/app_context.h"
#include "core/extended_settings_file.h"
#include "core/program_version.h"
#include "ddns/ddns_text.h"
#include "ddns/ddns_updater.h"
#include "platform/platform.h"
#include "secrets/secrets_file.h"
#include "ui/extended/ddns_entry_form.h"
#include "ui/extended/page_parts.h"

namespace {

constexpr int kSectionRole = Qt::UserRole;

// Reads the number after the first dot, so a name ending in .12 gives 12. A part that is not a
// number gives 0.
int entry_number(const QString& section) { return section.mid(section.indexOf(u'.') + 1).toInt(); }

// The same key is used to ask for, mark and change a secret, so these places must keep sharing
// this function.
QString secret_key_of(const QString& section) { return section + QStringLiteral("/password"); }

// One line: the page has room for no more.
QString secret_place_line(std::optional<SecretPlace> place) {
    const QString what = QStringLiteral("パスワードとトークンの保存先: ");
    if (!place) return what + QStringLiteral("確認しています...");
    if (*place == SecretPlace::Keyring) return what + QStringLiteral("デスクトップのキーリング");
    return what + QStringLiteral("データフォルダーの %1（本人のみ読み書き可）").arg(secrets_file::kFileName);
}

}  // namespace

DdnsPage::DdnsPage(AppContext& ctx, Platform& platform, std::function<DdnsUpdater*()> updater, QWidget* parent)
    : ExtendedPage(parent), ctx_(ctx), platform_(platform), updater_(std::move(updater)) {
    setObjectName(QStringLiteral("ddns_page"));
    auto* layout = new QVBoxLayout(this);
    // Closer than the other pages: the window keeps the size they give it.
    layout->setSpacing(4);

    auto* top = new QHBoxLayout;
    auto* left = new QVBoxLayout;
    list_ = new QListWidget(this);
    list_->setObjectName(QStringLiteral("entries"));
    list_->setFixedWidth(150);
    // As tall as the entry's fields beside it.
    list_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Ignored);
    list_->setMinimumHeight(60);
    list_->setTextElideMode(Qt::ElideRight);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    left->addWidget(list_, 1);
    auto* list_buttons = new QHBoxLayout;
    add_ = new QPushButton(QStringLiteral("追加(&A)"), this);
    add_->setObjectName(QStringLiteral("add"));
    remove_ = new QPushButton(QStringLiteral("削除(&D)"), this);
    remove_->setObjectName(QStringLiteral("remove"));
    for (QPushButton* button : {add_, remove_}) {
        button->setAutoDefault(false);
        button->setMinimumWidth(0);
        list_buttons->addWidget(button);
    }
    left->addLayout(list_buttons);
    top->addLayout(left);

    auto* right = new QVBoxLayout;
    forms_ = new QStackedWidget(this);
    forms_->setObjectName(QStringLiteral("entry_forms"));
    // This note is page 0 of the stack and stays there for the life of the page. It is shown when
    // no entry is selected, and load deletes forms from index 1 on.
    QLabel* empty = page_parts::note(forms_, "no_entry");
    empty->setText(QStringLiteral("「追加」で、DNS の名前を今のIPアドレスに合わせる設定を加えます。"));
    empty->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    // Ignored in both directions, so that the text of the note does not dictate the size of the
    // stack.
    empty->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    forms_->addWidget(empty);
    right->addWidget(forms_, 1);
    top->addLayout(right, 1);
    layout->addLayout(top, 1);
    auto* update_row = new QHBoxLayout;
    update_now_ = new QPushButton(QStringLiteral("今すぐ更新"), this);
    update_now_->setObjectName(QStringLiteral("update_now"));
    update_now_->setAutoDefault(false);
    update_row->addWidget(update_now_);
    result_ = page_parts::note(this, "result");
    // One line, cut at the page's edge: a long answer never widens the window.
    result_->setWordWrap(false);
    result_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    update_row->addWidget(result_, 1);
    layout->addLayout(update_row);

    secret_place_ = page_parts::note(this, "secret_place");
    secret_place_->setWordWrap(false);
    secret_place_->setText(secret_place_line(std::nullopt));
    layout->addWidget(secret_place_);
    auto* command_form = new QFormLayout;
    command_ = new QLineEdit(this);
    command_->setObjectName(QStringLiteral("command"));
    command_->setPlaceholderText(QStringLiteral("空欄: 実行しない"));
    command_form->addRow(QStringLiteral("変化時のコマンド(&M)"), command_);
    layout->addLayout(command_form);
    QLabel* command_note = page_parts::note(this, "command_note");
    command_note->setText(QStringLiteral(
        "IPは環境変数 ADRIO_IP ADRIO_OLD_IP ADRIO_IP6 ADRIO_OLD_IP6 ADRIO_TIME ADRIO_SERVICE でだけ渡ります"));
    layout->addWidget(command_note);

    connect(add_, &QPushButton::clicked, this, &DdnsPage::add_entry);
    connect(remove_, &QPushButton::clicked, this, &DdnsPage::remove_entry);
    connect(update_now_, &QPushButton::clicked, this, &DdnsPage::update_now);
    // Moving the selection brings up the matching form; without a current item the note at index 0
    // is shown.
    connect(list_, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) {
        DdnsEntryForm* form = form_of(item);
        forms_->setCurrentIndex(form ? forms_->indexOf(form) : 0);
        update_buttons();
    });
    // Fires when the user toggles a check mark. The entry is judged anew, because its enabled flag
    // is part of what is validated.
    connect(list_, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        if (DdnsEntryForm* form = form_of(item)) refresh(form);
        update_buttons();
    });
    update_buttons();
}

void DdnsPage::load(const ExtendedSettings& settings) {
    loaded_ = settings.ddns;
    removed_.clear();
    // The list is emptied before the forms are deleted, so no item is left that refers to a
    // deleted form.
    list_->clear();
    while (forms_->count() > 1) delete forms_->widget(1);
    for (const DdnsSection& section : loaded_.entries) add_form(section, false);
    command_->setText(loaded_.command);
    if (list_->count() > 0) list_->setCurrentRow(0);
    // Loading again with the same updater must not connect a second time, or show_report would run
    // twice for one report.
    if (DdnsUpdater* u = updater(); u != nullptr && watching_ != u) {
        watching_ = u;
        connect(u, &DdnsUpdater::entry_done, this, &DdnsPage::show_report);
    }
    update_buttons();
}

DdnsEntryForm* DdnsPage::add_form(const DdnsSection& section, bool added) {
    auto* form = new DdnsEntryForm(section, added, forms_);
    forms_->addWidget(form);
    auto* item = new QListWidgetItem;
    item->setData(kSectionRole, section.name);
    Qt::ItemFlags flags = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    // An entry of an unknown provider gets no checkbox the user can toggle, since it is kept as
    // written. Its check state is still shown.
    if (form->editable()) flags |= Qt::ItemIsUserCheckable;
    item->setFlags(flags);
    item->setCheckState(form->enabled_at_load() ? Qt::Checked : Qt::Unchecked);
    {
        // Adding the item is no user change, so the list's own signals are held back for it.
        const QSignalBlocker quiet(list_);
        list_->addItem(item);
    }
    connect(form, &DdnsEntryForm::edited, this, [this, form] {
        refresh(form);
        update_buttons();
    });
    // Needs the item to be in the list already, because refresh looks it up by section name.
    refresh(form);
    if (!added) {
        DdnsUpdater* u = updater();
        bool known = false;
        // A summary is taken just for a section the updater holds; otherwise the form is told that
        // there is none.
        if (u != nullptr)
            for (const DdnsEntry& entry : u->entries()) known = known || entry.section == section.name;
        show_summary(form, known ? u : nullptr);
    }
    return form;
}

DdnsEntryForm* DdnsPage::form_of(const QListWidgetItem* item) const {
    if (item == nullptr) return nullptr;
    // Finds the form by the object name it gave itself from its section. The search stays at
    // direct children, which is where add_form puts the forms.
    return forms_->findChild<DdnsEntryForm*>(item->data(kSectionRole).toString(), Qt::FindDirectChildrenOnly);
}

QListWidgetItem* DdnsPage::item_of(const QString& section) const {
    for (int i = 0; i < list_->count(); ++i)
        if (list_->item(i)->data(kSectionRole).toString() == section) return list_->item(i);
    return nullptr;
}

DdnsEntryForm* DdnsPage::current_form() const { return form_of(list_->currentItem()); }

bool DdnsPage::enabled(const DdnsEntryForm* form) const {
    const QListWidgetItem* item = item_of(form->section());
    // A form without a list item counts as enabled.
    return item == nullptr || item->checkState() == Qt::Checked;
}

void DdnsPage::refresh(DdnsEntryForm* form) {
    const QString problem = form->problem(enabled(form));
    if (QListWidgetItem* item = item_of(form->section())) {
        // Changing the text or colour would raise itemChanged, whose handler calls refresh again;
        // blocking the signals breaks that loop.
        const QSignalBlocker quiet(list_);
        item->setText(problem.isEmpty() ? form->list_text() : form->list_text() + QStringLiteral("（使えません）"));
        item->setForeground(palette().brush(problem.isEmpty() ? QPalette::Active : QPalette::Disabled, QPalette::Text));
    }
}

void DdnsPage::add_entry() {
    // The copy still holds loaded entries the user has removed, so their numbers count as taken
    // when the next section name is chosen. Added entries exist only as forms and have to be
    // appended; their names are enough for this.
    DdnsExtras known = loaded_;
    for (int i = 0; i < list_->count(); ++i) {
        const DdnsEntryForm* form = form_of(list_->item(i));
        if (form->added()) known.entries.append({form->section(), {}});
    }
    DdnsSection section{extended_settings_file::next_ddns_section(known), {}};
    add_form(section, true);
    // Selecting the new row brings its form to the front, so the focus can then go to its provider
    // box.
    list_->setCurrentRow(list_->count() - 1);
    if (DdnsEntryForm* form = current_form()) form->findChild<QWidget*>(QStringLiteral("provider"))->setFocus();
}

void DdnsPage::remove_entry() {
    QListWidgetItem* item = list_->currentItem();
    DdnsEntryForm* form = form_of(item);
    if (form == nullptr) return;
    // Only a loaded entry is recorded. An added one was not in the loaded settings, so
    // secret_changes needs no removal for it.
    if (!form->added()) removed_.append(form->section());
    // The item goes first: the list then picks another current row and its handler shows that form
    // or the note, before the old form is deleted.
    delete item;
    delete form;
    update_buttons();
}

// Returns the first reason against saving, in list order. An entry that was already unusable when
// loaded does not block the other changes as long as it is left alone, while an added entry always
// counts as changed and is checked.
std::optional<QString> DdnsPage::refusal() const {
    for (int i = 0; i < list_->count(); ++i) {
        const DdnsEntryForm* form = form_of(list_->item(i));
        const bool on = list_->item(i)->checkState() == Qt::Checked;
        if (!form->editable() || !form->changed(on)) continue;
        const QString problem = form->problem(on);
        if (!problem.isEmpty())
            return QStringLiteral("DDNS の「%1」は保存出来ません: %2").arg(ddns_text::one_line(form->shown_name(), 40), problem);
    }
    return std::nullopt;
}

// Rebuilds the entries in list order from the forms. Removed entries have no item any more and so
// drop out by themselves.
void DdnsPage::store(ExtendedSettings& settings) const {
    DdnsExtras& ddns = settings.ddns;
    ddns.entries.clear();
    bool added = false;
    // Starts from the stored counter and also looks at loaded and present entries. With a counter
    // of 3 and loaded numbers 1 and 4, removing 4 still gives 4, because the loaded list is
    // included.
    int highest = loaded_.last_entry;
    for (const DdnsSection& section : loaded_.entries) highest = qMax(highest, entry_number(section.name));
    for (int i = 0; i < list_->count(); ++i) {
        const DdnsEntryForm* form = form_of(list_->item(i));
        ddns.entries.append(form->stored(list_->item(i)->checkState() == Qt::Checked));
        added = added || form->added();
        highest = qMax(highest, entry_number(form->section()));
    }
    ddns.command = command_->text().trimmed();
    // A number once given is never given again, even after its entry left the file.
    ddns.last_entry = added || !removed_.isEmpty() ? highest : loaded_.last_entry;
}

// Asks just about entries that were loaded, including those removed since then.
QList<QString> DdnsPage::secret_keys() const {
    QList<QString> keys;
    for (const DdnsSection& section : loaded_.entries) keys.append(secret_key_of(section.name));
    return keys;
}

void DdnsPage::show_secret_kept(const QString& key, bool kept) {
    for (int i = 0; i < list_->count(); ++i) {
        DdnsEntryForm* form = form_of(list_->item(i));
        // The answer can arrive after an entry was added under the same section name, so added
        // forms are left out.
        if (!form->added() && secret_key_of(form->section()) == key) form->password()->show_kept(kept);
    }
}

void DdnsPage::show_secret_place(SecretPlace place) {
    secret_place_->setText(secret_place_line(place));
}

// Collects the password fields the user changed and leaves the others out, so an untouched secret
// is not rewritten. An unknown provider is skipped, as its fields cannot be edited.
QList<ExtendedPage::SecretChange> DdnsPage::secret_changes() const {
    QList<SecretChange> changes;
    for (int i = 0; i < list_->count(); ++i) {
        const DdnsEntryForm* form = form_of(list_->item(i));
        if (!form->editable()) continue;
        if (const std::optional<QString> value = form->password()->change())
            changes.append({secret_key_of(form->section()), *value});
    }
    // A removed entry takes its secret with it.
    for (const QString& section : removed_) changes.append({secret_key_of(section), QString()});
    return changes;
}

// Works out the reason the update button has to wait; an empty reason with a form selected enables
// it. The tests run from unsaved changes to missing addresses to an update already running.
void DdnsPage::update_buttons() {
    DdnsEntryForm* form = current_form();
    remove_->setEnabled(form != nullptr);
    DdnsUpdater* u = updater();
    QString why;
    if (form == nullptr) {
        why = QString();
    } else {
        // A null updater leaves known false, so the first test below catches it and the later call
        // to is_running has a valid pointer.
        bool known = false;
        if (u != nullptr)
            for (const DdnsEntry& entry : u->entries()) known = known || entry.section == form->section();
        // An entry for both families is treated like an IPv4 one here: it waits for an IPv4
        // address, and a missing IPv6 address alone does not hold it back.
        const bool ipv6_only = form->families() == DdnsFamilies::Ipv6;
        if (!known || form->changed(enabled(form)) || form->password()->change())
            why = QStringLiteral("OK で保存すると更新できます。");
        else if (!ipv6_only && present_ddns_addresses(ctx_).ipv4_failed)
            why = QStringLiteral("IPアドレスを取得すると更新できます。");
        else if (ipv6_only && present_ipv6().isEmpty())
            why = QStringLiteral("IPv6アドレスを取得すると更新できます。");
        else if (u->is_running(form->section()))
            why = QStringLiteral("更新しています...");
    }
    // The empty reason alone is not enough, since it is also empty when nothing is selected.
    update_now_->setEnabled(form != nullptr && why.isEmpty());
    update_now_->setToolTip(why);
    // The problem first, then the last result; the reason the button waits where there is none.
    QString status;
    if (form != nullptr) {
        const QString problem = form->problem(enabled(form));
        status = !problem.isEmpty() ? QStringLiteral("この設定は使えません: ") + problem : form->result_text();
        if (status.isEmpty()) status = why;
    }
    result_->setText(status);
}

// The user's own request: sent whatever the rules say, once the user has said yes.
void DdnsPage::update_now() {
    // Brings the button up to date first, since the addresses or a running update may have changed
    // since it was last set. The enabled test below then applies the current conditions.
    update_buttons();
    DdnsEntryForm* form = current_form();
    DdnsUpdater* u = updater();
    if (form == nullptr || u == nullptr || !update_now_->isEnabled()) return;
    const DdnsFamilies families = form->families().value_or(DdnsFamilies::Ipv4);
    // The addresses are copied before the question is asked, so those named in it are the ones
    // handed to the updater, even if the current ones change meanwhile.
    DdnsAddresses present = present_ddns_addresses(ctx_);
    present.ip6 = present_ipv6();
    present.ipv6_monitored = !present.ip6.isEmpty();
    const QString& ip6 = present.ip6;
    QStringList sent;
    // Lists only the addresses the entry asks for and that exist now. An entry for both families
    // without an IPv6 address names just the IPv4 one.
    if (asks_for(families, IpFamily::V4) && !present.ipv4_failed) sent.append(present.ip);
    if (asks_for(families, IpFamily::V6) && !ip6.isEmpty()) sent.append(ip6);
    const Platform::Answer answer = platform_.message_box(
        this, Platform::Icon::None, program_version::kProductName,
        QStringLiteral("「%1」を今のIPアドレス %2 に更新します。よろしいですか？")
            .arg(ddns_text::one_line(form->shown_name(), 40), sent.join(QStringLiteral(" と "))),
        Platform::Buttons::YesNo);
    if (answer != Platform::Answer::Yes) return;
    // The buttons are refreshed when the updater accepts the request; the result itself comes
    // later through show_report.
    if (u->update_now(form->section(), present)) update_buttons();
}

// The IPv6 address in use while it is monitored; empty otherwise.
QString DdnsPage::present_ipv6() const {
    // An address not in canonical form counts as none, so the button and the request treat it
    // alike.
    return ctx_.extended.ipv6.enabled && ddns_text::is_canonical_ipv6(ctx_.ipv6.current) ? ctx_.ipv6.current : QString();
}

void DdnsPage::show_summary(DdnsEntryForm* form, const DdnsUpdater* updater) {
    if (updater == nullptr) {
        // Clears both families, because the IPv6 argument is empty by default.
        form->set_summary(std::nullopt);
        return;
    }
    form->set_summary(updater->summary(form->section(), IpFamily::V4), updater->summary(form->section(), IpFamily::V6));
}

void DdnsPage::show_report(const DdnsReport& report) {
    // The entry may have been removed while its update was running. Then neither item nor form is
    // found and just the buttons are refreshed.
    QListWidgetItem* item = item_of(report.section);
    DdnsEntryForm* form = form_of(item);
    DdnsUpdater* u = updater();
    if (form != nullptr && u != nullptr) show_summary(form, u);
    update_buttons();
}

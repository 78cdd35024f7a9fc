#include "ui/extended/ddns_entry_form.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>

#include "ddns/ddns_entry.h"
#include "ddns/ddns_provider.h"
#include "ddns/ddns_text.h"
#include "ddns/ddns_updater.h"
#include "ui/extended/page_parts.h"

namespace {

const QString kProvider = QStringLiteral("provider");
const QString kEnabled = QStringLiteral("enabled");
const QString kCreate = QStringLiteral("create");
const QString kFamily = QStringLiteral("family");
// The choices of the family box, in the order of DdnsFamilies, with the values they write.
const QList<QPair<QString, QString>> kFamilies{{QStringLiteral("IPv4"), QStringLiteral("4")},
                                                {QStringLiteral("IPv6"), QStringLiteral("6")},
                                                {QStringLiteral("両方"), QStringLiteral("both")}};
// What the server answered, as the page shows it.
constexpr int kShownAnswer = 200;

QString flag_text(bool on) { return on ? QStringLiteral("1") : QStringLiteral("0"); }

// An absent key and a value that is not a readable flag both give the default passed in missing.
bool flag_of(const QMap<QString, QString>& keys, const QString& key, bool missing) {
    if (!keys.contains(key)) return missing;
    return ddns_config::flag_value(keys.value(key)).value_or(missing);
}

// Whether the provider reads the key of a row; every entry has a name.
bool uses(const DdnsProvider* provider, const char* key) {
    const QString k = QString::fromLatin1(key);
    return k == u"name" || (provider != nullptr && provider->profile().reads(k));
}

}  // namespace

DdnsEntryForm::DdnsEntryForm(DdnsSection loaded, bool added, QWidget* parent)
    : QWidget(parent), loaded_(std::move(loaded)), added_(added) {
    setObjectName(loaded_.name);
    form_ = new QFormLayout(this);
    form_->setContentsMargins(0, 0, 0, 0);
    form_->setVerticalSpacing(4);
    const QMap<QString, QString>& keys = loaded_.keys;

    provider_ = new QComboBox(this);
    provider_->setObjectName(QStringLiteral("provider"));
    for (const DdnsProvider* provider : ddns_providers::all()) provider_->addItem(provider->profile().label);
    const DdnsProvider* loaded_provider = ddns_providers::find(keys.value(kProvider).trimmed().toLower());
    if (loaded_provider != nullptr) {
        provider_->setCurrentIndex(int(ddns_providers::all().indexOf(loaded_provider)));
    } else if (!added_) {
        editable_ = false;
        provider_->addItem(ddns_text::one_line(keys.value(kProvider), 40));
        provider_->setCurrentIndex(provider_->count() - 1);
    }
    // The family beside the provider: the page has no room for another row.
    family_ = new QComboBox(this);
    family_->setObjectName(QStringLiteral("family"));
    family_->setToolTip(QStringLiteral("更新するアドレス"));
    family_->setAccessibleName(QStringLiteral("更新するアドレス"));
    for (const auto& [text, value] : kFamilies) family_->addItem(text, value);
    const QString loaded_family = keys.value(kFamily);
    if (const std::optional<DdnsFamilies> families = ddns_config::families_value(loaded_family)) {
        family_at_load_ = int(*families);
    } else {
        family_->addItem(ddns_text::one_line(loaded_family, 20), QString());
        family_at_load_ = family_->count() - 1;
    }
    family_->setCurrentIndex(family_at_load_);
    auto* kind_row = new QHBoxLayout;
    kind_row->setSpacing(4);
    kind_row->addWidget(provider_, 1);
    kind_row->addWidget(family_);
    auto* kind_label = new QLabel(QStringLiteral("種類(&T)"), this);
    kind_label->setBuddy(provider_);
    form_->addRow(kind_label, kind_row);

    add_field("name", QStringLiteral("名前(&N)"), QString());
    add_field("hosts", QStringLiteral("ホスト名(&H)"), QStringLiteral("カンマ区切りで複数可"));
    add_field("user", QStringLiteral("ユーザー名(&U)"), QString());
    add_field("server", QStringLiteral("サーバー(&S)"), QStringLiteral("members.dyndns.org"));
    add_field("zone", QStringLiteral("ゾーン(&Z)"), QStringLiteral("example.net"));
    add_field("url", QStringLiteral("URL(&L)"), QStringLiteral("https://…?ip={IP}&host={HOST}"));
    create_ = new QCheckBox(QStringLiteral("レコードがなければ作る(&R)"), this);
    create_->setObjectName(QStringLiteral("create"));
    create_at_load_ = flag_of(keys, kCreate, false);
    create_->setChecked(create_at_load_);
    form_->addRow(QString(), create_);
    password_ = new page_parts::SecretField(QStringLiteral("password"), this);
    form_->addRow(QStringLiteral("パスワード(&W)"), password_);
    enabled_at_load_ = flag_of(keys, kEnabled, true);

    if (!editable_) {
        for (QWidget* widget : findChildren<QWidget*>()) widget->setEnabled(false);
    }
    for (const Field& field : std::as_const(fields_))
        connect(field.edit, &QLineEdit::textEdited, this, &DdnsEntryForm::edited);
    connect(password_->field(), &QLineEdit::textEdited, this, &DdnsEntryForm::edited);
    connect(create_, &QCheckBox::toggled, this, &DdnsEntryForm::edited);
    connect(family_, &QComboBox::currentIndexChanged, this, [this] {
        show_url_example();
        Q_EMIT edited();
    });
    show_url_example();
    connect(provider_, &QComboBox::currentIndexChanged, this, [this] {
        show_provider_rows();
        Q_EMIT edited();
    });
    show_provider_rows();
}

// The key pointer is kept in Field without a copy, so it must outlive the form, as the string
// literals passed here do.
QLineEdit* DdnsEntryForm::add_field(const char* key, const QString& label, const QString& placeholder) {
    auto* edit = new QLineEdit(this);
    edit->setObjectName(QString::fromLatin1(key));
    edit->setPlaceholderText(placeholder);
    const QString loaded = loaded_.keys.value(QString::fromLatin1(key));
    edit->setText(loaded);
    // Puts the cursor at the start, so that a long value shows its beginning rather than its end.
    edit->setCursorPosition(0);
    form_->addRow(label, edit);
    // Keeps the text as loaded, spaces included; stored trims both sides when it compares.
    fields_.append({edit, key, loaded});
    return edit;
}

// Relies on kFamilies following the order of DdnsFamilies: the index is cast straight to the enum,
// and stored turns it back into an index for the value to write.
std::optional<DdnsFamilies> DdnsEntryForm::families() const {
    const int index = family_->currentIndex();
    if (index < 0 || index >= kFamilies.size()) return std::nullopt;
    return static_cast<DdnsFamilies>(index);
}

// The example of the URL row names the placeholder of each family the entry keeps.
void DdnsEntryForm::show_url_example() {
    // With an unreadable family the hint falls back to the IPv4 form.
    const DdnsFamilies f = families().value_or(DdnsFamilies::Ipv4);
    QString example = QStringLiteral("https://…?ip={IP}&host={HOST}");
    if (f == DdnsFamilies::Ipv6) example = QStringLiteral("https://…?ip6={IP6}&host={HOST}");
    if (f == DdnsFamilies::Both) example = QStringLiteral("https://…?ip={IP}&ip6={IP6}&host={HOST}");
    for (const Field& field : std::as_const(fields_))
        if (QString::fromLatin1(field.key) == u"url") field.edit->setPlaceholderText(example);
}

const DdnsProvider* DdnsEntryForm::provider() const {
    const QList<const DdnsProvider*>& providers = ddns_providers::all();
    const int index = provider_->currentIndex();
    return editable_ && index >= 0 && index < providers.size() ? providers[index] : nullptr;
}

QString DdnsEntryForm::provider_id() const {
    const DdnsProvider* chosen = provider();
    return chosen != nullptr ? chosen->profile().id : loaded_.keys.value(kProvider);
}

void DdnsEntryForm::show_provider_rows() {
    const DdnsProvider* chosen = provider();
    for (const Field& field : std::as_const(fields_))
        form_->setRowVisible(field.edit, !editable_ ? loaded_.keys.contains(QString::fromLatin1(field.key))
                                                    : uses(chosen, field.key));
    form_->setRowVisible(create_, editable_ && uses(chosen, "create"));
    const bool token = chosen != nullptr && chosen->profile().secret == DdnsSecret::Token;
    if (auto* label = qobject_cast<QLabel*>(form_->labelForField(password_)))
        label->setText(token ? QStringLiteral("トークン(&W)") : QStringLiteral("パスワード(&W)"));
    for (const Field& field : std::as_const(fields_))
        if (QString::fromLatin1(field.key) == u"name")
            field.edit->setPlaceholderText(chosen ? chosen->profile().name : QString());
}

DdnsSection DdnsEntryForm::stored(bool enabled) const {
    DdnsSection entry = loaded_;
    if (!editable_) return entry;
    QMap<QString, QString>& keys = entry.keys;
    const DdnsProvider* current = provider();
    const QString id = provider_id();
    if (added_ || id != keys.value(kProvider).trimmed().toLower()) keys.insert(kProvider, id);
    for (const Field& field : fields_) {
        const QString text = field.edit->text().trimmed();
        // A row the provider does not read keeps what was written.
        if (!uses(current, field.key) || text == field.loaded.trimmed()) continue;
        if (text.isEmpty())
            keys.remove(QString::fromLatin1(field.key));
        else
            keys.insert(QString::fromLatin1(field.key), text);
    }
    if (uses(current, "create") && create_->isChecked() != create_at_load_) keys.insert(kCreate, flag_text(create_->isChecked()));
    if (family_->currentIndex() != family_at_load_) {
        if (const std::optional<DdnsFamilies> chosen = families()) keys.insert(kFamily, kFamilies[int(*chosen)].second);
    }
    if (enabled != enabled_at_load_) keys.insert(kEnabled, flag_text(enabled));
    return entry;
}

// Runs the entry that would be saved through ddns_config::parse on its own and takes the first
// problem. Problems that arise between two entries cannot show up here.
QString DdnsEntryForm::problem(bool enabled) const {
    const DdnsSection entry = stored(enabled);
    const DdnsConfig config = ddns_config::parse({{entry.name, entry.keys}});
    return config.problems.isEmpty() ? QString() : config.problems.first().what;
}

QString DdnsEntryForm::shown_name() const {
    for (const Field& field : fields_)
        if (QString::fromLatin1(field.key) == u"name" && !field.edit->text().trimmed().isEmpty())
            return field.edit->text().trimmed();
    const DdnsProvider* chosen = provider();
    return chosen ? chosen->profile().name : loaded_.name;
}

QString DdnsEntryForm::list_text() const {
    QString hosts;
    for (const Field& field : fields_)
        if (QString::fromLatin1(field.key) == u"hosts") hosts = field.edit->text().trimmed();
    const QString name = ddns_text::one_line(shown_name(), 40);
    return hosts.isEmpty() ? name : name + QStringLiteral(" — ") + ddns_text::one_line(hosts, 60);
}

void DdnsEntryForm::set_summary(const std::optional<DdnsSummary>& summary, const std::optional<DdnsSummary>& ipv6) {
    summary_ = summary;
    summary6_ = ipv6;
}

QString DdnsEntryForm::result_text() const {
    const DdnsFamilies f = families().value_or(DdnsFamilies::Ipv4);
    // Gives an empty text for a family without a summary or without a valid time, and the empty
    // parts are removed before joining. With both families chosen and just IPv4 updated, the line
    // holds the IPv4 part alone.
    const auto part = [](const std::optional<DdnsSummary>& summary, const QString& family) {
        if (!summary || !summary->time.isValid()) return QString();
        // Both values go into one arg call, which replaces them in a single pass, so a %1 inside
        // the server's answer is shown as it is.
        QString text = family + QStringLiteral("%1 %2").arg(summary->time.toLocalTime().toString(QStringLiteral("yyyy/MM/dd HH:mm:ss")),
                                                           ddns_text::one_line(summary->answer, kShownAnswer));
        if (summary->stopped) text += QStringLiteral("（設定を変えるまで更新しません）");
        return text;
    };
    QStringList parts;
    if (f == DdnsFamilies::Ipv4) parts.append(part(summary_, QString()));
    if (f == DdnsFamilies::Ipv6) parts.append(part(summary6_, QString()));
    if (f == DdnsFamilies::Both) parts << part(summary_, QStringLiteral("IPv4 ")) << part(summary6_, QStringLiteral("IPv6 "));
    parts.removeAll(QString());
    return parts.isEmpty() ? QString() : QStringLiteral("前回の更新: ") + parts.join(QStringLiteral("、"));
}

/*
 * Shows and edits the IPv6 monitoring choice: on or off, the source of the address, and a URL for
 * the custom source. The combo box index is translated through kSources in both directions, and
 * update_controls keeps the source and URL fields enabled just while they matter. Loading fills
 * the widgets, refusal checks the URL, and store writes the choices back to settings.ipv6.
 */
#include "ui/extended/ipv6_page.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>

#include "ui/extended/page_parts.h"

namespace {

// In the order of the combo box items, so index 3 is the custom URL; a new source has to be added
// in both places.
constexpr Ipv6Source kSources[] = {Ipv6Source::Interface, Ipv6Source::Ipify, Ipv6Source::Icanhazip, Ipv6Source::Url};

// The comparison is case-sensitive and a leading space fails it, so the caller trims first.
bool is_web_url(const QString& text) {
    return text.startsWith(QStringLiteral("https://")) || text.startsWith(QStringLiteral("http://"));
}

}  // namespace

Ipv6Page::Ipv6Page(const Ipv6State& state, QWidget* parent) : ExtendedPage(parent) {
    setObjectName(QStringLiteral("ipv6_page"));
    auto* form = new QFormLayout(this);

    auto* choice = new QWidget(this);
    auto* row = new QHBoxLayout(choice);
    row->setContentsMargins(0, 0, 0, 0);
    off_ = new QRadioButton(QStringLiteral("監視しない"), choice);
    off_->setObjectName(QStringLiteral("off"));
    on_ = new QRadioButton(QStringLiteral("監視する"), choice);
    on_->setObjectName(QStringLiteral("on"));
    auto* group = new QButtonGroup(choice);
    group->addButton(off_);
    group->addButton(on_);
    row->addWidget(off_);
    row->addWidget(on_);
    row->addStretch();
    form->addRow(QStringLiteral("IPv6アドレス"), choice);

    source_ = new QComboBox(this);
    source_->setObjectName(QStringLiteral("source"));
    source_->addItems({QStringLiteral("このPCのネットワークインターフェース"),
                       QStringLiteral("ipify (https://api6.ipify.org/)"),
                       QStringLiteral("icanhazip (https://ipv6.icanhazip.com/)"), QStringLiteral("URLを指定")});
    form->addRow(QStringLiteral("取得元(&S)"), source_);
    url_ = new QLineEdit(this);
    url_->setObjectName(QStringLiteral("url"));
    url_->setPlaceholderText(QStringLiteral("https://… (本文がIPv6アドレスだけのページ)"));
    form->addRow(QStringLiteral("URL(&U)"), url_);

    QLabel* explanation = page_parts::note(this, "explanation");
    explanation->setText(QStringLiteral(
        "インターフェースからは、既定の経路が出ていくインターフェースの安定したグローバルアドレスを使います"
        "(一時アドレス、リンクローカル、ユニークローカル、非推奨のアドレスは使いません)。"
        "サービスにはIPv6だけで問い合わせます。"));
    form->addRow(explanation);

    // The state is read once here, so the line shows the address as it was when the page was
    // built. Nothing recorded, recorded but empty, and a real address each get their own text; the
    // last reads as address (origin).
    in_use_ = page_parts::note(this, "in_use");
    in_use_->setText(QStringLiteral("使用中のアドレス: ") +
                     (!state.recorded ? QStringLiteral("(まだありません)")
                      : state.current.isEmpty()
                          ? kNoIpv6
                          : QStringLiteral("%1 (%2)").arg(state.current, state.origin)));
    form->addRow(in_use_);

    // The two buttons exclude each other, so on_ toggles whichever one is clicked and one
    // connection is enough.
    connect(on_, &QRadioButton::toggled, this, &Ipv6Page::update_controls);
    connect(source_, &QComboBox::currentIndexChanged, this, &Ipv6Page::update_controls);
    off_->setChecked(true);
    // Checking off_ does not toggle on_, which was never checked, so the fields would stay enabled
    // without this call.
    update_controls();
}

// A combo box without a selection has index -1, which is clamped to 0 and read as Interface.
Ipv6Source Ipv6Page::source() const { return kSources[qBound(0, source_->currentIndex(), 3)]; }

void Ipv6Page::update_controls() {
    source_->setEnabled(on_->isChecked());
    url_->setEnabled(on_->isChecked() && source() == Ipv6Source::Url);
}

void Ipv6Page::load(const ExtendedSettings& settings) {
    const Ipv6Extras& ipv6 = settings.ipv6;
    (ipv6.enabled ? on_ : off_)->setChecked(true);
    // A source missing from kSources leaves the selection as it is.
    for (int i = 0; i < 4; ++i)
        if (kSources[i] == ipv6.source) source_->setCurrentIndex(i);
    url_->setText(ipv6.url);
    update_controls();
}

// The URL matters just while monitoring is on with the custom source; with monitoring off, an
// empty URL does not block OK.
std::optional<QString> Ipv6Page::refusal() const {
    if (on_->isChecked() && source() == Ipv6Source::Url && !is_web_url(url_->text().trimmed()))
        return QStringLiteral("IPv6アドレスを問い合わせるURLは https:// か http:// で始めてください。");
    return std::nullopt;
}

void Ipv6Page::store(ExtendedSettings& settings) const {
    Ipv6Extras& ipv6 = settings.ipv6;
    ipv6.enabled = on_->isChecked();
    // Stored even while monitoring is off, so the choice is still there when it is switched on
    // again.
    ipv6.source = source();
    // A URL typed and then left for another source is kept only while it is the source.
    ipv6.url = ipv6.source == Ipv6Source::Url ? url_->text().trimmed() : QString();
}

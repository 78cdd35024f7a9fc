#include "ui/tray_icon.h"

#include <QAction>
#include <QApplication>
#include <QIconEngine>
#include <QImageReader>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QStyle>
#include <QStyleOption>
#include <QSystemTrayIcon>

#include <iterator>

#include "core/cp932.h"

namespace {

const QString kInitialTooltip = QStringLiteral("アドリオ - 右クリックでメニュー");

// Display lines of the menu: drawn like every item, but choosing them does nothing.
QAction* add_display_line(QMenu* menu, const QString& caption) { return menu->addAction(caption); }

}  // namespace

// The icons are compiled into the library; a static library needs their registration called,
// from outside any namespace.
static void register_icon_resources() {
    static const bool registered = [] {
        Q_INIT_RESOURCE(icons);
        return true;
    }();
    Q_UNUSED(registered);
}

TrayIcon::TrayIcon(QObject* parent) : QObject(parent) {
    icon_ = new QSystemTrayIcon(program_icon(), this);
    build_menu();
    icon_->setContextMenu(menu_);
    set_tooltip(kInitialTooltip);
    connect(icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // The context request opens the menu by itself; releases and double clicks do nothing.
        if (reason == QSystemTrayIcon::Trigger) left_button_pressed();
    });
}

TrayIcon::~TrayIcon() {
    icon_->hide();
    delete menu_;
}

namespace {

constexpr int kIconSides[] = {16, 22, 32, 48, 64, 128};

// The program's icon, drawn from the PNG of each size it ships in. A pixmap is read when it is
// asked for and not kept, so that the idle program holds none of the images: the window system
// takes its own copy of every size, and the tray paints its one size now and then. A size
// between them is scaled from the next larger image, as for an icon of pixmaps.
class ProgramIconEngine final : public QIconEngine {
public:
    ProgramIconEngine() { register_icon_resources(); }

    QIconEngine* clone() const override { return new ProgramIconEngine; }
    QString key() const override { return QStringLiteral("ProgramIconEngine"); }
    bool isNull() override { return false; }

    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
        QList<QSize> sizes;
        // The images are those of the normal mode and the off state; the others are made from them.
        if (mode != QIcon::Normal || state != QIcon::Off) return sizes;
        for (int side : kIconSides) sizes.append(QSize(side, side));
        return sizes;
    }

    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override {
        const int side = best_side(size);
        QSize actual(side, side);
        if (actual.width() > size.width() || actual.height() > size.height())
            actual.scale(size, Qt::KeepAspectRatio);
        return actual;
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        // Read as PNG by name: a reader left to guess the format loads every image format plugin
        // to ask it, and they then stay in memory for the life of the program.
        QImageReader reader(QStringLiteral(":/icons/adrio-%1.png").arg(best_side(size)), "png");
        reader.setAutoDetectImageFormat(false);
        QPixmap shown = QPixmap::fromImage(reader.read());
        const QSize actual = actualSize(size, mode, state);
        if (!shown.isNull() && shown.size() != actual)
            shown = shown.scaled(actual, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        if (mode != QIcon::Normal && !shown.isNull() && QApplication::style() != nullptr) {
            QStyleOption option;
            option.palette = QGuiApplication::palette();
            const QPixmap generated = QApplication::style()->generatedIconPixmap(mode, shown, &option);
            if (!generated.isNull()) shown = generated;
        }
        return shown;
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
        painter->drawPixmap(rect, pixmap(rect.size() * qApp->devicePixelRatio(), mode, state));
    }

private:
    // The smallest image at least as large as asked for, or else the largest.
    static int best_side(const QSize& size) {
        const qint64 asked = qint64(size.width()) * size.height();
        for (int side : kIconSides)
            if (qint64(side) * side >= asked) return side;
        return kIconSides[std::size(kIconSides) - 1];
    }
};

}  // namespace

QIcon TrayIcon::program_icon() {
    // One copy for the windows and the tray, released with the application.
    static QIcon* icon = nullptr;
    if (!icon) {
        icon = new QIcon(new ProgramIconEngine);
        qAddPostRoutine([] {
            delete icon;
            icon = nullptr;
        });
    }
    return *icon;
}

QString TrayIcon::fit_tooltip(const QString& text) {
    qsizetype bytes = 0;
    qsizetype end = 0;
    while (end < text.size()) {
        const qsizetype width = text[end].isHighSurrogate() && end + 1 < text.size() ? 2 : 1;
        bytes += cp932::encode(text.mid(end, width)).size();
        if (bytes > kTooltipMaxBytes) break;
        end += width;
    }
    return text.left(end);
}

void TrayIcon::set_tooltip(const QString& text) {
    tooltip_ = fit_tooltip(text);
    icon_->setToolTip(shown_tooltip());
}

void TrayIcon::set_second_line(const QString& text) {
    second_line_ = text;
    icon_->setToolTip(shown_tooltip());
}

QString TrayIcon::shown_tooltip() const {
    return second_line_.isEmpty() ? tooltip_ : tooltip_ + u'\n' + second_line_;
}

void TrayIcon::add() {
    if (present_) return;
    present_ = true;
    icon_->show();
}

void TrayIcon::remove() {
    if (!present_) return;
    present_ = false;
    icon_->hide();
}

void TrayIcon::refresh(const QString& tooltip) {
    remove();
    set_tooltip(tooltip);
    add();
}

void TrayIcon::set_tray_ip_caption(const QString& caption) { tray_ip_->setText(caption); }

QString TrayIcon::tray_ip_caption() const { return tray_ip_->text(); }

void TrayIcon::left_button_pressed() { Q_EMIT leave_requested(); }

void TrayIcon::build_menu() {
    menu_ = new QMenu;
    menu_->setTitle(QStringLiteral("トレイ"));
    tray_ip_ = add_display_line(menu_, QString());
    menu_->addSeparator();
    menu_copy_ = menu_->addAction(QStringLiteral("IPアドレスをコピー(&C)"));
    // Shown only while the IPv6 address is monitored.
    menu_copy_ipv6_ = menu_->addAction(QStringLiteral("IPv6アドレスをコピー"));
    menu_copy_ipv6_->setVisible(false);
    tray_reload_ = menu_->addAction(QStringLiteral("IPアドレスの再取得(&R)"));
    menu_->addSeparator();
    tray_main_ = menu_->addAction(QStringLiteral("トレイから出す(&O)"));
    tray_tray_ = menu_->addAction(QStringLiteral("トレイに入れる(&I)"));
    menu_->addSeparator();
    tray_auto_ = menu_->addAction(QStringLiteral("自動再取得の設定(&A)"));
    tray_ver_ = menu_->addAction(QStringLiteral("バージョン情報(&V)"));
    tray_extended_ = menu_->addAction(QStringLiteral("拡張設定(&X)..."));
    tray_history_ = menu_->addAction(QStringLiteral("履歴(&Y)..."));
    menu_->addSeparator();
    tray_end_ = menu_->addAction(QStringLiteral("終了(&E)"));
    menu_->addSeparator();
    dami04_ = add_display_line(menu_, QStringLiteral("－アドリオ－"));
}

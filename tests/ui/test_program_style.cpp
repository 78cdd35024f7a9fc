// The program's style: the desktop's own, with the menu bar's overflow icons drawn, so that making
// a menu bar loads no image format plugin.

#include <QApplication>
#include <QFile>
#include <QMainWindow>
#include <QMenuBar>
#include <QProxyStyle>
#include <QTest>

#include "ui/program_style.h"

namespace {

QImage pixmap_of(const QStyle& style, QStyle::StandardPixmap icon) {
    return style.standardIcon(icon).pixmap(16, 16).toImage();
}

QByteArray loaded_files() {
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) ? maps.readAll() : QByteArray();
}

}  // namespace

class TestProgramStyle : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void a_menu_bar_loads_no_image_format_plugin() {
        QApplication::setStyle(new ProgramStyle);
        QMainWindow window;
        window.menuBar()->addMenu(QStringLiteral("オプション(&O)"));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY2(!loaded_files().contains("/imageformats/"), "an image format plugin was loaded");
    }

    void the_overflow_icons_are_drawn_and_the_rest_is_the_desktop_style() {
        // Both on the same desktop style: what differs is what the program's style draws itself.
        ProgramStyle program;
        QProxyStyle base;
        for (QStyle::StandardPixmap icon :
             {QStyle::SP_ToolBarHorizontalExtensionButton, QStyle::SP_ToolBarVerticalExtensionButton}) {
            const QImage drawn = pixmap_of(program, icon);
            QVERIFY(!drawn.isNull());
            QVERIFY(drawn != pixmap_of(base, icon));
        }
        QVERIFY(pixmap_of(program, QStyle::SP_ToolBarHorizontalExtensionButton) !=
                pixmap_of(program, QStyle::SP_ToolBarVerticalExtensionButton));
        const QImage warning = pixmap_of(program, QStyle::SP_MessageBoxWarning);
        QVERIFY(!warning.isNull());
        QCOMPARE(warning, pixmap_of(base, QStyle::SP_MessageBoxWarning));
    }
};

QTEST_MAIN(TestProgramStyle)
#include "test_program_style.moc"

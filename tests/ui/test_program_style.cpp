// The program's style: the desktop's own, with the menu bar's overflow icons drawn, so that making
// a menu bar loads no image format plugin.

#include <QApplication>
#include <QFile>
#include <QMainWindow>
#include <QMenuBar>
#include <QTest>

#include "ui/program_style.h"

namespace {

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
        const QStyle* style = QApplication::style();
        for (QStyle::StandardPixmap icon : {QStyle::SP_ToolBarHorizontalExtensionButton,
                                            QStyle::SP_ToolBarVerticalExtensionButton, QStyle::SP_MessageBoxWarning})
            QVERIFY(!style->standardIcon(icon).pixmap(16, 16).isNull());
        const QImage right = style->standardIcon(QStyle::SP_ToolBarHorizontalExtensionButton).pixmap(16, 16).toImage();
        const QImage down = style->standardIcon(QStyle::SP_ToolBarVerticalExtensionButton).pixmap(16, 16).toImage();
        QVERIFY(right != down);
    }
};

QTEST_MAIN(TestProgramStyle)
#include "test_program_style.moc"

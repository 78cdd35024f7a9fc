// The yardstick of the benchmarks: a main window with one Japanese label and nothing else.
#include <QApplication>
#include <QLabel>
#include <QMainWindow>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("アドリオ"));
    window.setCentralWidget(new QLabel(QStringLiteral("IPアドレスを取得しています...")));
    window.resize(424, 158);
    window.show();
    return application.exec();
}

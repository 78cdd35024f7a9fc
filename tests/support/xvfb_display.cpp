/*
 * Runs Xvfb as a child process and looks at its windows from outside with xwininfo. start() must
 * succeed first, because it learns the display name that apply_to() and window_titles() put into
 * DISPLAY. The destructor ends the server.
 */
#include "support/xvfb_display.h"

#include <QRegularExpression>

XvfbDisplay::~XvfbDisplay() {
    if (server_.state() == QProcess::NotRunning) return;
    server_.terminate();
    if (!server_.waitForFinished(10000)) server_.kill();
}

bool XvfbDisplay::start() {
    // Xvfb writes the number of the display it chose to the descriptor it is given.
    server_.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                           QStringLiteral("0"), QStringLiteral("1024x768x24"), QStringLiteral("-nolisten"),
                                           QStringLiteral("tcp")});
    if (!server_.waitForStarted(10000)) return false;
    QByteArray out;
    // The number may arrive in pieces, and the newline shows that it is complete: "99\n" becomes
    // ":99".
    while (!out.contains('\n')) {
        if (!server_.waitForReadyRead(30000)) return false;
        out += server_.readAllStandardOutput();
    }
    name_ = QStringLiteral(":") + QString::fromLatin1(out.trimmed());
    return true;
}

void XvfbDisplay::apply_to(QProcessEnvironment& env) const {
    env.insert(QStringLiteral("DISPLAY"), name_);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // An inherited XAUTHORITY would point to the cookies of another display.
    env.remove(QStringLiteral("XAUTHORITY"));
}

QStringList XvfbDisplay::window_titles() const {
    QProcess info;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), name_);
    info.setProcessEnvironment(env);
    info.start(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-tree")});
    if (!info.waitForFinished(30000)) return {};
    QStringList titles;
    // Lines read: 0x200006 "取得エラー - アドリオ": ("adrio" "adrio")  262x136+139+81  +139+81
    static const QRegularExpression title(QStringLiteral("^\\s*0x[0-9a-f]+ \"(.*)\": \\("));
    const QStringList lines = QString::fromUtf8(info.readAllStandardOutput()).split(u'\n');
    for (const QString& line : lines) {
        // The match runs to the last `": (`, so quotes inside a title are kept; a window listed
        // without a quoted name is left out.
        const QRegularExpressionMatch match = title.match(line);
        if (match.hasMatch()) titles.append(match.captured(1));
    }
    return titles;
}

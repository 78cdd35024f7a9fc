#include "core/settings.h"

Settings Settings::defaults() {
    Settings s;
    s.screen_mode = 1;
    s.copy_template = QStringLiteral("IPアドレス");
    s.service_name = QStringLiteral("診断くん");
    s.poll_interval = QStringLiteral("500");
    s.window_top = 1215;
    s.window_left = 2085;
    s.output_file = QStringLiteral("C:\\ip.log");
    s.mail_nick = QStringLiteral("Host 1号機");
    s.ftp_dir = QStringLiteral("./");
    s.ftp_file = QStringLiteral("ip.html");
    s.ftp_nick = QStringLiteral("Host 1号機");
    return s;
}

#pragma once

#include <QString>

// The maker's web site: its home page, the download page and the version file. The program
// is built with the site's host and folder; tests put a local server here.
struct VersionSite {
    QString host = QString::fromUtf8(ADRIO_SITE_HOST);
    QString dir = QString::fromUtf8(ADRIO_SITE_DIR);  // begins and ends with "/"
    quint16 port = 80;

    QString home_page() const { return QStringLiteral("http://") + host + dir; }
    QString download_page() const { return home_page() + QStringLiteral("download.html"); }
    // What follows "GET " in the version check's request line.
    QString version_file_target() const { return home_page() + QStringLiteral("vuduv_ive.txt"); }
};

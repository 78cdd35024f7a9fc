#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// A virtual X display of the test's own, so that a program under test can be watched from
// outside as a user sees it: the titles of its windows.
class XvfbDisplay {
public:
    XvfbDisplay() = default;
    XvfbDisplay(const XvfbDisplay&) = delete;
    XvfbDisplay& operator=(const XvfbDisplay&) = delete;
    ~XvfbDisplay();

    // False when Xvfb is not installed or does not come up.
    bool start();
    QString name() const { return name_; }  // ":N"
    // The environment of a program that is to show its windows here.
    void apply_to(QProcessEnvironment& env) const;
    // The titles of every window on the display, from xwininfo.
    QStringList window_titles() const;

private:
    QProcess server_;
    QString name_;
};

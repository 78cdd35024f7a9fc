#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

// Runs a program with one folder read-only for it, as an installed program folder is for its
// user. With unshare(1) the program gets a mount namespace of its own in which the folder is
// bound over itself read-only, and no network (see offline_command). Without it, a user other
// than root gets the folder's write bits taken away until the end of the test; root cannot be
// kept from writing that way, and the test has to skip.
class ReadOnlyFolder {
public:
    explicit ReadOnlyFolder(QString folder);
    ~ReadOnlyFolder();
    ReadOnlyFolder(const ReadOnlyFolder&) = delete;
    ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

    // Sets the process up to run the program; false (and why_not()) when this machine cannot
    // make the folder read-only.
    bool prepare(QProcess& process, const QString& program, const QStringList& arguments = {});
    QString why_not() const { return why_not_; }
    // Whether the program runs without a network; with the write bits taken away it has this
    // machine's network.
    bool network_cut() const { return network_cut_; }

private:
    QString folder_;
    QString why_not_;
    bool bits_removed_ = false;
    bool network_cut_ = false;
};

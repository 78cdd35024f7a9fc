#pragma once

#include <QByteArray>
#include <QString>

// Takes the upload script out of its place before reading it: renamed to a name of this run,
// read, and deleted, so the password leaves the disk at once and a newer script that the
// program writes meanwhile stays where the next run finds it.
struct ScriptClaim {
    // Larger scripts are refused unread (and deleted); the program's are a few hundred bytes.
    static constexpr qint64 kMaxBytes = 1024 * 1024;

    enum class Outcome {
        Taken,         // `bytes` holds the script
        AlreadyTaken,  // no script: a run before this one has taken it
        Refused,       // not a regular file (left in place), too large, or unreadable; `why` says so
    };

    static ScriptClaim take(const QString& path);

    Outcome outcome = Outcome::Refused;
    QByteArray bytes;
    QString why;
    QByteArray identity;  // file_identity() of the script taken
};

#pragma once

#include <QLockFile>
#include <QString>

// One running program per data folder: a lock file in the folder, held for the life of the
// program. A lock left behind by a program that is no longer running is taken over, and so is
// one whose owner cannot be read (an empty file left by a power cut right after creating it).
class SingleInstance {
public:
    enum class Result { Acquired, HeldByAnother, Unavailable };

    explicit SingleInstance(const QString& data_dir);

    // Takes the lock. Unavailable: the folder does not allow a lock file (e.g. read-only);
    // the program then runs without the guard.
    Result acquire();
    void release();
    QString lock_path() const { return lock_path_; }

private:
    bool owner_is_readable();

    QString lock_path_;
    QLockFile lock_;
};

#pragma once

#include <QLockFile>
#include <QString>

// One running program per data folder: a lock file in the folder, held for the life of the
// program. A lock left behind by a program that is no longer running is taken over.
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
    QString lock_path_;
    QLockFile lock_;
};

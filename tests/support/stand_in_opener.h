#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// The desktop's opener program replaced, for as long as this lives, by a script first on the
// PATH that notes its arguments and exits with the given status. A held opener waits until
// release() before it exits.
class StandInOpener {
public:
    enum class Hold { No, UntilReleased };
    explicit StandInOpener(int exit_status, Hold hold = Hold::No);
    ~StandInOpener();
    StandInOpener(const StandInOpener&) = delete;
    StandInOpener& operator=(const StandInOpener&) = delete;

    bool valid() const { return valid_; }
    // The arguments of the last run, one entry each; empty before the first run ends its note.
    QStringList arguments() const;
    void release();

private:
    QTemporaryDir dir_;
    QByteArray saved_path_;
    bool valid_ = false;
};

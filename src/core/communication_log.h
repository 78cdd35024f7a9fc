#pragma once

#include <QString>

// The communication log (the window's Text4) as those who write to it see it; lines carry
// their own CR LF. The mail writes its outcome here and sends the whole log after a failed
// acquisition.
class CommunicationLog {
public:
    virtual ~CommunicationLog() = default;
    virtual QString log_text() const = 0;
    virtual void append_log(const QString& line) = 0;
};

#pragma once

#include <QDateTime>
#include <QString>

// How one attempt to learn the address ended.
//   Ok         the service named a usable address
//   NoAnswer   no connection or no reply; the cycle tries again
//   NoAddress  a reply without a usable address; the cycle ends
//   GaveUp     no answer on the last attempt; the cycle ends
enum class AttemptOutcome { Ok, NoAnswer, NoAddress, GaveUp };

struct AttemptEnd {
    QDateTime time;     // when it ended, local time
    QString service;    // the service's entry as the combo box named it when the cycle began
    AttemptOutcome outcome = AttemptOutcome::Ok;
    QString address;    // Ok only
    qint64 ms = 0;      // from the connection request to the end
};

#include "notify/receiver_list.h"

bool ReceiverList::reaches(Reach reach, const AddressChange& change, bool auto_reload) {
    switch (reach) {
    case Reach::EveryAcquisition: return true;
    case Reach::EveryChange: return change.any();
    case Reach::ChangeWhenAutoReload: return change.any() && auto_reload;
    case Reach::NoChange: return false;
    }
    return false;
}

bool ReceiverList::hand_on(const AddressChange& change, bool auto_reload) const {
    for (const Entry& entry : entries_) {
        if (!reaches(entry.reach, change, auto_reload)) continue;
        if (!entry.receiver->on_change(change) && entry.if_not_started == IfNotStarted::StopAndKeepPrevious)
            return false;
    }
    return true;
}

void ReceiverList::attempt_ended(const AttemptEnd& attempt) const {
    for (const Entry& entry : entries_) entry.receiver->on_attempt(attempt);
}

void ReceiverList::ipv6_reading_ended(const Ipv6Reading& reading) const {
    for (const Entry& entry : entries_) entry.receiver->on_ipv6_reading(reading);
}

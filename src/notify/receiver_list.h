#pragma once

#include <QString>

#include <vector>

#include "notify/change_receiver.h"

// The receivers of the acquisitions in the order they act, each with the rules it is told by.
class ReceiverList {
public:
    // Which changes an entry is handed.
    enum class Reach {
        EveryAcquisition,      // every successful acquisition, a change or not
        EveryChange,           // every change, whether or not the program re-acquires by itself
        ChangeWhenAutoReload,  // a change while automatic re-acquisition is on (auto_reload 1)
        NoChange,              // attempts and readings only
    };
    // What an entry's failure to start does to the change.
    enum class IfNotStarted {
        GoOn,
        // The entries after it are not handed the change, and the previous address is kept, so
        // that the next cycle sees the change again.
        StopAndKeepPrevious,
    };
    struct Entry {
        QString name;
        ChangeReceiver* receiver = nullptr;
        Reach reach = Reach::EveryAcquisition;
        IfNotStarted if_not_started = IfNotStarted::GoOn;
    };

    void add(Entry entry) { entries_.push_back(std::move(entry)); }
    const std::vector<Entry>& entries() const { return entries_; }

    // Hands the change to each entry it reaches, in order. False when an entry that stops the
    // rest could not start: the previous address is to be kept.
    bool hand_on(const AddressChange& change, bool auto_reload) const;
    void attempt_ended(const AttemptEnd& attempt) const;
    void ipv6_reading_ended(const Ipv6Reading& reading) const;

    static bool reaches(Reach reach, const AddressChange& change, bool auto_reload);

private:
    std::vector<Entry> entries_;
};

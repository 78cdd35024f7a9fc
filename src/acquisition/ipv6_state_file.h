#pragma once

#include <QString>

#include "core/ipv6_state.h"

// The IPv6 address last seen, kept in the data folder between runs:
//   address = 2001:db8:5::25   (empty: none)
//   origin = eth0
// A missing or unreadable file means nothing recorded yet.
namespace ipv6_state_file {

inline const QString kFileName = QStringLiteral("ipv6.last");

// Fills recorded, current, previous and origin from the file; leaves the state as it is when
// there is none or it holds no valid address.
void load(const QString& folder, Ipv6State& state);
// Written complete and renamed. Empty on success, otherwise what failed.
QString save(const QString& folder, const Ipv6State& state);
// Monitoring switched on anew: the next address is a first one.
void forget(const QString& folder);

}  // namespace ipv6_state_file

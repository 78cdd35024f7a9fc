#pragma once

#include <QList>
#include <QString>

#include "ddns/ddns_entry.h"

// Where the dynamic DNS entries and the change command come from.
namespace ddns_wiring {

// The sections of adrio.conf in the data folder, in their order; none when the file is
// missing or unreadable. Keys repeated in a section: the last one counts.
QList<IniSection> read_conf_sections(const QString& data_dir);

// The entries and the command configured in adrio.conf.
DdnsConfig load_config(const QString& data_dir);

}  // namespace ddns_wiring

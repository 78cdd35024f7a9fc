#pragma once

#include <QString>
#include <QStringList>

#include <optional>

#include "acquisition/service_profile.h"

// The services the program knows, by the text of the service combo box.
namespace service_catalog {

// The combo box's list: the two checker pages first, then the services that answer over
// HTTPS and DNS.
QStringList service_names();

// A text that begins with "https://" or "http://" names a text service of its own.
bool is_custom_url(const QString& text);

// The profile for a listed name or a URL; none for any other text.
std::optional<ServiceProfile> profile_for(const QString& text, const ServiceEndpoints& endpoints);

// The service the next cycle uses after a failed one: the two checker pages alternate, the
// other services (a URL included) move on to the next of them, and any other text becomes
// "UGTOP".
QString service_after_failure(const QString& text);

}  // namespace service_catalog

#pragma once

// Whether the mail component can be used at all: curl could be loaded and initialised, and
// the curl found at run time speaks SMTP.
bool mail_component_can_start();

// True when the NULL-terminated protocol list of a curl build holds "smtp".
bool protocols_include_smtp(const char* const* protocols);

#pragma once

#include <QString>

#include <cstdint>

#include "core/clock.h"
#include "core/extended_settings.h"
#include "core/ipv6_state.h"
#include "core/mail_hooks.h"
#include "core/settings.h"
#include "core/template_hooks.h"

class SecretStore;

// The one application context: settings, shared state and the counters that several
// parts of the program share. Every module works on the context it is handed, so a test
// can make a fresh one.
struct AppContext {
    AppContext(QString program_dir, const Clock& clock)
        : program_dir(std::move(program_dir)), data_dir(this->program_dir), clock(clock) {}

    QString program_dir;  // the folder of the executable: the FTP helper and the help documents
    // Where the program keeps and writes its files: the settings files, the page, the FTP
    // scripts, the lock, and output paths given relative. The program folder by default.
    QString data_dir;
    const Clock& clock;

    Settings settings;
    ExtendedSettings extended;  // adrio.conf; value-initialised when it is missing
    SecretStore* secrets = nullptr;  // the desktop keyring or adrio.secrets; none in most tests
    SharedState state;
    Ipv6State ipv6;  // the IPv6 address while it is monitored

    // Seconds counted towards the 30-minute period; shared by the scheduler, the cycle start,
    // the notice window and the auto-reload dialog.
    std::int16_t reload_elapsed = 0;
    QString last_second;  // seconds field of the clock at the scheduler's last counted tick

    MailHooks mail_hooks;

    // Set by the mail and FTP settings dialogs while they are open.
    TemplateHooks template_hooks;

    QDateTime now() const { return clock.now(); }
};

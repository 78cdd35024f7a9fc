#pragma once

#include <QString>

#include <functional>
#include <optional>

// What an open mail or FTP settings dialog lends to the template code: the path its field
// holds right now, and a way to show that a broken user template has been switched off.
// The dialogs set these while they are open and clear them when they close.
struct TemplateHooks {
    // The mail template path currently typed in the open mail dialog; nothing when closed.
    std::function<std::optional<QString>()> mail_dialog_template_path;
    // Called after the mail (page) template switch was turned off because the file could
    // not be read: the open dialog clears its check box and disables its path field.
    std::function<void()> mail_template_switched_off;
    std::function<void()> page_template_switched_off;
};

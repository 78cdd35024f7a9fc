#pragma once

#include <QString>

#include <functional>

// The mail component as the notice mail reaches it. Empty members stand for the component
// built into the program; a test puts its own in their place, for instance one that cannot
// be started.
struct MailHooks {
    // Same six texts and the same result as SendMail: "" exactly when the mail was accepted.
    // Throwing stands for a call that could not be made.
    using Send = std::function<QString(const QString& server, const QString& recipients, const QString& sender,
                                       const QString& subject, const QString& body, const QString& extra)>;

    std::function<bool()> can_start;
    Send send;
};
